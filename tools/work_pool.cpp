// work_pool.cpp: the worker threads and their queue.
#include "work_pool.h"

#include <algorithm>

namespace tgaseq {

// Jobs pass from Submit through one mutex-guarded queue to threads looping in Work, which run them
// unlocked. The first exception is kept, drops the jobs still waiting, and is rethrown by later
// Submit and Finish calls. Finish leaves the threads running; the destructor ends them.
WorkPool::WorkPool(unsigned threads, std::size_t backlog) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // With 4 threads and backlog 0, 8 jobs may wait besides the 4 running.
    backlog_ = backlog != 0 ? backlog : 2 * std::size_t(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkPool::Submit(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return jobs_.size() < backlog_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    jobs_.push_back(std::move(job));
    lock.unlock();
    ready_.notify_one();
}

void WorkPool::Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough, since a popped job may still be running.
    idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
    if (failure_) std::rethrow_exception(failure_);
}

long WorkPool::Done() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

void WorkPool::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Empty here means stopping_ is set, so queued jobs are drained before a thread exits.
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        room_.notify_one();
        lock.unlock();
        std::exception_ptr failed;
        try {
            job();
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        --running_;
        if (failed && !failure_) {
            failure_ = failed;
            jobs_.clear();  // later frames are not written once one failed
            // Wakes every blocked Submit, as each must now throw.
            room_.notify_all();
        }
        if (!failed) ++done_;
        if (jobs_.empty() && running_ == 0) idle_.notify_all();
    }
}

}  // namespace tgaseq
