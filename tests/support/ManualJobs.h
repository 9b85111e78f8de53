// A JobRunner that holds every job until the test runs it, as if a thread had prepared it and the
// event loop applied it later.
#pragma once

#include "JobRunner.h"

#include <deque>
#include <utility>

namespace telv::test {

class ManualJobs : public JobRunner {
public:
    void Run(Work work, Apply apply) override { jobs_.push_back({std::move(work), std::move(apply), false}); }
    void Finish() override {
        while (!jobs_.empty()) RunNext(false);
    }
    bool Busy() const override { return !jobs_.empty(); }

    std::size_t Waiting() const { return jobs_.size(); }
    // Runs the oldest job's work alone; its apply waits for RunNext.
    void PrepareNext() {
        if (jobs_.empty() || jobs_.front().prepared) return;
        jobs_.front().work();
        jobs_.front().prepared = true;
    }
    // Runs the oldest job: its work (unless done), then its apply, late as from the event loop.
    // False if none.
    bool RunNext(bool late = true) {
        if (jobs_.empty()) return false;
        PrepareNext();
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        job.apply(late);
        return true;
    }
    int RunAll() {
        int ran = 0;
        while (RunNext()) ++ran;
        return ran;
    }

private:
    struct Job {
        Work work;
        Apply apply;
        bool prepared = false;
    };
    std::deque<Job> jobs_;
};

}  // namespace telv::test
