// A JobRunner with a thread of its own for the work; applies run on the thread that made it, from
// its event loop.
#pragma once

#include "JobRunner.h"
#include "WakeUp.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace telv {

class WorkerJobs : public JobRunner {
public:
    // The thread's niceness: its work runs when the owner's thread leaves it the CPU.
    static constexpr int kNiceness = 10;

    WorkerJobs();
    // Finishes the jobs given (their applies run), then ends the thread.
    ~WorkerJobs() override;
    WorkerJobs(const WorkerJobs&) = delete;
    WorkerJobs& operator=(const WorkerJobs&) = delete;

    void Run(Work work, Apply apply) override;
    void Finish() override;
    bool Busy() const override { return running_.has_value() || !waiting_.empty(); }

private:
    struct Job {
        Work work;
        Apply apply;
    };

    void Loop();
    // The owner's thread: hands the next job's work to the thread when none is under way.
    void StartNext();
    // The owner's thread: applies the job whose work is done, when it is.
    void TakeDone(bool late);

    std::deque<Job> waiting_;     // not started yet
    std::optional<Job> running_;  // its work has been handed to the thread
    std::mutex mutex_;
    std::condition_variable changed_;
    Work task_;              // under mutex_: the work the thread is to run
    bool taskDone_ = false;  // under mutex_: it has run
    bool stop_ = false;      // under mutex_
    WakeUp wake_;
    std::thread thread_;
};

}  // namespace telv
