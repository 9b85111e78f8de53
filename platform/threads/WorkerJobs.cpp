#include "WorkerJobs.h"

#include <sys/resource.h>
#include <unistd.h>

#include <utility>

namespace telv {

WorkerJobs::WorkerJobs() : wake_([this] { TakeDone(true); }), thread_([this] { Loop(); }) {}

WorkerJobs::~WorkerJobs() {
    Finish();
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WorkerJobs::Loop() {
    // The work yields the CPU to the owner's thread, which keeps the window answering: on a
    // machine with few cores the two are often ready at once. (A failure leaves it as it is.)
    static_cast<void>(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness));
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || task_; });
        if (stop_) return;
        Work task = std::move(task_);
        task_ = nullptr;
        lock.unlock();
        task();
        task = nullptr;  // what it holds goes before the owner hears of it
        lock.lock();
        taskDone_ = true;
        changed_.notify_all();
        wake_.Signal();
    }
}

void WorkerJobs::Run(Work work, Apply apply) {
    waiting_.push_back(Job{std::move(work), std::move(apply)});
    StartNext();
}

void WorkerJobs::StartNext() {
    if (running_ || waiting_.empty()) return;
    running_ = std::move(waiting_.front());
    waiting_.pop_front();
    {
        std::lock_guard lock(mutex_);
        task_ = std::move(running_->work);
    }
    changed_.notify_all();
}

void WorkerJobs::TakeDone(bool late) {
    {
        std::lock_guard lock(mutex_);
        if (!taskDone_) return;
        taskDone_ = false;
    }
    Job job = std::move(*running_);
    running_.reset();
    job.apply(late);
    StartNext();
}

void WorkerJobs::Finish() {
    while (Busy()) {
        if (running_) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return taskDone_; });
            }
            TakeDone(false);
        } else {
            // The thread is idle: the work runs here rather than waiting for it to wake.
            Job job = std::move(waiting_.front());
            waiting_.pop_front();
            job.work();
            job.apply(false);
        }
    }
}

}  // namespace telv
