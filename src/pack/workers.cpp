#include "pack/workers.h"

#include <system_error>
#include <utility>

namespace kalderex::pack {

Workers::Workers(unsigned threads) {
    if (threads <= 1) return;
    for (unsigned i = 0; i < threads; ++i) {
        // A host that cannot start another thread (a limit reached) gets
        // the work done by those running; one that starts none, inline.
        try {
            threads_.emplace_back([this, i] { Work(i); });
        } catch (const std::system_error&) {
            break;
        }
    }
    count_ = threads_.empty() ? 1 : static_cast<unsigned>(threads_.size());
}

Workers::~Workers() {
    WaitAll();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void Workers::Submit(Task task) {
    ++pending_;
    if (threads_.empty()) {
        slots_.push_back({std::move(task), false});
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_.push_back({std::move(task), false});
    }
    work_.notify_one();
}

void Workers::WaitNext() {
    --pending_;
    if (threads_.empty()) {
        Task task = std::move(slots_.front().Run);
        slots_.pop_front();
        task(0);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return slots_.front().Done; });
    slots_.pop_front();
    --nextToTake_;
}

void Workers::Work(unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return ending_ || nextToTake_ < slots_.size(); });
        if (nextToTake_ >= slots_.size()) return;
        // Slots stay where they are until the caller has waited for them,
        // and only the front one goes: a reference to this one holds.
        Slot& slot = slots_[nextToTake_++];
        Task task = std::move(slot.Run);
        lock.unlock();
        task(worker);
        task = nullptr;
        lock.lock();
        slot.Done = true;
        done_.notify_all();
    }
}

}  // namespace kalderex::pack
