// scratch (not committed)
#include "BenchData.h"
#include "MainForm.h"
#include "WindowBenchMain.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTreeView>
#include <QLineEdit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
using namespace telv; using namespace telv::bench;
// Feeds the full channel and client lists straight into the controller with no socket, then
// repeats one operator action ("sort", "stats" or "filter", default "sort") the given number of
// times, printing how long each step held the thread and how long the events it left took.
int main(int argc, char** argv) {
  int qa=1;
  const char* what = argc > 1 ? argv[1] : "sort";
  // atoi gives 0 for text that is not a number, and then the loop below does not run.
  int times = argc > 2 ? atoi(argv[2]) : 3;
  return RunInApplication(qa, argv, [&] {
    auto root = std::filesystem::temp_directory_path() / "telv-scratch";
    auto w = std::make_unique<TMainFrame>(std::make_unique<TRegistry>(root));
    w->resize(1200,800); w->show(); QApplication::processEvents();
    const PopulationMessages& m = Messages(kFullChanels, kFullClients);
    // The controller decodes by State, so it is set as after the handshake for the lists to be
    // taken as a running session's.
    w->Controller().State = Running;
    QElapsedTimer t; t.start();
    w->Controller().BytesReceived(m.chanelList.data(), m.chanelList.size());
    fprintf(stderr, "chanel list %lld ms\n", t.restart());
    w->Controller().BytesReceived(m.clientList.data(), m.clientList.size());
    fprintf(stderr, "client list %lld ms\n", t.restart());
    QApplication::processEvents();
    fprintf(stderr, "first paint %lld ms\n", t.restart());
    for (int i = 0; i < times; ++i) {
      // Odd rounds click column 0 and even rounds column 4, so each click changes the order.
      if (!strcmp(what, "sort")) { emit w->ChanelListView->header()->sectionClicked(i % 2 ? 0 : 4); }
      else if (!strcmp(what, "stats")) { const Bytes& b = i%2 ? m.laterChanelStatistics : m.chanelStatistics; w->Controller().BytesReceived(b.data(), b.size()); }
      else if (!strcmp(what, "filter")) { w->ChanelFilter->setText(i%2 ? "" : "1"); w->ApplyFilters(); }
      // t.restart() returns the milliseconds since the previous restart: the first line is the
      // action alone, the second the events it left to the loop.
      fprintf(stderr, "%s stall %lld ms\n", what, t.restart());
      QApplication::processEvents();
      fprintf(stderr, "  then events %lld ms\n", t.restart());
    }
    w.reset(); std::filesystem::remove_all(root); return 0; });
}
