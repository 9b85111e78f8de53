// The window under the offscreen platform: captions, enabled actions, the log line, and a
// session against the simulator (kept as a screenshot in docs/).
#include "ColorScheme.h"
#include "MainForm.h"
#include "RowTexts.h"
#include "TestApplication.h"
#include "TestSupport.h"
#include "TrafficTotals.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QHeaderView>
#include <QTreeView>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// Readable failure messages for the Qt values the tests compare.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
// gtest finds these overloads when a comparison of Qt values fails. A size prints as width "x"
// height, so a failed window-size check reads, for example, 900x560.
inline void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << "x" << size.height(); }
// A rectangle prints as "x,y widthxheight", e.g. "3,10 790x500", which makes a failed geometry
// comparison readable at a glance.
inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

namespace telv {
namespace {

using namespace std::chrono_literals;
using test::PumpUntil;

// Each test gets a new window built over a settings store of its own. A test never sees options,
// history or layout that another test wrote, unless it writes them itself first.
class MainFormTest : public ::testing::Test {
protected:
    // The application object is made once for the whole suite. It is a QApplication because the
    // window is made of widgets.
    static void SetUpTestSuite() {
        test::EnsureApplication<QApplication>("window_tests");
    }
    void SetUp() override {
        // The process id and the test's name go into the directory name. Concurrent runs and
        // different tests then never share one settings directory.
        root_ = std::filesystem::temp_directory_path() /
                ("telv-window-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of an earlier run are removed before the window is built. Otherwise they would
        // be read as stored options, and the defaults expected on a first start would not show.
        std::filesystem::remove_all(root_);
        // The window takes ownership of the registry, and the registry keeps its settings under
        // root_. Building a new TMainFrame on the same root_ later acts as a restart of the
        // program.
        window_ = std::make_unique<TMainFrame>(std::make_unique<TRegistry>(root_));
    }
    void TearDown() override {
        // The window is destroyed before its settings directory is deleted. The next test then
        // starts from nothing.
        window_.reset();
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path root_;
    std::unique_ptr<TMainFrame> window_;
};

// With nothing stored, the expected defaults are the local address, port 5100 and automatic
// requests every 3 seconds. The interval box counts seconds and the timer counts milliseconds, so
// 3 becomes 3000.
TEST_F(MainFormTest, FirstStartShowsDefaultsAndDisabledActions) {
    TMainFrame& w = *window_;
    EXPECT_EQ(w.windowTitle(), "TELV клиент (Версия : 1.3.8.17)");
    EXPECT_EQ(w.AddrEdit->currentText(), "127.0.0.1");
    EXPECT_EQ(w.PortEdit->text(), "5100");
    EXPECT_TRUE(w.AutoRequest->isChecked());
    EXPECT_EQ(w.UpDown->value(), 3);
    EXPECT_EQ(w.ReqTimer.interval(), 3000);
    EXPECT_TRUE(w.EventCheckBox->isChecked());
    EXPECT_EQ(w.ConnectButton->text(), "Подключить");
    // Every command that needs a server starts disabled. Only connect/disconnect is available
    // before a connection exists.
    for (QAction* a : {w.RequestAction, w.ResetChanel, w.CloseChanel, w.CloseChanelInterval, w.CloseClient})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(w.ConnectDisconectAction->isEnabled());
    // The fourth part of the client version is expected to match the last number of the title's
    // version, 1.3.8.17.
    EXPECT_EQ(w.Controller().ClientVersion[3], 17);
}

TEST_F(MainFormTest, LogLineIsTimeDashText) {
    window_->LogEvent("Соединение установлено");
    window_->LogEvent("");
    QApplication::processEvents();  // lines are shown once the event loop runs
    // Each logged text becomes a line of the form "hh:mm:ss - text". An empty text still yields
    // its time and the dash, so two calls give exactly two lines.
    const QStringList lines = window_->ConsoleMemo->Text().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d - Соединение установлено$").match(lines[0]).hasMatch());
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d - $").match(lines[1]).hasMatch());
    // A double click in the console clears all of its text.
    QTest::mouseDClick(window_->ConsoleMemo->viewport(), Qt::LeftButton);
    EXPECT_TRUE(window_->ConsoleMemo->Text().isEmpty());
}

// Values outside the box's range must not reach the timer. Whatever is passed, the interval stays
// between 1000 and 100000 ms, that is 1 to 100 seconds.
TEST_F(MainFormTest, IntervalFollowsOnlyValuesInRange) {
    for (int value : {0, -5, 101, 1000000}) {
        window_->UpDownChangingEx(value);
        EXPECT_GE(window_->ReqTimer.interval(), 1000);
        EXPECT_LE(window_->ReqTimer.interval(), 100000);
    }
    // Setting the box goes through its change signal, so 7 seconds gives a 7000 ms timer.
    window_->UpDown->setValue(7);
    EXPECT_EQ(window_->ReqTimer.interval(), 7000);
    // Without automatic requests the interval has no use, so its box is disabled.
    window_->AutoRequest->setChecked(false);
    EXPECT_FALSE(window_->UpDown->isEnabled());
}

TEST_F(MainFormTest, SessionAgainstTheSimulator) {
    // The simulator has 120 devices and 6 clients. The client list then holds 7 rows, because the
    // console is one more client of the server.
    test::RunningSimulator simulator(test::QuietOptions(120, 6));
    ASSERT_TRUE(simulator.Started()) << simulator.Error();

    TMainFrame& w = *window_;
    w.show();
    w.PortEdit->setText(QString::number(simulator.Port()));
    QTest::mouseClick(w.ConnectButton, Qt::LeftButton);
    // The rows arrive asynchronously after the click. The event loop is pumped until both lists
    // are complete.
    ASSERT_TRUE(PumpUntil([&] { return w.ChanelRows().Count() == 120 && w.ClientRows().Count() == 7; }));
    EXPECT_EQ(w.ConnectButton->text(), "Отключить");
    EXPECT_FALSE(w.AddrEdit->isEnabled());
    // The request command may become enabled a little after the rows arrive. The wait's result is
    // not asserted, so a timeout shows up as the readable expectation that follows.
    PumpUntil([&] { return w.RequestAction->isEnabled(); });
    EXPECT_TRUE(w.RequestAction->isEnabled());
    EXPECT_TRUE(w.StatusPanel[0]->text().startsWith("Приборы (Количество - 120 RX : "));
    EXPECT_EQ(w.ChanelListView->model()->rowCount(), 120);
    // A successful connection adds the server to the address history, so the box offers one entry.
    EXPECT_EQ(w.AddrEdit->count(), 1);  // the server joined the history

    // TELV_SCREENSHOT_DIR=docs keeps a picture of the session (docs/console-offscreen.png).
    if (const char* dir = std::getenv("TELV_SCREENSHOT_DIR")) {
        // A row is selected before the picture is taken, so the selection colours show in it.
        w.ChanelListView->selectionModel()->select(w.ChanelListView->model()->index(2, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QApplication::processEvents();
        // The picture is saved only when the environment variable names a directory. Normal runs
        // write nothing.
        EXPECT_TRUE(w.grab().save(QString(dir) + "/console-offscreen.png"));
    }

    // A second click on the same button disconnects, and the caption goes back to "Подключить".
    QTest::mouseClick(w.ConnectButton, Qt::LeftButton);
    EXPECT_EQ(w.ConnectButton->text(), "Подключить");
    QApplication::processEvents();
    EXPECT_TRUE(w.ConsoleMemo->Text().endsWith("Соединение завершено"));
    // Disconnecting leaves the last received rows in place.
    EXPECT_EQ(w.ChanelRows().Count(), 120);  // the tables stay after a disconnect
    // The request command is disabled again once the connection is gone.
    PumpUntil([&] { return !w.RequestAction->isEnabled(); });
    EXPECT_FALSE(w.RequestAction->isEnabled());
}

// Commands for selected rows reach the simulator, and the next lists no longer hold them.
TEST_F(MainFormTest, ClosedChannelsAndClientsLeaveTheNextLists) {
    // 50 devices and 4 simulated clients give 5 client rows, the console included.
    test::RunningSimulator simulator(test::QuietOptions(50, 4));
    ASSERT_TRUE(simulator.Started()) << simulator.Error();
    TMainFrame& w = *window_;
    w.PortEdit->setText(QString::number(simulator.Port()));
    w.ConnectDisconectAction->trigger();
    ASSERT_TRUE(PumpUntil([&] { return w.ChanelRows().Count() == 50 && w.ClientRows().Count() == 5; }));
    PumpUntil([&] { return w.CloseChanel->isEnabled(); });

    // Any earlier selection is cleared first. Each listed row is then selected whole, through its
    // first column with the Rows flag.
    auto select = [](QTreeView* view, std::initializer_list<int> rows) {
        view->selectionModel()->clearSelection();
        for (int r : rows)
            view->selectionModel()->select(view->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // The IDs of rows 0 and 2 are kept before the command. After the next refresh the test checks
    // that neither ID appears any more.
    const QString first = QString::fromStdString(w.ChanelRows().Text(0, 0));
    const QString third = QString::fromStdString(w.ChanelRows().Text(2, 0));
    select(w.ChanelListView, {0, 2});
    w.CloseChanel->trigger();
    // A client that is not this console: the simulated ones come first in the list.
    std::string clientAddress;
    // Rows whose name begins with the console's own client text are skipped. The first other row
    // is selected, and the loop stops as soon as an address is found.
    for (int i = 0; i < w.ClientRows().Count() && clientAddress.empty(); ++i)
        if (w.ClientRows().Text(i, 0).rfind("TELV клиент 1.3.8.17", 0) != 0) {
            select(w.ClientListView, {i});
            // The address in column 1 is kept to find the log line that reports this client's
            // disconnection.
            clientAddress = w.ClientRows().Text(i, 1);
        }
    ASSERT_FALSE(clientAddress.empty());
    w.CloseClient->trigger();
    // The test waits until the console names the third channel. This shows the close command was
    // handled before the next request goes out.
    ASSERT_TRUE(PumpUntil([&] { return w.ConsoleMemo->Text().contains(third); }));
    // A request is sent explicitly, so the lists are fetched again without waiting for the timer.
    w.RequestAction->trigger();
    // Two closed channels and one closed client give 50 - 2 = 48 channel rows and 5 - 1 = 4 client
    // rows.
    ASSERT_TRUE(PumpUntil([&] { return w.ChanelRows().Count() == 48 && w.ClientRows().Count() == 4; }));
    for (int i = 0; i < w.ChanelRows().Count(); ++i) {
        EXPECT_NE(QString::fromStdString(w.ChanelRows().Text(i, 0)), first);
        EXPECT_NE(QString::fromStdString(w.ChanelRows().Text(i, 0)), third);
    }
    EXPECT_TRUE(w.ConsoleMemo->Text().contains(
        QString::fromStdString("Отключен клиент. Адрес - " + clientAddress)));
}

// A click on each header sorts the rows by that column; a second click reverses the order.
TEST_F(MainFormTest, HeaderClicksSortEveryColumnBothWays) {
    // 200 devices and 10 clients give 200 channel rows and 11 client rows.
    test::RunningSimulator simulator(test::QuietOptions(200, 10));
    ASSERT_TRUE(simulator.Started()) << simulator.Error();
    TMainFrame& w = *window_;
    w.PortEdit->setText(QString::number(simulator.Port()));
    w.ConnectDisconectAction->trigger();
    ASSERT_TRUE(PumpUntil([&] { return w.ChanelRows().Count() == 200 && w.ClientRows().Count() == 11; }));
    // The test disconnects, so no refresh changes the rows while their order is checked. Sorting
    // works from the records already stored.
    w.ConnectDisconectAction->trigger();  // the rows stay; the sort reads the stored records
    // The rows count as ordered when no neighbouring pair compares above zero under the given
    // code. An empty or single-row list always counts as ordered.
    auto ordered = [](const TListView& rows, auto compare, int code) {
        for (int i = 0; i + 1 < rows.Count(); ++i)
            if (compare(*rows.Item(i), *rows.Item(i + 1), code) > 0) return false;
        return true;
    };
    auto compareChanels = [&](const TListItem& a, const TListItem& b, int code) {
        // The check uses the same comparison functions and stored records as the window, so both
        // agree on what "in order" means.
        return CompareChanelRows(w.ChanelRows(), w.Tables().ChanelData, a, b, code);
    };
    auto compareClients = [&](const TListItem& a, const TListItem& b, int code) {
        return CompareClientRows(w.ClientRows(), w.Tables().ClientData, a, b, code);
    };
    // There are 7 channel columns. A first click on a header sorts ascending, a second click on it
    // reverses, and each result is checked against its sort code.
    for (int column = 0; column < 7; ++column) {
        emit w.ChanelListView->header()->sectionClicked(column);
        EXPECT_TRUE(ordered(w.ChanelRows(), compareChanels, SortCode(column, false))) << column;
        emit w.ChanelListView->header()->sectionClicked(column);
        EXPECT_TRUE(ordered(w.ChanelRows(), compareChanels, SortCode(column, true))) << column;
        EXPECT_EQ(w.ChanelListView->model()->rowCount(), 200);
    }
    // Client columns use codes after the 7 channel ones, so client column 0 sorts with code 7 and
    // column 4 with code 11.
    for (int column = 0; column < 5; ++column) {
        emit w.ClientListView->header()->sectionClicked(column);
        EXPECT_TRUE(ordered(w.ClientRows(), compareClients, SortCode(7 + column, false))) << column;
        emit w.ClientListView->header()->sectionClicked(column);
        EXPECT_TRUE(ordered(w.ClientRows(), compareClients, SortCode(7 + column, true))) << column;
    }
    // The model shows the store's order.
    EXPECT_EQ(w.ChanelListView->model()->index(0, 0).data().toString().toStdString(), w.ChanelRows().Text(0, 0));
}

TEST_F(MainFormTest, RestartShowsTheLastServerHistoryAndOptions) {
    // 3 devices and no clients are enough to make the connection that puts the server into the
    // history.
    test::RunningSimulator simulator(test::QuietOptions(3, 0));
    ASSERT_TRUE(simulator.Started()) << simulator.Error();
    {
        TMainFrame& w = *window_;
        // The address is typed as a name, to check that the name itself is stored and shown again
        // after the restart.
        w.AddrEdit->setEditText("localhost");
        w.PortEdit->setText(QString::number(simulator.Port()));
        QTest::mouseClick(w.ConnectButton, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return w.ChanelRows().Count() == 3; }));
        w.UpDown->setValue(9);
        w.EventCheckBox->setChecked(false);
        // Closing the window stores the options written just before: address, port, 9 seconds,
        // events off.
        w.close();  // writes the options; the socket goes with the window, nothing is sent
    }
    // A new window on the same settings directory reads everything back, as a restarted program
    // would.
    window_ = std::make_unique<TMainFrame>(std::make_unique<TRegistry>(root_));
    TMainFrame& w = *window_;
    EXPECT_EQ(w.AddrEdit->currentText(), "localhost");
    EXPECT_EQ(w.PortEdit->text(), QString::number(simulator.Port()));
    EXPECT_EQ(w.UpDown->value(), 9);
    EXPECT_EQ(w.ReqTimer.interval(), 9000);
    EXPECT_FALSE(w.EventCheckBox->isChecked());
    // The history holds exactly one server, with the port that was actually used.
    ASSERT_EQ(w.Servers.size(), 1u);
    EXPECT_EQ(w.Servers[0].Port, simulator.Port());
    ASSERT_EQ(w.AddrEdit->count(), 1);
    // Picking the remembered address fills in its port.
    w.PortEdit->setText("1");
    w.AddrEdit->lineEdit()->clear();
    // Typing, rather than setting the text, counts as the operator's change, so the remembered
    // port for "localhost" comes back.
    QTest::keyClicks(w.AddrEdit->lineEdit(), "localhost");
    EXPECT_EQ(w.PortEdit->text(), QString::number(simulator.Port()));
}

// The port box follows the address only when the operator types it or picks it from the list:
// focus passing through the box, texts the program sets, the list closed with Escape, Return
// and the box's own completion leave the port as it is.
TEST_F(MainFormTest, PortFollowsOnlyTheOperatorsAddressChanges) {
    {
        // The settings are written before the window is built, so the window starts with this
        // address, this port and this history.
        TRegistry registry(root_);
        ASSERT_TRUE(registry.OpenKey(kSettingsKeyPath, true));
        registry.WriteString("ServerAddress", "127.0.0.1");
        registry.WriteString("ServerPort", "15223");
        // The count says four entries. Their names carry a three-digit index from %03d, so entry 2
        // is stored as "Server002" and "Port002".
        registry.WriteInteger("ServerListCount", 4);
        const std::pair<const char*, int> history[] = {
            {"10.0.0.1", 5200}, {"127.0.0.1", 6666}, {"127.0.0.1", 7777}, {"localhost", 4444}};
        for (int i = 0; i < 4; ++i) {
            registry.WriteString(QString::asprintf("Server%03d", i).toStdString(), history[i].first);
            registry.WriteInteger(QString::asprintf("Port%03d", i).toStdString(), history[i].second);
        }
        ASSERT_TRUE(registry.CloseKey());
    }
    window_ = std::make_unique<TMainFrame>(std::make_unique<TRegistry>(root_));
    TMainFrame& w = *window_;
    w.show();
    w.activateWindow();
    // Focus and key events only reach widgets of an active window, so the test waits for
    // activation before sending any.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_EQ(w.AddrEdit->currentText(), "127.0.0.1");
    ASSERT_EQ(w.PortEdit->text(), "15223");
    // Clicking the channel filter is used to move focus out of the address box.
    QWidget* elsewhere = w.ChanelFilter;
    auto leave = [&] {
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        QApplication::processEvents();
    };

    // Focus passes through the box, by mouse and by keyboard.
    QTest::mouseClick(w.AddrEdit->lineEdit(), Qt::LeftButton);
    // Focus entering and leaving the box by mouse must leave the port as it was.
    ASSERT_TRUE(w.AddrEdit->hasFocus());
    leave();
    EXPECT_EQ(w.PortEdit->text(), "15223");
    // The same holds when focus arrives by tab reason and leaves again with Tab.
    w.AddrEdit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.AddrEdit, Qt::Key_Tab);
    EXPECT_EQ(w.PortEdit->text(), "15223");
    // Return on the unchanged text, then the window losing the focus.
    w.AddrEdit->setFocus(Qt::MouseFocusReason);
    // Return on the unchanged text must not rewrite the port.
    QTest::keyClick(w.AddrEdit, Qt::Key_Return);
    // A second window takes activation, so the main window loses focus and then gets it back.
    QWidget other;
    other.show();
    other.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(w.PortEdit->text(), "15223");
    // The program sets the text.
    w.AddrEdit->setEditText("10.0.0.1");
    QTest::mouseClick(w.AddrEdit->lineEdit(), Qt::LeftButton);
    leave();
    EXPECT_EQ(w.PortEdit->text(), "15223");
    EXPECT_EQ(w.AddrEdit->currentText(), "10.0.0.1");
    // The list opened and closed with Escape.
    w.AddrEdit->setEditText("127.0.0.1");
    w.AddrEdit->setFocus(Qt::MouseFocusReason);
    // Opening the list and closing it with Escape picks nothing, so the port stays.
    w.AddrEdit->showPopup();
    ASSERT_TRUE(PumpUntil([&] { return w.AddrEdit->view()->isVisible(); }));
    QTest::keyClick(w.AddrEdit->view(), Qt::Key_Escape);
    ASSERT_TRUE(PumpUntil([&] { return !w.AddrEdit->view()->isVisible(); }));
    leave();
    EXPECT_EQ(w.PortEdit->text(), "15223");
    // A text in other letter case is another address: neither completed nor rewritten.
    w.AddrEdit->setFocus(Qt::MouseFocusReason);
    // Selecting all first makes the typed text replace the box's whole content.
    w.AddrEdit->lineEdit()->selectAll();
    QTest::keyClicks(w.AddrEdit, "LOCALHOST");
    leave();
    // History entries are matched with case. "LOCALHOST" is kept as typed and is not completed to
    // "localhost", so port 4444 does not come.
    EXPECT_EQ(w.AddrEdit->currentText(), "LOCALHOST");
    EXPECT_EQ(w.PortEdit->text(), "15223");

    // Typing an address of the history brings its port, the last entry for it deciding; one
    // more character leaves it.
    w.AddrEdit->setFocus(Qt::MouseFocusReason);
    w.AddrEdit->lineEdit()->selectAll();
    QTest::keyClicks(w.AddrEdit, "127.0.0.1");
    EXPECT_EQ(w.PortEdit->text(), "7777");
    QTest::keyClicks(w.AddrEdit, "0");
    EXPECT_EQ(w.PortEdit->text(), "7777");
    leave();
    EXPECT_EQ(w.AddrEdit->currentText(), "127.0.0.10");
    // Picking an entry of the list brings its port, also when the box already shows its text.
    for (const auto& [row, port] : {std::pair{0, "5200"}, std::pair{0, "5200"}, std::pair{3, "4444"}}) {
        // The port is reset to "1" on each pass, so each pick must set it anew. Row 0 is picked
        // twice to cover a pick of the text already shown. Row 3 is "localhost" with 4444.
        w.PortEdit->setText("1");
        w.AddrEdit->setFocus(Qt::MouseFocusReason);
        w.AddrEdit->showPopup();
        ASSERT_TRUE(PumpUntil([&] { return w.AddrEdit->view()->isVisible(); }));
        // The entry is chosen in the list view and confirmed with Return, as an operator would do
        // with the keyboard.
        w.AddrEdit->view()->setCurrentIndex(w.AddrEdit->model()->index(row, 0));
        QTest::keyClick(w.AddrEdit->view(), Qt::Key_Return);
        EXPECT_EQ(w.PortEdit->text(), port) << row;
        EXPECT_EQ(w.AddrEdit->currentText(), w.AddrEdit->itemText(row));
    }
    // The arrow keys pick the neighbouring entry.
    QTest::keyClick(w.AddrEdit, Qt::Key_Up);
    EXPECT_EQ(w.AddrEdit->currentText(), "127.0.0.1");
    EXPECT_EQ(w.PortEdit->text(), "7777");
}

TEST(ColorScheme, DarkPaletteWhenAskedFor) {
    // The cases check each rule on its own. An exact "dark" in the first field gives the dark
    // palette. "light" there wins over a theme ending in ":dark". An empty first field follows the
    // theme. A text like "DARK?" is not taken as dark.
    const struct {
        const char* telv;
        const char* gtk;
        bool dark;
    } cases[] = {{"", "", false},           {"dark", "", true},           {"light", "Adwaita:dark", false},
                 {"", "Adwaita:dark", true}, {"", "Adwaita", false},       {"DARK?", "", false}};
    for (const auto& c : cases) EXPECT_EQ(WantsDarkPalette(c.telv, c.gtk), c.dark) << c.telv << " " << c.gtk;
    // Lightness is on QColor's 0 to 255 scale. The base must be darker than 80 and the text
    // lighter than 180, and alternate rows must differ from the base.
    const QPalette dark = DarkPalette();
    EXPECT_LT(dark.color(QPalette::Base).lightness(), 80);
    EXPECT_GT(dark.color(QPalette::Text).lightness(), 180);
    EXPECT_NE(dark.color(QPalette::AlternateBase), dark.color(QPalette::Base));
}

// A window connected to a simulator, with its rows in.
class ConnectedWindowTest : public MainFormTest {
protected:
    // The helper connects the window to a new simulator and waits until every channel row is in.
    // It also waits for clients + 1 client rows, since the console counts as one client.
    void Connect(std::uint32_t devices, std::uint32_t clients) {
        simulator_ = std::make_unique<test::RunningSimulator>(test::QuietOptions(devices, clients));
        ASSERT_TRUE(simulator_->Started()) << simulator_->Error();
        TMainFrame& w = *window_;
        w.PortEdit->setText(QString::number(simulator_->Port()));
        w.ConnectDisconectAction->trigger();
        ASSERT_TRUE(PumpUntil([&] {
            return w.ChanelRows().Count() == static_cast<int>(devices) &&
                   w.ClientRows().Count() == static_cast<int>(clients) + 1;
        }));
        // Commands are used only after the request action is enabled. The wait's result is not
        // asserted, so a late enable still lets the test go on.
        PumpUntil([&] { return w.RequestAction->isEnabled(); });
    }
    // The texts are read through the view's model, so they come in the shown order, filtered and
    // sorted.
    static QStringList ShownTexts(QTreeView* view, int column) {
        QStringList texts;
        for (int r = 0; r < view->model()->rowCount(); ++r) texts << view->model()->index(r, column).data().toString();
        return texts;
    }
    static void SelectRows(QTreeView* view, std::initializer_list<int> rows) {
        view->selectionModel()->clearSelection();
        for (int r : rows)
            view->selectionModel()->select(view->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::unique_ptr<test::RunningSimulator> simulator_;
};

// Each filter box shows the rows whose ID, model or address (name or address for clients)
// contains its text, through statistics passes; the totals stay those of all rows.
TEST_F(ConnectedWindowTest, FiltersShowMatchingRowsThroughStatisticsPasses) {
    // 300 devices and 12 clients give 13 client rows, the console included.
    Connect(300, 12);
    TMainFrame& w = *window_;
    const QString address = QString::fromStdString(w.ChanelRows().Text(7, 2));
    const QString query = address.left(address.indexOf('.', address.indexOf('.') + 1) + 1);  // "a.b."
    // Every shown row must contain the text, ignoring case, in at least one listed column. A view
    // with no rows passes.
    auto matches = [&](QTreeView* view, const QString& text, std::initializer_list<int> columns) {
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            bool any = false;
            for (int c : columns) any = any || view->model()->index(r, c).data().toString().contains(text, Qt::CaseInsensitive);
            if (!any) return false;
        }
        return true;
    };
    w.ChanelFilter->setText(query);
    // ApplyFilters applies the text at once, without the pause that typing waits for.
    w.ApplyFilters();
    const int shown = w.ChanelListView->model()->rowCount();
    EXPECT_GE(shown, 1);
    EXPECT_LT(shown, 300);
    EXPECT_TRUE(matches(w.ChanelListView, query, {0, 1, 2}));
    EXPECT_FALSE(w.ShownPanel->isHidden());
    // The panel shows the number of shown rows against all 300.
    EXPECT_EQ(w.ShownPanel->text(), QString("Показано %1 из 300").arg(shown));

    // Model names in either case, Cyrillic letters included.
    const QString model = QString::fromStdString(w.ChanelRows().Text(3, 1)).section('.', 0, 0);
    // Only the part of the model before its first dot is used, in lower case, to check matching
    // without case on Cyrillic names.
    w.ChanelFilter->setText(model.toLower());
    w.ApplyFilters();
    EXPECT_TRUE(matches(w.ChanelListView, model, {0, 1, 2}));
    EXPECT_TRUE(ShownTexts(w.ChanelListView, 0).contains(QString::fromStdString(w.ChanelRows().Text(3, 0))));

    // Statistics passes and full lists keep the filter; the totals count every row.
    w.ChanelFilter->setText(query);
    w.ApplyFilters();
    // Two refreshes are requested. Each waits up to 3 seconds for the status text to change, which
    // shows that a statistics pass came in.
    for (int pass = 0; pass < 2; ++pass) {
        const QString before = w.StatusPanel[0]->text();
        w.RequestAction->trigger();
        PumpUntil([&] { return w.StatusPanel[0]->text() != before; }, 3s);
    }
    EXPECT_TRUE(matches(w.ChanelListView, query, {0, 1, 2}));
    // After both passes the filter still holds and shows the same number of rows.
    EXPECT_EQ(w.ChanelListView->model()->rowCount(), shown);
    EXPECT_TRUE(w.StatusPanel[0]->text().startsWith("Приборы (Количество - 300 RX : "));

    // With tab 1 showing and the client filter empty, the count panel is hidden.
    w.PageControl1->setCurrentIndex(1);
    EXPECT_TRUE(w.ShownPanel->isHidden());  // the client view is not filtered
    w.ClientFilter->setText("КЛИЕНТ 1.3.8");
    QTest::keyClick(w.ClientFilter, Qt::Key_Return);
    EXPECT_EQ(ShownTexts(w.ClientListView, 0), QStringList{"TELV клиент 1.3.8.17"});
    EXPECT_EQ(w.ShownPanel->text(), "Показано 1 из 13");
    w.ClientFilter->setText("нет такого клиента");
    w.ApplyFilters();
    EXPECT_EQ(w.ClientListView->model()->rowCount(), 0);
    // Escape in the filter clears it and shows all 13 client rows again. With nothing filtered,
    // the panel is hidden.
    QTest::keyClick(w.ClientFilter, Qt::Key_Escape);
    EXPECT_TRUE(w.ClientFilter->text().isEmpty());
    EXPECT_EQ(w.ClientListView->model()->rowCount(), 13);
    EXPECT_TRUE(w.ShownPanel->isHidden());
}

// Typing waits for a pause before the filter applies.
TEST_F(MainFormTest, TypedFilterAppliesAfterAPause) {
    TMainFrame& w = *window_;
    // One empty row is added without any connection. Typing "x" still shows it at first, and
    // within 2 seconds the filter removes it.
    w.ChanelRows().Add();
    QTest::keyClicks(w.ChanelFilter, "x");
    EXPECT_EQ(w.ChanelListView->model()->rowCount(), 1);
    EXPECT_TRUE(PumpUntil([&] { return w.ChanelListView->model()->rowCount() == 0; }, 2s));
}

// Refreshes are prepared on the window's thread for them and applied through its event loop; the
// connection, held meanwhile, reads on after each, so refresh after refresh reaches every row.
TEST_F(ConnectedWindowTest, RefreshesFromTheWorkerReachEveryRowThroughTheEventLoop) {
    // 3000 devices make the table large, so refreshes take the worker path.
    Connect(3000, 20);
    TMainFrame& w = *window_;
    // Column 4 of each row, taken in the store's order, serves as a stamp to tell one refresh from
    // the next.
    const auto times = [&w] {
        std::vector<std::string> shown;
        for (int i = 0; i < w.ChanelRows().Count(); ++i) shown.push_back(w.ChanelRows().Text(i, 4));
        return shown;
    };
    // A refresh counts as complete only when every row's text has changed. A change in the number
    // of rows also fails the check.
    const auto allMovedOn = [&](const std::vector<std::string>& before) {
        const std::vector<std::string> now = times();
        if (now.size() != before.size()) return false;
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] == before[i]) return false;
        return true;
    };
    // A 1-second interval keeps refreshes coming while the test waits.
    w.UpDown->setValue(1);
    w.AutoRequest->setChecked(true);
    for (int refresh = 0; refresh < 2; ++refresh) {
        const std::vector<std::string> before = times();
        // Each round waits for no refresh to be pending and for every row to have moved on. This
        // is done twice, so a second refresh is seen through as well.
        EXPECT_TRUE(PumpUntil([&] { return !w.Tables().Pending() && allMovedOn(before); }, 20s)) << refresh;
    }
    EXPECT_EQ(w.ChanelRows().Count(), 3000);
    EXPECT_TRUE(w.StatusPanel[0]->text().startsWith("Приборы (Количество - 3000 RX : "));
}

// A large table is sorted and filtered on the tables' thread: the rows stay as they are until the
// result comes back through the event loop, then show what the same action shows at once on a
// small table; results given one after another keep their turns.
TEST_F(ConnectedWindowTest, LargeTablesSortAndFilterOnTheTablesThread) {
    Connect(400, 6);
    TMainFrame& w = *window_;
    // Automatic requests are turned off, and the test waits for the worker to go idle, so only the
    // sort and filter jobs below are in its queue.
    w.AutoRequest->setChecked(false);
    ASSERT_TRUE(PumpUntil([&] { return !w.Tables().Jobs().Busy(); }));
    // Setting the limit to 0 sends even a small table to the worker.
    w.RowsAtOnce = 0;  // every table counts as large
    // The row handles show the store's order. The order changes only when a sort result has been
    // applied.
    const auto handles = [&w] {
        std::vector<std::uintptr_t> out;
        for (int i = 0; i < w.ChanelRows().Count(); ++i) out.push_back(w.ChanelRows().Item(i)->Data);
        return out;
    };
    const auto ordered = [&w](int code) {
        for (int i = 0; i + 1 < w.ChanelRows().Count(); ++i)
            if (CompareChanelRows(w.ChanelRows(), w.Tables().ChanelData, *w.ChanelRows().Item(i),
                                  *w.ChanelRows().Item(i + 1), code) > 0)
                return false;
        return true;
    };
    const std::vector<std::uintptr_t> before = handles();
    // Two clicks are given at once, and right after them the rows are unchanged because the
    // results have not come back yet.
    emit w.ChanelListView->header()->sectionClicked(4);
    emit w.ChanelListView->header()->sectionClicked(4);  // reversed, after the first
    EXPECT_EQ(handles(), before);
    ASSERT_TRUE(PumpUntil([&] { return !w.Tables().Jobs().Busy(); }));
    // Results are applied in turn, so the reversed sort from the second click is the one that
    // stays.
    EXPECT_TRUE(ordered(SortCode(4, true)));
    EXPECT_NE(handles(), before);

    const QString id = QString::fromStdString(w.ChanelRows().Text(5, 0));
    // The first four characters of row 5's ID make a query that surely keeps that row.
    const QString query = id.left(4);
    w.ChanelFilter->setText(query);
    w.ApplyFilters();
    // The filter result is not applied yet, so all 400 rows still show.
    EXPECT_EQ(w.ChanelListView->model()->rowCount(), 400);
    ASSERT_TRUE(PumpUntil([&] { return !w.Tables().Jobs().Busy(); }));
    const QStringList shown = ShownTexts(w.ChanelListView, 0);
    // With the normal limit restored, the same filter runs at once and must show exactly the rows
    // the worker produced.
    w.RowsAtOnce = TMainFrame::kRowsAtOnce;  // the same text at once
    w.ChanelFilter->setText("");
    w.ApplyFilters();
    EXPECT_EQ(w.ChanelListView->model()->rowCount(), 400);
    w.ChanelFilter->setText(query);
    w.ApplyFilters();
    EXPECT_EQ(ShownTexts(w.ChanelListView, 0), shown);
    EXPECT_TRUE(shown.contains(id));
    EXPECT_LT(shown.size(), 400);
}

TEST_F(ConnectedWindowTest, HiddenRowsLeaveTheSelectionThatCommandsUse) {
    Connect(60, 3);
    TMainFrame& w = *window_;
    // Rows 1 and 2 are selected along with row 0. Filtering on row 1's ID hides the other two, and
    // they drop out of the selection.
    SelectRows(w.ChanelListView, {0, 1, 2});
    ASSERT_EQ(w.ChanelRows().SelectedCount(), 3);
    const QString kept = QString::fromStdString(w.ChanelRows().Text(1, 0));
    w.ChanelFilter->setText(kept);
    w.ApplyFilters();
    ASSERT_EQ(w.ChanelListView->model()->rowCount(), 1);
    EXPECT_EQ(w.ChanelRows().SelectedCount(), 1);
    EXPECT_TRUE(w.ChanelRows().Item(1)->Selected());
    // The close command acts only on the one row still shown and selected.
    w.CloseChanel->trigger();
    ASSERT_TRUE(PumpUntil([&] { return w.ConsoleMemo->Text().contains(kept); }));
    w.RequestAction->trigger();
    // One channel is closed, so 60 become 59. The filter still holds the closed channel's ID, so
    // no rows show.
    ASSERT_TRUE(PumpUntil([&] { return w.ChanelRows().Count() == 59; }));
    EXPECT_EQ(w.ChanelListView->model()->rowCount(), 0);
}

// Copy: the selected rows in view order (columns as shown) as tab-separated text; export: every
// shown row as CSV. A header click sorts the filtered rows.
TEST_F(ConnectedWindowTest, CopyAndExportTakeTheRowsAsShown) {
    Connect(40, 2);
    TMainFrame& w = *window_;
    w.ChanelFilter->setText("1");
    w.ApplyFilters();
    // The filtered rows are sorted by address, column 2.
    emit w.ChanelListView->header()->sectionClicked(2);  // sorted by address
    const int shown = w.ChanelListView->model()->rowCount();
    ASSERT_GE(shown, 3);
    // Moving the address column to the first visual place checks that a copy follows the shown
    // column order.
    w.ChanelListView->header()->moveSection(2, 0);  // the address column first
    // Rows are selected as 2 then 0, but the copy lists them in view order, 0 then 2.
    SelectRows(w.ChanelListView, {2, 0});
    w.ChanelListView->setFocus();
    QApplication::clipboard()->clear();
    w.CopyAction->trigger();
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    // Splitting on '\n' gives 4 pieces: the captions, two rows, and an empty piece after the final
    // newline.
    ASSERT_EQ(lines.size(), 4);  // captions, two rows, the empty rest after the last "\n"
    EXPECT_EQ(lines[0], "Адрес\tID прибора\tТип прибора\tСобытие\tВремя на связи\tRX / TX\tСостояние канала\t"
                        "Скорость RX / TX");
    // The column order {2, 0, 1, 3, ...} is the visual order after the move.
    auto cells = [&](int row) {
        QStringList texts;
        for (int c : {2, 0, 1, 3, 4, 5, 6, 7}) texts << w.ChanelListView->model()->index(row, c).data().toString();
        return texts.join('\t');
    };
    EXPECT_EQ(lines[1], cells(0));
    EXPECT_EQ(lines[2], cells(2));
    EXPECT_TRUE(lines[3].isEmpty());

    // A file name in Cyrillic checks that export writes to non-ASCII paths.
    const std::filesystem::path file = root_ / "приборы.csv";
    std::filesystem::create_directories(root_);
    QString error;
    ASSERT_TRUE(w.ExportCsv(w.ChanelListView, QString::fromStdString(file.string()), error)) << error.toStdString();
    std::ifstream in(file, std::ios::binary);
    const std::string csv(std::istreambuf_iterator<char>(in), {});
    // The file begins with three fixed bytes and then the caption row, with commas between fields
    // and CRLF line ends.
    ASSERT_EQ(csv.rfind("\xEF\xBB\xBF" "Адрес,ID прибора,Тип прибора,Событие,Время на связи,RX / TX,Состояние канала,"
                        "Скорость RX / TX\r\n", 0), 0u);
    // One header line plus one line for each shown row, each ending in CR and LF.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), shown + 1);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\r'), shown + 1);

    // A file in a directory that does not exist fails, and the error text says why.
    EXPECT_FALSE(w.ExportCsv(w.ChanelListView, QString::fromStdString((root_ / "нет" / "x.csv").string()), error));
    EXPECT_FALSE(error.isEmpty());
}

// Column widths and order, the split, the active tab and the window geometry come back after a
// restart; damaged values leave the built-in layout.
TEST_F(MainFormTest, LayoutComesBackAfterARestart) {
    {
        TMainFrame& w = *window_;
        w.show();
        w.ChanelListView->setColumnWidth(3, 222);
        w.ChanelListView->header()->moveSection(4, 0);
        w.ClientListView->setColumnWidth(0, 77);
        w.PageControl1->setCurrentIndex(1);
        w.resize(900, 560);
        QApplication::processEvents();
        // The split is set after the resize has been laid out, so the sizes apply to the final
        // window.
        w.Splitter2->setSizes({300, 150});
        QApplication::processEvents();
        w.close();
    }
    // The splitter may adjust 300 and 150 to fit. The sizes it actually kept serve as the expected
    // values.
    const QList<int> sizes = window_->Splitter2->sizes();
    window_ = std::make_unique<TMainFrame>(std::make_unique<TRegistry>(root_));
    TMainFrame& w = *window_;
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.ChanelListView->columnWidth(3), 222);
    // Visual place 0 shows logical column 4, and column 0 moves to place 1.
    EXPECT_EQ(w.ChanelListView->header()->logicalIndex(0), 4);
    EXPECT_EQ(w.ChanelListView->header()->logicalIndex(1), 0);
    EXPECT_EQ(w.ClientListView->columnWidth(0), 77);
    EXPECT_EQ(w.PageControl1->currentIndex(), 1);
    EXPECT_EQ(w.size(), QSize(900, 560));
    EXPECT_EQ(w.Splitter2->sizes(), sizes);
    // The options of the form are stored as before.
    TRegistry registry(root_);
    // The key is opened without creating it, so a failure means the options were never stored.
    ASSERT_TRUE(registry.OpenKey(kSettingsKeyPath, false));
    // The interval was never changed, so its default of 3 is still stored beside the layout.
    EXPECT_EQ(registry.ReadInteger(setting::AutoRequestInterval), 3);
}

// With nothing stored the window opens centred on its screen; then it comes back exactly where
// the operator left it, restart after restart, maximized again when it was.
TEST_F(MainFormTest, WindowOpensCentredThenComesBackWhereItWasLeft) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Each start builds a new window on the same settings, waits until it is shown, and returns
    // where it came up.
    auto start = [&] {
        window_ = std::make_unique<TMainFrame>(std::make_unique<TRegistry>(root_));
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return window_->geometry();
    };
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    const QRect first = window_->geometry();
    // The default width is 785. Centring may be off by one pixel when the free space is odd.
    EXPECT_EQ(first.width(), 785);
    EXPECT_LE(std::abs(first.center().x() - screen.center().x()), 1) << first.x();
    EXPECT_LE(std::abs(first.center().y() - screen.center().y()), 1) << first.y();

    // Left near the top edge, where a title bar would be if there were a window manager.
    const QRect left(screen.x() + 3, screen.y() + 10, 790, 500);
    // The rectangle sits just below the top edge, which checks that no offset for a frame is added
    // or lost on restore.
    window_->setGeometry(left);
    window_->close();
    // Three restarts in a row must give the same rectangle, so no small drift builds up over time.
    for (int restart = 1; restart <= 3; ++restart) {
        EXPECT_EQ(start(), left) << "restart " << restart;
        window_->close();
    }

    window_ = std::make_unique<TMainFrame>(std::make_unique<TRegistry>(root_));
    window_->show();
    // A maximized window is stored as maximized, and it keeps its earlier normal rectangle for
    // when it is restored.
    window_->setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(PumpUntil([&] { return window_->isMaximized(); }));
    window_->close();
    start();
    EXPECT_TRUE(window_->isMaximized());
    EXPECT_EQ(window_->normalGeometry(), left);
}

// A stored place off every screen (another screen gone, a damaged value) brings the window back
// centred on the primary screen, at its stored size when that fits.
TEST_F(MainFormTest, WindowStoredOffEveryScreenComesBackCentred) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Each place lies off the primary screen: to the right, to the left and above.
    for (const char* place : {"5000,5000,790,500,0", "-2000,100,790,500,0", "100,-400,790,500,0"}) {
        {
            TRegistry registry(root_);
            ASSERT_TRUE(registry.OpenKey(kSettingsKeyPath, true));
            registry.WriteString("WindowPlace", place);
            ASSERT_TRUE(registry.CloseKey());
        }
        window_ = std::make_unique<TMainFrame>(std::make_unique<TRegistry>(root_));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        const QRect shown = window_->geometry();
        // The window keeps its stored 790x500 size, cut down to the screen's size when that is
        // smaller, and comes back centred.
        EXPECT_EQ(shown.size(), QSize(790, 500).boundedTo(screen.size())) << place;
        EXPECT_TRUE(screen.contains(shown)) << place;
        EXPECT_LE(std::abs(shown.center().x() - screen.center().x()), 1) << place;
        EXPECT_LE(std::abs(shown.center().y() - screen.center().y()), 1) << place;
        window_.reset();
    }
}

TEST_F(MainFormTest, DamagedLayoutValuesLeaveTheBuiltInLayout) {
    {
        TRegistry registry(root_);
        ASSERT_TRUE(registry.OpenKey(kSettingsKeyPath, true));
        // Column 5 appears twice, so the whole value is rejected. The expected widths below are
        // the built-in ones, with the logical order unchanged.
        registry.WriteString("ChanelColumns", "0:100,1:100,2:120,3:100,4:100,5:100,5:150");
        registry.WriteString("ClientColumns", "garbage");
        registry.WriteString("SplitterSizes", "1,2,3");
        // Tab 7 does not exist, so the first tab stays active. A geometry that does not decode
        // leaves the default width of 785.
        registry.WriteInteger("ActiveTab", 7);
        registry.WriteString("WindowGeometry", "AAAA");
        ASSERT_TRUE(registry.CloseKey());
    }
    window_ = std::make_unique<TMainFrame>(std::make_unique<TRegistry>(root_));
    TMainFrame& w = *window_;
    const int chanelWidths[] = {100, 100, 120, 100, 100, 100, 150};
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(w.ChanelListView->columnWidth(c), chanelWidths[c]) << c;
        EXPECT_EQ(w.ChanelListView->header()->logicalIndex(c), c);
    }
    EXPECT_EQ(w.ClientListView->columnWidth(0), 180);
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    EXPECT_EQ(w.width(), 785);
}

// At the size the window opens with, the status bar shows both totals in full: 99999 channels
// with totals up to 9999.999 Mб, or 9999 channels with 999999.5 Mб, beside 9999 clients with
// 9999.999 Mб.
TEST_F(MainFormTest, StatusBarShowsBothTotalsInFullAtTheDefaultSize) {
    TMainFrame& w = *window_;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QSize opened = w.size();
    EXPECT_GE(opened.width(), 785);

    // Texts captures what the totals would write into the two panels, so the expected texts can be
    // checked without a connection.
    struct Texts : StatusPanels {
        QString text[2];
        void SetPanelText(int panel, const std::string& t) override { text[panel] = QString::fromStdString(t); }
    };
    const struct {
        int chanels;
        std::uint64_t chanelTotal;
        const char* chanelText;
    } cases[] = {
        {99999, 10485758951, "Приборы (Количество - 99999 RX : 9999.999 Mб TX : 9999.999 Mб)"},
        {9999, 1048575475712, "Приборы (Количество - 9999 RX : 999999.500 Mб TX : 999999.500 Mб)"},
    };
    for (const auto& c : cases) {
        Texts texts;
        TrafficTotals totals;
        totals.ChanelRxTotal = totals.ChanelTxTotal = c.chanelTotal;
        totals.ClientRxTotal = totals.ClientTxTotal = 10485758951;
        // Both cases share the client side: 9999 clients with the same totals in both directions.
        totals.ShowTotals(texts, c.chanels, 9999);
        ASSERT_EQ(texts.text[0], c.chanelText);
        ASSERT_EQ(texts.text[1], "Клиенты (Количество - 9999 RX : 9999.999 Mб TX : 9999.999 Mб)");
        // The texts are put into the real labels, and the event loop runs so the status bar lays
        // them out.
        for (int i = 0; i < 2; ++i) w.StatusPanel[i]->setText(texts.text[i]);
        QApplication::processEvents();
        // Long totals must not widen the window.
        EXPECT_EQ(w.size(), opened);
        for (QLabel* panel : w.StatusPanel) {
            // Each label's content area must fit the whole text without cutting it and lie inside
            // the status bar. The second label must start right of the first one.
            EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()))
                << panel->text().toStdString();
            EXPECT_TRUE(w.statusBar()->contentsRect().contains(panel->geometry())) << panel->text().toStdString();
        }
        EXPECT_LT(w.StatusPanel[0]->geometry().right(), w.StatusPanel[1]->geometry().left());
    }
}

// Every action has a shortcut that its menu shows; the command keys act only in their view.
TEST_F(MainFormTest, KeyboardReachesEveryAction) {
    TMainFrame& w = *window_;
    QStringList menus;
    for (QAction* menu : w.menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"Файл", "Правка", "Вид", "Команды", "Справка"}));
    for (QAction* action : {w.ConnectDisconectAction, w.RequestAction, w.ResetChanel, w.CloseChanel,
                            w.CloseChanelInterval, w.CloseClient, w.CopyAction, w.ExportAction, w.FilterAction,
                            w.ChanelTabAction, w.ClientTabAction, w.HelpAction, w.ExitAction, w.SaveLogAction}) {
        EXPECT_FALSE(action->shortcut().isEmpty()) << action->text().toStdString();
        bool inMenu = false;
        for (QAction* menu : w.menuBar()->actions()) inMenu = inMenu || menu->menu()->actions().contains(action);
        EXPECT_TRUE(inMenu) << action->text().toStdString();
    }
    EXPECT_EQ(w.HelpAction->shortcut(), QKeySequence(Qt::Key_F1));
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // The commands are enabled by hand, so their keys can be tried without a connection.
    for (QAction* action : {w.CloseChanel, w.CloseClient, w.ResetChanel, w.CloseChanelInterval}) action->setEnabled(true);
    QSignalSpy closeChanel(w.CloseChanel, &QAction::triggered);
    QSignalSpy closeChanelInterval(w.CloseChanelInterval, &QAction::triggered);
    QSignalSpy closeClient(w.CloseClient, &QAction::triggered);
    w.ChanelListView->setFocus();
    // In the channel view, Delete closes channels and Shift+Delete closes them after the interval
    // ends. Neither key reaches the client command.
    QTest::keyClick(w.ChanelListView, Qt::Key_Delete);
    QTest::keyClick(w.ChanelListView, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(closeChanel.count(), 1);
    EXPECT_EQ(closeChanelInterval.count(), 1);
    EXPECT_EQ(closeClient.count(), 0);
    w.ChanelFilter->setFocus();
    QTest::keyClicks(w.ChanelFilter, "ab");
    // In the filter box, Delete edits the text, so the close command is not triggered again.
    QTest::keyClick(w.ChanelFilter, Qt::Key_Delete);  // an edit key here
    EXPECT_EQ(closeChanel.count(), 1);

    // Ctrl+2 opens the client tab. The Find key then focuses the filter of the tab being shown.
    QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_2));
    EXPECT_EQ(w.PageControl1->currentIndex(), 1);
    QTest::keySequence(&w, QKeySequence::Find);
    EXPECT_TRUE(w.ClientFilter->hasFocus());
    w.ClientListView->setFocus();
    // In the client view, Delete closes the selected clients.
    QTest::keyClick(w.ClientListView, Qt::Key_Delete);
    EXPECT_EQ(closeClient.count(), 1);
    QTest::keySequence(&w, QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);

    // The menu key opens the view's popup menu with the commands, copy and export.
    w.ChanelListView->setFocus();
    // A context menu event from the keyboard, positioned at the view's corner, stands for the menu
    // key.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0), w.ChanelListView->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(w.ChanelListView, &menuKey);
    QMenu* popup = nullptr;
    // The popup is the visible top-level menu, if any.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) popup = menu;
    ASSERT_NE(popup, nullptr);
    QStringList items;
    for (QAction* action : popup->actions())
        if (!action->isSeparator()) items << action->text();
    // Separators are skipped, so only the order of the commands, copy, export and the chart
    // actions is compared.
    EXPECT_EQ(items, (QStringList{"Сбросить соединение с прибором", "Отключить приборы",
                                  "Отключить приборы завершив интервал опроса", "Копировать", "Экспорт в CSV...",
                                  "Показать на графике", "Убрать с графика"}));
    // The popup is closed, so it does not outlive the window it belongs to.
    popup->close();
}

}  // namespace
}  // namespace telv
