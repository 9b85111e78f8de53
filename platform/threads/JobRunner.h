// Runs heavy work away from the thread that owns some state, and brings each result back to that
// thread to be put in place. Jobs run one at a time, in the order given, and the work of a job
// starts only after the job before it has been applied: so the owner's state changes only while
// no work runs, and work may read that state while the owner's thread reads it too.
#pragma once

#include <functional>

namespace telv {

class JobRunner {
public:
    // Work must not throw: it catches what it can and leaves its apply to report it.
    using Work = std::function<void()>;
    // late: the apply runs from the owner's event loop after Run or Finish returned, rather than
    // within Finish or at once.
    using Apply = std::function<void(bool late)>;

    virtual ~JobRunner() = default;
    virtual void Run(Work work, Apply apply) = 0;
    // Runs every job given so far to its end, applies included, before it returns (and the jobs
    // those applies give).
    virtual void Finish() = 0;
    // A job given has not been applied yet.
    virtual bool Busy() const = 0;
};

// Runs each job at once on the calling thread: the work, then the apply.
class InlineJobs : public JobRunner {
public:
    void Run(Work work, Apply apply) override {
        work();
        apply(false);
    }
    void Finish() override {}
    bool Busy() const override { return false; }
};

}  // namespace telv
