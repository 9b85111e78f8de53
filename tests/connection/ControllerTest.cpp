// The connection controller against a scripted server on loopback and against the simulator.
#include "ConnectionController.h"
#include "HeldResolver.h"
#include "ManualJobs.h"
#include "MonitorTables.h"
#include "RowTexts.h"
#include "ScriptedServer.h"
#include "ServerSide.h"
#include "TestApplication.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace telv {
namespace {

using namespace std::chrono_literals;
using test::PumpFor;
using test::PumpUntil;

// Records each call the controller makes on its view, so tests can check captions, log lines,
// connections, ends and failed attempts in the order they came. The getters return whatever the
// test last set in address, port, autoRequest and events.
struct FakeView : ConnectionView {
    std::string address = "127.0.0.1", port = "5100";
    bool editsEnabled = true, autoRequest = true, events = true;
    std::string caption = "Подключить";
    std::vector<std::string> log;
    std::vector<std::pair<std::string, int>> connected;
    std::vector<ConnectionEnd> ends;
    std::vector<std::string> versions;
    std::vector<std::pair<int, std::string>> failedAttempts;
    std::size_t endsBeforeFailure = 0;  // ends reported when the last failure was
    // Counts the calls to ConnectionRunning, one for each handshake that completed.
    int running = 0;

    std::string AddressText() const override { return address; }
    std::string PortText() const override { return port; }
    void SetServerEditsEnabled(bool e) override { editsEnabled = e; }
    void SetConnectCaption(const std::string& c) override { caption = c; }
    bool AutoRequestChecked() const override { return autoRequest; }
    bool EventsChecked() const override { return events; }
    void LogEvent(const std::string& text) override { log.push_back(text); }
    void ServerConnected(const std::string& a, const std::string&, std::uint16_t p) override {
        connected.emplace_back(a, p);
    }
    void ConnectionEnded(ConnectionEnd how) override { ends.push_back(how); }
    void ConnectionRunning() override { ++running; }
    void ServerVersionReceived(const std::string& version) override { versions.push_back(version); }
    void ConnectAttemptFailed(int error, const std::string& text) override {
        endsBeforeFailure = ends.size();
        failedAttempts.emplace_back(error, text);
    }
    // Counts the log lines equal to `line` exactly, so a test can check that a line came once and
    // not twice.
    int Count(const std::string& line) const { return static_cast<int>(std::count(log.begin(), log.end(), line)); }
};

// Keeps the last text set for each panel. The array covers panels 0 and 1.
struct Panels : StatusPanels {
    std::string text[2];
    void SetPanelText(int panel, const std::string& t) override { text[panel] = t; }
};

using test::ScriptedServer;

// Each test gets a fresh view, panels, pair of list views, tables and controller. They are built
// in declaration order, so the view and the tables exist before the controller that is given
// references to them.
class ControllerTest : public ::testing::Test {
protected:
    // Runs once for the whole suite: it prepares the application object whose event loop PumpFor
    // and PumpUntil drive, and it starts the socket layer.
    static void SetUpTestSuite() {
        test::EnsureApplication("controller_tests");
        TAsyncSocket::SockInit();
    }
    FakeView view;
    Panels panels;
    TListView chanels{kChanelColumns, RenderCell};
    TListView clients{kClientColumns, RenderCell};
    MonitorTables tables{chanels, clients, panels};
    ConnectionController controller{view, tables};

    // These four numbers come back as the last four bytes of the version the console sends in the
    // handshake: 1, 3, 8, 17.
    void SetUp() override {
        controller.ClientVersion[0] = 1;
        controller.ClientVersion[1] = 3;
        controller.ClientVersion[2] = 8;
        controller.ClientVersion[3] = 17;
    }
    // Runs the event loop until the server holds at least n bytes from the console. It returns
    // false when PumpUntil gives up.
    bool ReceivedAtLeast(ScriptedServer& server, std::size_t n) {
        return PumpUntil([&] { return server.Received().size() >= n; });
    }
    // Points the view at the server's port and clicks connect. It then waits until the server has
    // accepted the socket and the controller has reached WaitingHello.
    void ConnectTo(ScriptedServer& server) {
        view.port = std::to_string(server.Port());
        controller.ConnectDisconectActionExecute();
        ASSERT_TRUE(PumpUntil([&] { return server.Accept() && controller.State == WaitingHello; }));
    }
    // Connects and completes the handshake; returns what the console sent after the ack.
    Bytes Handshake(ScriptedServer& server) {
        // The handshake as the byte counts show it. First the console's single opening byte. Then,
        // after the server's version, 11 more bytes (12 in all). Then, after the ack, the
        // event-mode message and the two first requests (19 more).
        ConnectTo(server);
        EXPECT_TRUE(ReceivedAtLeast(server, 1));
        EXPECT_TRUE(server.Send(server::EncodeServerVersion(2, 4, 0, 31)));
        EXPECT_TRUE(ReceivedAtLeast(server, 12));
        EXPECT_TRUE(server.Send(server::EncodeAck()));
        EXPECT_TRUE(ReceivedAtLeast(server, 12 + 19));
        EXPECT_TRUE(PumpUntil([&] { return controller.State == Running; }));
        return Bytes(server.Received().begin() + 12, server.Received().end());
    }
};

// Checks each byte the console sends through the handshake and which state it reaches after each
// server reply.
TEST_F(ControllerTest, HandshakeBytesAndTheOrderOfTheFirstRequests) {
    ScriptedServer server;
    ConnectTo(server);
    EXPECT_EQ(view.caption, "Отключить");
    EXPECT_FALSE(view.editsEnabled);
    EXPECT_EQ(view.connected, (std::vector<std::pair<std::string, int>>{{"127.0.0.1", server.Port()}}));
    ASSERT_TRUE(ReceivedAtLeast(server, 1));
    // The console's first message is the single byte 0, sent as soon as the socket connects.
    EXPECT_EQ(server.Received(), Bytes{0});
    // The version reply in two pieces of 5 and 7 bytes.
    const Bytes hello = server::EncodeServerVersion(2, 4, 0, 31);
    EXPECT_TRUE(server.Send(Bytes(hello.begin(), hello.begin() + 5)));
    // After only 5 bytes of the reply the state must stay WaitingHello: a partial message must not
    // be taken as the version.
    PumpFor(50ms);
    EXPECT_EQ(controller.State, WaitingHello);
    EXPECT_TRUE(server.Send(Bytes(hello.begin() + 5, hello.end())));
    ASSERT_TRUE(ReceivedAtLeast(server, 12));
    // The bytes after the opening 0: 16, the six letters, then the ClientVersion values from SetUp
    // in order (1, 3, 8, 17).
    EXPECT_EQ(Bytes(server.Received().begin() + 1, server.Received().end()),
              (Bytes{16, 'T', 'E', 'L', 'V', 'C', 'L', 1, 3, 8, 17}));
    EXPECT_EQ(controller.State, WaitingAck);
    EXPECT_TRUE(server.Send(server::EncodeAck()));
    ASSERT_TRUE(ReceivedAtLeast(server, 12 + 19));
    // With the events box checked, the console first sends the event mode on. It then asks with 32
    // and 48, and FullListNeeded stays set until both lists are applied.
    Bytes expected = EncodeEventMode(true);
    expected.push_back(32);
    expected.push_back(48);
    EXPECT_EQ(Bytes(server.Received().begin() + 12, server.Received().end()), expected);
    EXPECT_TRUE(tables.FullListNeeded);
    EXPECT_EQ(view.log, (std::vector<std::string>{"Соединение установлено", "Версия TELV сервера 2.4.0.31"}));
    EXPECT_EQ(view.versions, std::vector<std::string>{"2.4.0.31"});
    EXPECT_TRUE(view.failedAttempts.empty());
}

// Follows which one-byte request the console sends at each stage: 32 for the channel list, 48 for
// the client list, 33 for statistics and 49 after statistics come.
TEST_F(ControllerTest, FollowUpsAndPeriodicRequests) {
    ScriptedServer server;
    Handshake(server);
    server.ClearReceived();
    // The timer only sends 32 again as long as FullListNeeded is set.
    controller.ReqTimerTimer();  // lists not applied yet: the full list again
    ASSERT_TRUE(ReceivedAtLeast(server, 1));
    EXPECT_EQ(server.Received(), Bytes{32});
    server.ClearReceived();

    TELV_UDP_FULL_CHANEL_DATA c;
    c.SetChanelHandle(7);
    c.SetDeviceId("860001", 6);
    TELV_FULL_CLIENT_DATA k;
    k.SetClientHandle(3);
    EXPECT_TRUE(server.Send(server::EncodeChanelList(std::vector{c})));
    ASSERT_TRUE(ReceivedAtLeast(server, 1));
    // The channel list alone makes the console ask for the client list (48) at once, without
    // waiting for the timer.
    EXPECT_EQ(server.Received(), Bytes{48});
    EXPECT_TRUE(server.Send(server::EncodeClientList(std::vector{k})));
    ASSERT_TRUE(PumpUntil([&] { return chanels.Count() == 1 && clients.Count() == 1; }));
    EXPECT_FALSE(tables.FullListNeeded);
    EXPECT_EQ(panels.text[0], "Приборы (Количество - 1 RX : 0 б TX : 0 б)");

    server.ClearReceived();
    controller.ReqTimerTimer();
    ASSERT_TRUE(ReceivedAtLeast(server, 1));
    // With both lists applied, the periodic request becomes 33.
    EXPECT_EQ(server.Received(), Bytes{33});
    TELV_STATISTICS_DATA s;
    s.SetOwnHandle(7);
    s.SetSecondsOnLine(3725);
    EXPECT_TRUE(server.Send(server::EncodeStatistics(33, std::vector{s})));
    ASSERT_TRUE(ReceivedAtLeast(server, 2));
    // The statistics reply brings 49 straight after the 33 the timer sent.
    EXPECT_EQ(server.Received(), (Bytes{33, 49}));
    // Column 4 shows the seconds on line as hours, minutes and seconds: 3725 = 3600 + 2×60 + 5,
    // which gives 01:02:05.
    EXPECT_EQ(chanels.Text(0, 4), "01:02:05");

    // Automatic requests off: the timer sends nothing; a text message brings 32 and 48.
    server.ClearReceived();
    view.autoRequest = false;
    controller.ReqTimerTimer();
    EXPECT_TRUE(server.Send(server::EncodeTextMessage("\xCF\xF0\xE8\xE2\xE5\xF2")));
    ASSERT_TRUE(ReceivedAtLeast(server, 2));
    EXPECT_EQ(server.Received(), (Bytes{32, 48}));
    EXPECT_EQ(view.log.back(), "Привет");
}

// Checks the log text for each notice kind, in the order sent, including the notice that turns the
// event mode off.
TEST_F(ControllerTest, NoticesAreLoggedAsTheyCome) {
    ScriptedServer server;
    Handshake(server);
    // The device ID is a 16-byte field. The five characters are followed by zero bytes, and only
    // the five are shown in the log lines.
    std::uint8_t id[16] = {'8', '6', '0', '0', '1'};
    EXPECT_TRUE(server.Send(server::EncodeEventMode(false)));
    EXPECT_TRUE(server.Send(server::EncodeChannelNotice(0, TextField(id, 16))));
    EXPECT_TRUE(server.Send(server::EncodeChannelNotice(2, TextField(id, 16))));
    EXPECT_TRUE(server.Send(server::EncodeChannelNotice(3, TextField(id, 16))));
    EXPECT_TRUE(server.Send(server::EncodeClientClosed({192, 168, 0, 5}, 5100)));
    EXPECT_TRUE(server.Send(server::EncodeEmpty()));
    ASSERT_TRUE(PumpUntil([&] { return view.log.size() >= 7; }));
    // Skips the two handshake lines (connection made and server version) and compares the five
    // notice lines that follow.
    EXPECT_EQ(std::vector<std::string>(view.log.begin() + 2, view.log.end()),
              (std::vector<std::string>{"Трансляция событий сервера отключена", "Соединение с прибором ID - 86001 сброшено",
                                        "Прибор c ID - 86001 отключен с завершением интервала опроса",
                                        "Прибор c ID - 86001 отключен", "Отключен клиент. Адрес - 192.168.0.5:5100"}));
}

// The tables prepare a message away from the event loop and apply it later: the messages behind
// it wait, in order, until it is applied; then the socket is read again. A connection that ends
// meanwhile still shows what came before its end.
TEST_F(ControllerTest, MessagesBehindAMessageBeingPreparedWaitUntilItIsApplied) {
    // ManualJobs runs the tables' preparation jobs only when the test calls RunAll, PrepareNext or
    // RunNext. This lets the test hold a message half-way between prepared and applied.
    auto owned = std::make_unique<test::ManualJobs>();
    test::ManualJobs& jobs = *owned;
    tables.SetJobs(std::move(owned));
    // Reading resumes only once the tables report a message applied. Without this call the
    // messages behind it would stay held.
    tables.Applied = [&] { controller.ResumeDispatch(); };
    // Returns true so it can be chained with && inside a PumpUntil condition, running the jobs on
    // each poll.
    const auto runJobs = [&] {
        jobs.RunAll();
        return true;
    };
    // Sent from a thread of their own, while this one runs the console's events until the thread
    // has sent everything.
    std::atomic<bool> sent = false;
    // Clears `sent` before the thread starts, so a wait cannot see the flag left from the previous
    // send. The thread holds `server` by reference and must be joined before the server goes out
    // of scope.
    const auto sendInBackground = [&sent](ScriptedServer& server, Bytes bytes) {
        sent = false;
        return std::thread([&server, &sent, bytes = std::move(bytes)] {
            EXPECT_TRUE(server.Send(bytes));
            sent = true;
        });
    };
    // The same burst is run twice. In one round the held messages are applied by RunNext; in the
    // other they are applied by the server closing the connection.
    for (const bool serverCloses : {false, true}) {
        ScriptedServer server;
        view.log.clear();
        Handshake(server);
        const std::uint32_t rows = 2010;
        // The second round's handles start at 1000000, so rows 1000000 to 1002009 cannot match the
        // 1 to 2010 of the first round.
        const Handle first = serverCloses ? 1000000 : 1;  // rows of their own in each round
        std::vector<TELV_UDP_FULL_CHANEL_DATA> list(rows);
        std::vector<TELV_STATISTICS_DATA> statistics(rows);
        for (std::uint32_t i = 0; i < rows; ++i) {
            list[i].SetChanelHandle(first + i);
            statistics[i].SetOwnHandle(first + i);
            statistics[i].SetSecondsOnLine(61);
        }
        Bytes lists = server::EncodeChanelList(list);
        const Bytes clientList = server::EncodeClientList(std::vector<TELV_FULL_CLIENT_DATA>{});
        lists.insert(lists.end(), clientList.begin(), clientList.end());
        std::thread sender = sendInBackground(server, std::move(lists));
        // Kept in a variable and asserted only after join. A failed ASSERT returns from the test,
        // and a std::thread still joinable at destruction calls std::terminate.
        const bool listed =
            PumpUntil([&] { return runJobs() && sent && tables.ChanelItems.Find(first + rows - 1) != nullptr; });
        EXPECT_TRUE(PumpUntil([&] { return sent.load(); }));
        sender.join();
        ASSERT_TRUE(listed);
        ASSERT_TRUE(ReceivedAtLeast(server, 1));  // the console's request for the client list
        server.ClearReceived();

        // One burst: 2010 statistics records with message 33, then two text messages that must be
        // logged only after the statistics are applied.
        Bytes burst = server::EncodeStatistics(33, statistics);
        for (const Bytes& next : {server::EncodeTextMessage("one"), server::EncodeTextMessage("two")})
            burst.insert(burst.end(), next.begin(), next.end());
        sender = sendInBackground(server, std::move(burst));
        // True once the whole burst is sent and the tables hold the statistics message as being
        // prepared.
        const bool pending = PumpUntil([&] { return sent && tables.Pending(); });
        EXPECT_TRUE(PumpUntil([&] { return sent.load(); }));  // the rest fits in the sockets' buffers
        sender.join();
        ASSERT_TRUE(pending);
        // Only the preparation step runs. Application and the resumed reading must still wait.
        jobs.PrepareNext();  // prepared, not applied yet
        PumpFor(100ms);
        EXPECT_EQ(view.Count("one"), 0);  // held behind the statistics
        // The last row still shows zero seconds: the prepared 61 seconds are not on screen yet.
        EXPECT_EQ(chanels.Text(chanels.Count() - 1, 4), "00:00:00");  // not applied yet
        EXPECT_TRUE(ReceivedAtLeast(server, 1));
        EXPECT_EQ(server.Received(), Bytes{49});  // the follow-up request went out at once
        if (serverCloses) {
            server.Close();
            // The end of the connection applies the statistics and hands over what was held.
            ASSERT_TRUE(PumpUntil([&] { return controller.State == Disconnected; }));
        } else {
            // Applies the prepared statistics. The Applied callback then resumes dispatch, and the
            // two text messages are read.
            jobs.RunNext();
        }
        // Keeps running jobs until "two" is logged, which means the whole held burst has been
        // handled.
        ASSERT_TRUE(PumpUntil([&] { return runJobs() && view.Count("two") == 1; }));
        EXPECT_EQ(chanels.Count(), static_cast<int>(rows));
        // The first and the last of the 2010 rows both show 61 seconds as 00:01:01, so the whole
        // message was applied.
        EXPECT_EQ(chanels.Text(0, 4), "00:01:01");
        EXPECT_EQ(chanels.Text(chanels.Count() - 1, 4), "00:01:01");
        const auto one = std::find(view.log.begin(), view.log.end(), "one");
        ASSERT_NE(one, view.log.end());
        // "two" comes right after "one": the held messages kept their order.
        EXPECT_EQ(one[1], "two");
        if (serverCloses) {
            EXPECT_EQ(view.log.back(), "Соединение завершено");
        } else {
            // Ends the first round's connection from the console side, so the next round connects
            // afresh.
            controller.ConnectDisconectActionExecute();
        }
        // In both rounds nothing is left pending once the held messages have been handled.
        EXPECT_FALSE(tables.Pending());
    }
}

// A periodic request that comes due while a message is being prepared goes out once it is
// applied, and asks for what that message calls for: here a handle the rows do not know makes it
// a request for the full channel list.
TEST_F(ControllerTest, APeriodicRequestDueMeanwhileWaitsForThePreparedMessage) {
    auto owned = std::make_unique<test::ManualJobs>();
    test::ManualJobs& jobs = *owned;
    tables.SetJobs(std::move(owned));
    tables.Applied = [&] { controller.ResumeDispatch(); };
    ScriptedServer server;
    Handshake(server);
    // Runs whatever jobs the handshake left, so the count checks below see only the list jobs.
    jobs.RunAll();
    std::vector<TELV_UDP_FULL_CHANEL_DATA> list(3);
    for (std::uint32_t i = 0; i < 3; ++i) list[i].SetChanelHandle(i + 1);
    EXPECT_TRUE(server.Send(server::EncodeChanelList(list)));
    // RunAll returns how many jobs ran. More than zero means the channel list has reached the
    // tables.
    ASSERT_TRUE(PumpUntil([&] { return jobs.RunAll() > 0; }));
    EXPECT_TRUE(server.Send(server::EncodeClientList(std::vector<TELV_FULL_CLIENT_DATA>{})));
    // Waits until the client list is applied too and the tables no longer need a full list, so
    // periodic requests become statistics requests.
    ASSERT_TRUE(PumpUntil([&] { return jobs.RunAll() > 0 && !tables.NeedsFullList(); }));
    ASSERT_TRUE(ReceivedAtLeast(server, 1));
    server.ClearReceived();

    std::vector<TELV_STATISTICS_DATA> statistics(2);
    statistics[0].SetOwnHandle(1);
    statistics[1].SetOwnHandle(77);  // no row: the tables are out of step
    EXPECT_TRUE(server.Send(server::EncodeStatistics(33, statistics)));
    ASSERT_TRUE(PumpUntil([&] { return tables.Pending(); }));
    ASSERT_TRUE(ReceivedAtLeast(server, 1));
    EXPECT_EQ(server.Received(), Bytes{49});
    server.ClearReceived();
    // The timer comes due while the statistics are held as pending.
    controller.ReqTimerTimer();
    PumpFor(50ms);
    EXPECT_TRUE(server.Received().empty());  // not while the statistics are being prepared
    // Applying the statistics finds handle 77 without a row. The postponed request then goes out
    // as 32, a full channel list, not 33.
    jobs.RunNext();
    ASSERT_TRUE(ReceivedAtLeast(server, 1));
    EXPECT_EQ(server.Received(), Bytes{32});
    controller.ConnectDisconectActionExecute();
}

// Runs the handshake limit both before and after the server's version arrives. Each case logs its
// own error line before the end line.
TEST_F(ControllerTest, HandshakeTimeLimitIsTwoHundredTicks) {
    for (bool answerHello : {false, true}) {
        ScriptedServer server;
        view.log.clear();
        ConnectTo(server);
        if (answerHello) {
            EXPECT_TRUE(server.Send(server::EncodeServerVersion(1, 0, 0, 0)));
            ASSERT_TRUE(PumpUntil([&] { return controller.State == WaitingAck; }));
        }
        // 199 ticks leave the attempt alive; the 200th ends it.
        for (int i = 0; i < 199; ++i) controller.TimerTimer();
        EXPECT_NE(controller.State, Disconnected);
        controller.TimerTimer();
        EXPECT_EQ(controller.State, Disconnected);
        const std::string error = answerHello ? "Ошибка при отсылки версии клиента" : "Ошибка при запросе версии сервера";
        // The line before last names the stage that ran out of time: waiting for the version or
        // for the ack.
        EXPECT_EQ(view.log.end()[-2], error);
        EXPECT_EQ(view.log.back(), "Соединение завершено");
        EXPECT_EQ(view.caption, "Подключить");
        EXPECT_TRUE(view.editsEnabled);
        // Unlike a server that closes, a handshake that ran out of time leaves no socket.
        EXPECT_FALSE(controller.HasSocket());
    }
}

TEST_F(ControllerTest, ServerClosingMidMessageEndsTheConnectionOnce) {
    ScriptedServer server;
    Handshake(server);
    // A list header that announces 10 entries and has none behind it, so the server closes in the
    // middle of a message.
    const Bytes list = server::EncodeListHeader(32, 10);
    EXPECT_TRUE(server.Send(Bytes(list.begin(), list.end())));
    server.Close();
    ASSERT_TRUE(PumpUntil([&] { return controller.State == Disconnected; }));
    // Gives time for a second end report; the count below must still be 1.
    PumpFor(100ms);
    EXPECT_EQ(view.Count("Соединение завершено"), 1);
    EXPECT_TRUE(controller.HasSocket());  // kept until the next connection
    // The next connection starts with an empty buffer.
    ScriptedServer next;
    ConnectTo(next);
    // The unfinished header bytes of the closed connection must not stay in the buffer and be read
    // as the start of the next server's reply.
    EXPECT_EQ(controller.RecvBuffer.Remaining(), 0u);
    EXPECT_TRUE(next.Send(server::EncodeServerVersion(3, 0, 0, 0)));
    EXPECT_TRUE(PumpUntil([&] { return controller.State == WaitingAck; }));
}

// Checks the log line and the reports the controller makes when a connect is refused.
TEST_F(ControllerTest, RefusedConnectionIsLoggedWithItsCode) {
    int port;
    { ScriptedServer gone; port = gone.Port(); }
    view.port = std::to_string(port);
    controller.ConnectDisconectActionExecute();
    ASSERT_TRUE(PumpUntil([&] { return controller.State == Disconnected; }));
    ASSERT_FALSE(view.log.empty());
    // rfind with position 0 tests whether the line starts with the code and its opening quote.
    EXPECT_EQ(view.log.back().rfind("Ошибка - 10061 \"", 0), 0u) << view.log.back();
    EXPECT_EQ(view.caption, "Подключить");
    EXPECT_EQ(view.failedAttempts, (std::vector<std::pair<int, std::string>>{{10061, view.log.back()}}));
    EXPECT_EQ(view.endsBeforeFailure, 0u);  // the failure, then the end of the attempt
    EXPECT_EQ(view.ends, std::vector<ConnectionEnd>{ConnectionEnd::AttemptFailed});
    EXPECT_TRUE(view.versions.empty());
}

// Two attempts that end before any connect: an empty address, and port 0.
TEST_F(ControllerTest, AttemptThatCannotStartReturnsToDisconnected) {
    view.address = "";
    // Ends at once: the state is already Disconnected on return, with one error line.
    controller.ConnectDisconectActionExecute();
    EXPECT_EQ(controller.State, Disconnected);
    ASSERT_EQ(view.log.size(), 1u);
    EXPECT_EQ(view.log[0].rfind("Ошибка - ", 0), 0u);
    EXPECT_FALSE(controller.HasSocket());
    ASSERT_EQ(view.failedAttempts.size(), 1u);
    EXPECT_EQ(view.failedAttempts[0].second, view.log[0]);
    // The log line starts with the same code the failure report carried.
    EXPECT_EQ(view.log[0].rfind("Ошибка - " + std::to_string(view.failedAttempts[0].first) + " \"", 0), 0u);
    view.address = "127.0.0.1";
    view.port = "0";
    controller.ConnectDisconectActionExecute();
    EXPECT_EQ(controller.State, Disconnected);
    EXPECT_FALSE(controller.HasSocket());
    EXPECT_EQ(view.failedAttempts.size(), 1u) << "a bad port is no socket error";
}

// A name is looked up while the event loop goes on; a name that does not resolve ends the
// attempt with the resolver's own text, and the next attempt starts afresh.
TEST_F(ControllerTest, NameThatDoesNotResolveIsLoggedWithTheResolversText) {
    // A name that cannot resolve.
    view.address = "nonexistent.invalid";
    controller.ConnectDisconectActionExecute();
    // The lookup runs in the background, so the click returns while the state is still Connecting.
    EXPECT_EQ(controller.State, Connecting);  // the outcome comes through the event loop
    // The resolver may be slow without a network, so the limit here is 30 seconds.
    ASSERT_TRUE(PumpUntil([&] { return controller.State == Disconnected; }, 30s));
    ASSERT_EQ(view.log.size(), 1u);
    // Without a name server at hand the resolver may only say that it could not ask.
    EXPECT_TRUE(view.log[0].starts_with("Ошибка - 11001 \"") || view.log[0].starts_with("Ошибка - 11002 \""))
        << view.log[0];
    // The logged text must not be an errno-style text.
    EXPECT_EQ(view.log[0].find("Invalid argument"), std::string::npos) << view.log[0];
    EXPECT_EQ(view.caption, "Подключить");
    EXPECT_FALSE(controller.HasSocket());
    ASSERT_EQ(view.failedAttempts.size(), 1u);
    EXPECT_EQ(view.log[0], view.failedAttempts[0].second);
    EXPECT_TRUE(view.failedAttempts[0].first == 11001 || view.failedAttempts[0].first == 11002);

    // Replaces name lookups in this scope with one that always answers EAI_NONAME. This gives a
    // fixed text and code to compare exactly.
    const test::ResolverScope scope([](const std::string&, in_addr_t&) { return EAI_NONAME; });
    view.log.clear();
    controller.ConnectDisconectActionExecute();
    ASSERT_TRUE(PumpUntil([&] { return controller.State == Disconnected; }));
    EXPECT_EQ(view.log, std::vector<std::string>{"Ошибка - 11001 \"Name or service not known\""});
    EXPECT_EQ(view.failedAttempts.back(), (std::pair<int, std::string>{11001, view.log[0]}));

    // After failed lookups, an attempt with a plain address still connects.
    ScriptedServer server;
    view.address = "127.0.0.1";
    ConnectTo(server);
}

// The operator disconnects while a slow name is looked up: that wins, and the late result
// connects nothing; the next attempt connects afresh.
TEST_F(ControllerTest, DisconnectWhileANameIsLookedUpWins) {
    ScriptedServer late;
    // The lookup answers the loopback address, but only once Release is called, so the test can
    // act while it is held.
    test::HeldResolver resolver(htonl(INADDR_LOOPBACK), 0);
    const test::ResolverScope scope(resolver.Function());
    view.address = "slow.example";
    view.port = std::to_string(late.Port());
    controller.ConnectDisconectActionExecute();
    EXPECT_EQ(controller.State, Connecting);
    // The event loop runs meanwhile: a timer keeps firing.
    int ticks = 0;
    // A timer that keeps counting shows that the event loop still runs while the lookup is held.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    // Five ticks, and the resolver has seen the one host it was asked for.
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 5 && resolver.Hosts().size() == 1; }));
    EXPECT_EQ(controller.State, Connecting);
    EXPECT_TRUE(view.log.empty());

    // A second click while Connecting ends the attempt at once, logging only the end line.
    controller.ConnectDisconectActionExecute();
    EXPECT_EQ(controller.State, Disconnected);
    EXPECT_EQ(view.log, std::vector<std::string>{"Соединение завершено"});
    resolver.Release();
    // Waits until the background lookup has really finished, so the 200 ms after it cover the
    // moment its late result arrives.
    ASSERT_TRUE(test::LookupsEnded());
    PumpFor(200ms);
    EXPECT_EQ(controller.State, Disconnected);
    EXPECT_EQ(view.log, std::vector<std::string>{"Соединение завершено"});
    // No connection reached the server the held lookup pointed to.
    EXPECT_FALSE(late.Accept()) << "the late result connected";

    ScriptedServer server;
    view.address = "127.0.0.1";
    ConnectTo(server);
    EXPECT_EQ(view.Count("Соединение установлено"), 1);
}

// A listener whose accept queue is full: the console's connect times out after its wait. That
// attempt must stay over even when the queue frees and the system would complete it.
TEST_F(ControllerTest, ConnectThatTimedOutNeverComesBack) {
    // A non-blocking loopback listener with a backlog of 0. The system picks its port, since
    // sin_port is left at 0.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> fillers;
    // True when a non-blocking connect is still unfinished after 100 ms, taken as a sign that the
    // listener's queue is full.
    const auto pending = [](int fd) {
        pollfd entry{fd, POLLOUT, 0};
        return ::poll(&entry, 1, 100) == 0;
    };
    bool full = false;
    // At most 16 fillers. Each one is kept, even the last, so the queue stays full until closeAll.
    for (int i = 0; i < 16 && !full; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        full = pending(filler);
        fillers.push_back(filler);
    }
    const auto closeAll = [&] {
        for (const int fd : fillers) ::close(fd);
        ::close(listener);
    };
    // Some systems accept more than the backlog asks for. The test is skipped then rather than
    // failing.
    if (!full) {
        closeAll();
        GTEST_SKIP() << "the listener's queue never filled";
    }
    // Takes every connection that reaches the listener; true when one came.
    const auto acceptAll = [&] {
        bool any = false;
        for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            fillers.push_back(fd);
            any = true;
        }
        return any;
    };

    view.port = std::to_string(ntohs(address.sin_port));
    // The state is already Disconnected with the timed-out line when the click returns.
    controller.ConnectDisconectActionExecute();
    EXPECT_EQ(controller.State, Disconnected);
    EXPECT_EQ(view.log, std::vector<std::string>{"Ошибка - 10060 \"Connection timed out\""});
    EXPECT_EQ(view.caption, "Подключить");

    // The queue frees; the system retries a dropped connection request within seconds.
    const auto quiet = std::chrono::steady_clock::now() + 6s;
    while (std::chrono::steady_clock::now() < quiet) {
        acceptAll();
        PumpFor(50ms);
    }
    EXPECT_EQ(controller.State, Disconnected);
    EXPECT_EQ(view.log, std::vector<std::string>{"Ошибка - 10060 \"Connection timed out\""});

    // The next click connects afresh.
    controller.ConnectDisconectActionExecute();
    // Drains the queue while waiting, so the new connect can get through and reach WaitingHello.
    EXPECT_TRUE(PumpUntil([&] { return acceptAll() || controller.State == WaitingHello; }));
    EXPECT_TRUE(PumpUntil([&] { return controller.State == WaitingHello; }));
    EXPECT_EQ(view.Count("Соединение установлено"), 1);
    closeAll();
}

// A disconnect from the console after a full handshake logs the end line and leaves no socket. A
// server closing, by contrast, keeps it until the next connection.
TEST_F(ControllerTest, CancelWhileConnectingAndOperatorDisconnect) {
    ScriptedServer server;
    Handshake(server);
    controller.ConnectDisconectActionExecute();
    EXPECT_EQ(controller.State, Disconnected);
    EXPECT_EQ(view.log.back(), "Соединение завершено");
    EXPECT_FALSE(controller.HasSocket());
}

// Whoever keeps the connection up learns how each connection or attempt ended, after its log
// lines, and when a handshake completed.
TEST_F(ControllerTest, EndsAreReportedWithWhetherTheOperatorAsked) {
    using End = ConnectionEnd;
    {  // the operator's disconnect
        ScriptedServer server;
        Handshake(server);
        // One ConnectionRunning call for the handshake just completed.
        EXPECT_EQ(view.running, 1);
        controller.ConnectDisconectActionExecute();
        EXPECT_EQ(view.ends, std::vector<End>{End::OperatorAsked});
    }
    view.ends.clear();
    {  // the server closes
        ScriptedServer server;
        Handshake(server);
        server.Close();
        ASSERT_TRUE(PumpUntil([&] { return controller.State == Disconnected; }));
        EXPECT_EQ(view.ends, std::vector<End>{End::Lost});
        EXPECT_EQ(view.log.back(), "Соединение завершено");
    }
    view.ends.clear();
    {  // the handshake time limit
        ScriptedServer server;
        ConnectTo(server);
        // kHandshakeTicks ticks end the attempt like a server that closes: it is reported as Lost,
        // not as an attempt that failed.
        for (int i = 0; i < ConnectionController::kHandshakeTicks; ++i) controller.TimerTimer();
        EXPECT_EQ(view.ends, std::vector<End>{End::Lost});
    }
    view.ends.clear();
    {  // refused
        int port;
        { ScriptedServer gone; port = gone.Port(); }
        view.port = std::to_string(port);
        controller.ConnectDisconectActionExecute();
        ASSERT_TRUE(PumpUntil([&] { return controller.State == Disconnected; }));
        EXPECT_EQ(view.ends, std::vector<End>{End::AttemptFailed});
    }
    view.ends.clear();
    // Both attempts that cannot start are reported as failed attempts, like a refused connect.
    for (const auto& [address, port] : {std::pair{"", "5100"}, {"127.0.0.1", "0"}}) {  // cannot start
        view.address = address;
        view.port = port;
        controller.ConnectDisconectActionExecute();
        EXPECT_EQ(view.ends, std::vector<End>{End::AttemptFailed}) << address << ":" << port;
        view.ends.clear();
    }
    // Only the first two blocks completed a handshake.
    EXPECT_EQ(view.running, 2);
}

// With devices coming and going, every full refresh leaves exactly the server's channels on
// screen, each row showing its own record; statistics passes in between only update or remove.
TEST_F(ControllerTest, RowsFollowAChurningPopulation) {
    // A simulator with 400 channels and 8 clients that replaces channels at 300 per second.
    sim::SimOptions options = test::QuietOptions(400, 8);
    options.churnPerSecond = 300;
    test::RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.Started()) << simulator.Error();
    view.port = std::to_string(simulator.Port());
    controller.ConnectDisconectActionExecute();
    ASSERT_TRUE(PumpUntil([&] { return chanels.Count() > 0; }, 10000ms));
    // True when the rows and the stored records are equal in number and each row's Data handle has
    // a record whose device ID text is what the row shows in column 0.
    auto rowsMatchRecords = [&] {
        if (static_cast<std::size_t>(chanels.Count()) != tables.ChanelData.size()) return false;
        for (int i = 0; i < chanels.Count(); ++i) {
            const auto it = tables.ChanelData.find(static_cast<Handle>(chanels.Item(i)->Data));
            if (it == tables.ChanelData.end() || chanels.Text(i, 0) != DeviceIdText(it->second)) return false;
        }
        return true;
    };
    for (int round = 0; round < 4; ++round) {
        // Three periodic requests per round. After each one, every row must still be the very item
        // that ChanelItems holds for its handle.
        for (int tick = 0; tick < 3; ++tick) {
            controller.ReqTimerTimer();
            PumpFor(120ms);
            for (int i = 0; i < chanels.Count(); ++i)
                ASSERT_EQ(tables.ChanelItems.Find(static_cast<Handle>(chanels.Item(i)->Data)), chanels.Item(i));
        }
        // A full refresh, after which the screen must match the records exactly.
        controller.RequestActionExecute();
        PumpFor(400ms);  // both client lists applied, nothing else asked
        EXPECT_TRUE(rowsMatchRecords()) << "round " << round;
        // 9 = the 8 simulated clients and this console.
        EXPECT_EQ(clients.Count(), 9);
        // Churn keeps the count near the configured 400, not exactly on it.
        EXPECT_NEAR(chanels.Count(), 400, 20);
    }
}

// Digits with surrounding spaces parse. Empty text, non-digits, trailing letters and text that
// overflows an int give 5100. Values outside 0 to 65535, such as -1 and 70000, are returned as
// they are.
TEST(PortText, IntegerOrDefault) {
    struct {
        const char* text;
        int port;
    } cases[] = {{"5100", 5100}, {"70000", 70000}, {"", 5100}, {"abc", 5100}, {"12ab", 5100},
                 {" 5200 ", 5200}, {"-1", -1},   {"99999999999", 5100}};
    for (const auto& c : cases) EXPECT_EQ(ConnectionController::PortFromText(c.text), c.port) << c.text;
    // Taken to 16 bits, 70000 wraps around: 70000 − 65536 = 4464.
    EXPECT_EQ(ConnectionController::PortFromText("70000") & 0xFFFF, 4464);
}

TEST_F(ControllerTest, AgainstTheSimulatorSplitIntoSingleBytes) {
    sim::SimOptions options = test::QuietOptions(300, 5);
    // The simulator sends each byte separately, so each message reaches the console in one-byte
    // pieces.
    options.splitBytes = 1;
    test::RunningSimulator simulator(options);
    ASSERT_TRUE(simulator.Started()) << simulator.Error();
    view.port = std::to_string(simulator.Port());
    controller.ConnectDisconectActionExecute();
    // One-byte pieces are slow, so the limit here is 20 seconds.
    ASSERT_TRUE(PumpUntil([&] { return chanels.Count() == 300; }, 20000ms)) << chanels.Count();
    EXPECT_EQ(clients.Count(), 6);  // the simulated clients and this console
    controller.ConnectDisconectActionExecute();
    // Exactly one connection and one end, even with every message split into single bytes.
    EXPECT_EQ(view.Count("Соединение установлено"), 1);
    EXPECT_EQ(view.Count("Соединение завершено"), 1);
}

}  // namespace
}  // namespace telv
