// The threads a run works on: tasks handed over in order, each run once by
// one of the workers, and waited for in the order they were handed over, so
// that whatever the caller does with their results it does in one order
// for every number of threads. With one thread none is started: a task runs
// on the caller's thread when it is waited for (the page's build has no
// threads).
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

    // Starts threads workers (fewer when the host will not start more; none
    // for one).
    explicit Workers(unsigned threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    unsigned Count() const { return count_; }

    void Submit(Task task);
    // The tasks handed over and not yet waited for.
    std::size_t Pending() const { return pending_; }
    // Waits for the oldest task not yet waited for (there must be one).
    void WaitNext();
    // Waits for every task handed over.
    void WaitAll() {
        while (pending_ > 0) WaitNext();
    }

private:
    struct Slot {
        Task Run;
        bool Done = false;
    };
    void Work(unsigned worker);

    unsigned count_ = 1;
    std::size_t pending_ = 0;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;  // a task to take, or the end
    std::condition_variable done_;  // a task has run
    std::deque<Slot> slots_;        // the tasks not yet waited for, oldest first
    std::size_t nextToTake_ = 0;    // in slots_
    bool ending_ = false;
};

}  // namespace kalderex::pack
