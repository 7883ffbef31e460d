// work_pool.h: a fixed set of worker threads for jobs that need no handler
// object (encoding and writing image files), with a bounded backlog.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tgaseq {

class WorkPool {
public:
    // threads 0: one per processor. At most backlog jobs wait; Submit blocks beyond that.
    explicit WorkPool(unsigned threads = 0, std::size_t backlog = 0);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Queues a job; throws the first job's failure once one has failed.
    void Submit(std::function<void()> job);
    // Waits for every queued job, then throws the first failure if there was one.
    void Finish();
    // Jobs finished without failing.
    long Done() const;

private:
    void Work();

    mutable std::mutex mutex_;
    std::condition_variable ready_, room_, idle_;
    std::deque<std::function<void()>> jobs_;
    std::size_t backlog_;
    std::size_t running_ = 0;
    long done_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace tgaseq
