// The threads a run works on: tasks handed over in order, each run once by
// one of the workers, and waited for in the order they were handed over, so
// that whatever the caller does with their results it does in one order
// for every number of threads. Small tasks go to the workers together, a
// batch at a time, so that a folder of many small files costs few hand-
// overs. With one thread none is started: a task runs on the caller's
// thread when it is waited for (the page's build has no threads).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kalderex::pack {

class Workers {
public:
    // The task gets the number of the worker that runs it, below Count():
    // the index of whatever that worker keeps for its tasks.
    using Task = std::function<void(unsigned worker)>;

    // Tasks of less work than this (in bytes read, decoded or encoded) wait
    // for others to make a batch of this much.
    static constexpr std::size_t BatchWork = 256 * 1024;

    // Starts threads workers (fewer when the host will not start more; none
    // for one).
    explicit Workers(unsigned threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    unsigned Count() const { return count_; }

    // Hands a task over, of the work given (a task of BatchWork or more
    // goes alone).
    void Submit(Task task, std::size_t work = BatchWork);
    // The tasks handed over and not yet waited for.
    std::size_t Pending() const { return pending_; }
    // Waits for the oldest task not yet waited for (there must be one).
    void WaitNext();
    // Waits for every task handed over.
    void WaitAll() {
        while (pending_ > 0) WaitNext();
    }

private:
    // Tasks that one worker runs one after the other.
    struct Batch {
        std::vector<Task> Tasks;
        std::size_t Work = 0;
        bool Closed = false;  // a worker may take it
        bool Done = false;
    };
    void Work(unsigned worker);
    void Close(Batch& batch);

    unsigned count_ = 1;
    std::size_t pending_ = 0;
    std::size_t leftInFront_ = 0;  // tasks of the front batch not yet waited for
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;  // a batch to take, or the end
    std::condition_variable done_;  // a batch has run
    std::deque<Batch> batches_;     // the batches not yet waited for, oldest first
    std::size_t nextToTake_ = 0;    // in batches_
    unsigned idle_ = 0;             // workers waiting for a batch
    bool waiting_ = false;          // the caller waits for one
    bool ending_ = false;
};

}  // namespace kalderex::pack
