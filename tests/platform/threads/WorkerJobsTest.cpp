// Work on a thread of its own, applied on the owner's thread in the order given, one job after
// another.
#include "WorkerJobs.h"

#include "TestApplication.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace telv {
namespace {

using test::PumpUntil;

class WorkerJobsTest : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureApplication("platform_threads_tests"); }
};

// Each job's work runs on the worker and sees the applies of the jobs before it; the applies run
// here, late, in the order given.
TEST_F(WorkerJobsTest, WorkRunsAwayAndAppliesComeBackInOrder) {
    WorkerJobs jobs;
    const std::thread::id own = std::this_thread::get_id();
    std::vector<std::string> log;  // written by applies only
    int applied = 0;               // read by the work of later jobs
    std::vector<int> seenByWork(5, -1);
    bool workAway = true;
    bool allLate = true;
    for (int i = 0; i < 5; ++i) {
        jobs.Run(
            [&, i] {
                workAway = workAway && std::this_thread::get_id() != own;
                seenByWork[static_cast<std::size_t>(i)] = applied;
            },
            [&, i](bool late) {
                allLate = allLate && late;
                log.push_back("apply " + std::to_string(i));
                ++applied;
            });
    }
    EXPECT_TRUE(jobs.Busy());
    ASSERT_TRUE(PumpUntil([&] { return !jobs.Busy(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"apply 0", "apply 1", "apply 2", "apply 3", "apply 4"}));
    EXPECT_EQ(seenByWork, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(workAway);
    EXPECT_TRUE(allLate);
}

// Finish runs every job given to its end before it returns, the jobs their applies give too, and
// says they are not late; nothing is applied again from the event loop afterwards.
TEST_F(WorkerJobsTest, FinishEndsEveryJobAtOnce) {
    WorkerJobs jobs;
    std::vector<std::string> log;
    std::atomic<bool> slowStarted = false;
    jobs.Run(
        [&] {
            slowStarted = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        },
        [&](bool late) {
            log.push_back(late ? "slow late" : "slow");
            jobs.Run([] {}, [&](bool l) { log.push_back(l ? "follow-up late" : "follow-up"); });
        });
    jobs.Run([] {}, [&](bool late) { log.push_back(late ? "second late" : "second"); });
    while (!slowStarted) std::this_thread::yield();
    jobs.Finish();
    EXPECT_FALSE(jobs.Busy());
    EXPECT_EQ(log, (std::vector<std::string>{"slow", "second", "follow-up"}));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(log.size(), 3u);
}

// The runner's end finishes what it was given.
TEST_F(WorkerJobsTest, DestructionAppliesWhatWasGiven) {
    int applied = 0;
    {
        WorkerJobs jobs;
        for (int i = 0; i < 3; ++i) jobs.Run([] {}, [&](bool) { ++applied; });
    }
    EXPECT_EQ(applied, 3);
}

}  // namespace
}  // namespace telv
