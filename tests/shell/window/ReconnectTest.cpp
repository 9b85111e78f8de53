// Staying connected: the waits between attempts, the Reconnector's rules, and the window getting
// its rows back from a simulator that was stopped and started again, without a click.
#include "ConsoleOptions.h"
#include "MainForm.h"
#include "ReconnectBackoff.h"
#include "Reconnector.h"
#include "TestApplication.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace telv {
namespace {

using namespace std::chrono_literals;
using test::PumpFor;
using test::PumpUntil;

// NextDelay returns milliseconds, so dividing by 1000 gives whole seconds. The waits double from 1
// s, and 32 s doubled would be 64, so the wait is capped at 60 from the seventh call on. Attempts
// counts every NextDelay call.
TEST(ReconnectBackoff, DoublesFromOneSecondToAMinute) {
    ReconnectBackoff backoff;
    std::vector<long long> seconds;
    for (int i = 0; i < 9; ++i) seconds.push_back(backoff.NextDelay().count() / 1000);
    EXPECT_EQ(seconds, (std::vector<long long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
    EXPECT_EQ(backoff.Attempts(), 9);
    // After Reset the doubling starts over from the first wait.
    backoff.Reset();
    EXPECT_EQ(backoff.NextDelay(), 1s);
}

// A server that refuses for a minute, on a fake clock: each attempt takes `attemptTime`
// (a refusal comes at once; an unanswered connect gives up after 3 s).
TEST(ReconnectBackoff, AMinuteOfRefusalCostsAtMostSevenAttempts) {
    // With no time per attempt, attempts fall at 1, 3, 7, 15 and 31 s, and the next would be at 63
    // s, so five fit. With 3000 ms per attempt they fall at 1, 6, 13, 24 and 43 s, and the next
    // would be at 78 s, so still five.
    for (const std::chrono::milliseconds attemptTime : {0ms, 5ms, 3000ms}) {
        ReconnectBackoff backoff;
        std::chrono::milliseconds now{0};  // the connection was lost
        int attempts = 0;
        while (true) {
            now += backoff.NextDelay();
            // The check comes before the count, so an attempt due after the minute is not counted.
            if (now > 60s) break;
            ++attempts;
            now += attemptTime;
        }
        EXPECT_LE(attempts, 7) << attemptTime.count();
        EXPECT_GE(attempts, 5) << attemptTime.count();
    }
}

// Each attempt reports its failure through a zero-delay timer, so ConnectionEnded arrives from the
// event loop rather than inside the attempt call. reconnector is declared last, so it is destroyed
// before the log and counter its callbacks write to.
class ReconnectorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication<QApplication>("reconnect_tests"); }
    std::vector<std::string> log;
    int attempts = 0;
    // Each attempt is refused at once, as by a server that is down.
    Reconnector reconnector{[this] {
                                ++attempts;
                                // The timer uses reconnector as its context, so Qt drops a pending
                                // failure report if the reconnector is destroyed first.
                                QTimer::singleShot(0, &reconnector, [this] {
                                    reconnector.ConnectionEnded(ConnectionEnd::AttemptFailed);
                                });
                            },
                            [this](const std::string& line) { log.push_back(line); }};
};

TEST_F(ReconnectorTest, OffByDefaultAndForTheOperatorsOwnAttempts) {
    // While disabled, even a lost connection starts no series.
    reconnector.ConnectionEnded(ConnectionEnd::Lost);
    EXPECT_FALSE(reconnector.Waiting());
    reconnector.SetEnabled(true);
    // Once enabled, only Lost starts waiting: a failed manual attempt and an operator's disconnect
    // do not.
    reconnector.ConnectionEnded(ConnectionEnd::AttemptFailed);  // a failed press of the button
    reconnector.ConnectionEnded(ConnectionEnd::OperatorAsked);
    EXPECT_FALSE(reconnector.Waiting());
    EXPECT_TRUE(log.empty());
}

TEST_F(ReconnectorTest, AMinuteOfRefusalInAHundredthOfTheTime) {
    reconnector.SetEnabled(true);
    reconnector.SetTimeScale(0.01);  // 1 s waits 10 ms; the minute is 600 ms
    reconnector.ConnectionEnded(ConnectionEnd::Lost);
    EXPECT_TRUE(reconnector.Waiting());
    // Pumping for 600 ms covers the whole scaled minute.
    PumpFor(600ms);
    EXPECT_LE(attempts, 7);
    EXPECT_GE(attempts, 1);
    // The first wait is announced before any attempt is made.
    EXPECT_EQ(log.front(), "Переподключение через 1 с");
    EXPECT_NE(std::find(log.begin(), log.end(), "Переподключение: попытка 1"), log.end());
    // The check for the 2 s line is guarded because a slow machine may fit only one attempt into
    // the pump.
    if (attempts >= 2) {
        EXPECT_NE(std::find(log.begin(), log.end(), "Переподключение через 2 с"), log.end());
    }
}

TEST_F(ReconnectorTest, OperatorStopsTheSeriesAndAHandshakeStartsItAgain) {
    reconnector.SetEnabled(true);
    reconnector.SetTimeScale(0.01);
    reconnector.ConnectionEnded(ConnectionEnd::Lost);
    ASSERT_TRUE(PumpUntil([&] { return attempts >= 2; }));
    // Stop cancels the pending wait, so the count must stay still during the following pump.
    reconnector.Stop();
    EXPECT_EQ(log.back(), "Переподключение остановлено");
    const int stoppedAt = attempts;
    PumpFor(100ms);
    EXPECT_EQ(attempts, stoppedAt);
    EXPECT_FALSE(reconnector.Waiting());

    // A loss after Stop starts a fresh series.
    reconnector.ConnectionEnded(ConnectionEnd::Lost);
    ASSERT_TRUE(PumpUntil([&] { return attempts > stoppedAt + 1; }));
    // A running connection ends the waiting and resets the doubling, so the next loss announces 1
    // s again rather than a longer wait.
    reconnector.ConnectionRunning();  // an attempt got through
    EXPECT_FALSE(reconnector.Waiting());
    log.clear();
    reconnector.ConnectionEnded(ConnectionEnd::Lost);
    EXPECT_EQ(log, std::vector<std::string>{"Переподключение через 1 с"});
    // Disabling the reconnector also ends any wait.
    reconnector.SetEnabled(false);
    EXPECT_FALSE(reconnector.Waiting());
}

class WindowReconnectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication<QApplication>("reconnect_tests"); }
    void SetUp() override {
        // The directory name joins the process id and the test name, so parallel runs and separate
        // tests keep separate settings. remove_all clears anything left from an earlier run.
        root_ = std::filesystem::temp_directory_path() /
                ("telv-reconnect-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        window_ = std::make_unique<TMainFrame>(std::make_unique<TRegistry>(root_));
        window_->show();
    }
    void TearDown() override {
        // The window is destroyed before its settings directory is deleted.
        window_.reset();
        std::filesystem::remove_all(root_);
    }
    QString Log() {
        // The console is flushed every time before its text is read.
        window_->ConsoleMemo->Flush();
        return window_->ConsoleMemo->Text();
    }
    std::filesystem::path root_;
    std::unique_ptr<TMainFrame> window_;
};

TEST_F(WindowReconnectTest, RowsComeBackFromARestartedSimulatorWithoutAClick) {
    TMainFrame& w = *window_;
    EXPECT_FALSE(w.ReconnectAction->isChecked());  // off by default
    w.ReconnectAction->setChecked(true);
    w.Reconnect().SetTimeScale(0.01);

    auto simulator = std::make_unique<test::RunningSimulator>(test::QuietOptions(30, 2));
    ASSERT_TRUE(simulator->Started()) << simulator->Error();
    // The port is kept so that the restarted simulator listens where the window reconnects.
    const std::uint16_t port = simulator->Port();
    w.PortEdit->setText(QString::number(port));
    w.ConnectDisconectAction->trigger();
    ASSERT_TRUE(PumpUntil([&] { return w.ChanelRows().Count() == 30; }));

    simulator.reset();  // the server goes away
    // Seeing attempt 2 proves that at least one attempt was refused while the server was down.
    ASSERT_TRUE(PumpUntil([&] { return Log().contains("Переподключение: попытка 2"); }));
    EXPECT_EQ(w.Controller().State, Disconnected);

    sim::SimOptions options = test::QuietOptions(45, 2);
    options.listenPort = port;
    simulator = std::make_unique<test::RunningSimulator>(options);
    ASSERT_TRUE(simulator->Started()) << simulator->Error();
    // Reaching 45 rows, not the old 30, shows that the data came from the new simulator.
    ASSERT_TRUE(PumpUntil([&] { return w.ChanelRows().Count() == 45; }));
    EXPECT_EQ(w.Controller().State, Running);
    EXPECT_FALSE(w.Reconnect().Waiting());
    EXPECT_EQ(w.Reconnect().Attempts(), 0);  // the next loss starts at 1 s again
    EXPECT_TRUE(Log().contains("Соединение установлено"));
}

TEST_F(WindowReconnectTest, TheOperatorsDisconnectAndEditsStopIt) {
    TMainFrame& w = *window_;
    w.ReconnectAction->setChecked(true);
    w.Reconnect().SetTimeScale(0.01);
    auto simulator = std::make_unique<test::RunningSimulator>(test::QuietOptions(5, 1));
    ASSERT_TRUE(simulator->Started()) << simulator->Error();
    w.PortEdit->setText(QString::number(simulator->Port()));
    w.ConnectDisconectAction->trigger();
    ASSERT_TRUE(PumpUntil([&] { return w.Controller().State == Running; }));

    // While running, the same action disconnects, and the operator's own disconnect must not start
    // a series.
    w.ConnectDisconectAction->trigger();  // "Отключить"
    PumpFor(100ms);
    EXPECT_FALSE(w.Reconnect().Waiting());
    EXPECT_FALSE(Log().contains("Переподключение"));

    w.ConnectDisconectAction->trigger();
    ASSERT_TRUE(PumpUntil([&] { return w.Controller().State == Running; }));
    simulator.reset();
    ASSERT_TRUE(PumpUntil([&] { return Log().contains("Переподключение: попытка 1"); }));
    // Editing the port stops a series already under way.
    QTest::keyClick(w.PortEdit, Qt::Key_5);  // the operator types a new port
    EXPECT_FALSE(w.Reconnect().Waiting());
    EXPECT_TRUE(Log().trimmed().endsWith("Переподключение остановлено"));
    // Only log text written after this length is checked, so earlier attempt lines don't count.
    const qsizetype stopped = Log().size();
    PumpFor(200ms);
    // No attempt after the edit; only the outcome of the attempt already under way may follow.
    const QString after = Log().mid(stopped);
    EXPECT_FALSE(after.contains("Переподключение")) << after.toStdString();
}

TEST_F(WindowReconnectTest, TheOptionIsKeptBesideTheOthers) {
    window_->ReconnectAction->setChecked(true);
    // Settings are written by FlushSettings here, so the registry read below sees the new value.
    window_->FlushSettings();  // settings are written off the event loop
    TRegistry stored(root_);
    // The fallback passed to ReadOptionFlag is the opposite of the expected value, so a missing
    // entry fails the check.
    EXPECT_TRUE(ReadOptionFlag(stored, setting::Reconnect, false));
    // A new window over the same directory must restore both the checked action and the
    // reconnector's enabled state.
    window_ = std::make_unique<TMainFrame>(std::make_unique<TRegistry>(root_));
    EXPECT_TRUE(window_->ReconnectAction->isChecked());
    EXPECT_TRUE(window_->Reconnect().Enabled());
    window_->ReconnectAction->setChecked(false);
    window_->FlushSettings();
    TRegistry storedAgain(root_);
    EXPECT_FALSE(ReadOptionFlag(storedAgain, setting::Reconnect, true));
}

}  // namespace
}  // namespace telv
