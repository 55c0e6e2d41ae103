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

// With the lock held: the batch may be taken now.
void Workers::Close(Batch& batch) {
    batch.Closed = true;
    if (idle_ > 0) work_.notify_one();
}

void Workers::Submit(Task task, std::size_t work) {
    ++pending_;
    std::lock_guard<std::mutex> lock(mutex_);
    // A large task goes alone: the small ones before it go without it, so
    // that no worker holds both while the others wait for work.
    if (work >= BatchWork && !batches_.empty() && !batches_.back().Closed) Close(batches_.back());
    if (batches_.empty() || batches_.back().Closed) batches_.emplace_back();
    Batch& batch = batches_.back();
    batch.Tasks.push_back(std::move(task));
    batch.Work += work;
    if (batch.Work >= BatchWork || threads_.empty()) Close(batch);
}

void Workers::WaitNext() {
    --pending_;
    if (leftInFront_ == 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        Batch& front = batches_.front();
        if (!front.Closed) Close(front);
        if (threads_.empty()) {
            // No workers: the caller's thread runs the batch.
            for (Task& task : front.Tasks) task(0);
            front.Done = true;
        }
        waiting_ = true;
        done_.wait(lock, [&front] { return front.Done; });
        waiting_ = false;
        leftInFront_ = front.Tasks.size();
    }
    if (--leftInFront_ > 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    batches_.pop_front();
    if (!threads_.empty()) --nextToTake_;
}

void Workers::Work(unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        work_.wait(lock, [this] {
            return ending_ || (nextToTake_ < batches_.size() && batches_[nextToTake_].Closed);
        });
        --idle_;
        if (nextToTake_ >= batches_.size() || !batches_[nextToTake_].Closed) return;
        // Batches stay where they are until the caller has waited for them,
        // and only the front one goes: a reference to this one holds.
        Batch& batch = batches_[nextToTake_++];
        // Another may be waiting to be taken.
        if (idle_ > 0 && nextToTake_ < batches_.size() && batches_[nextToTake_].Closed)
            work_.notify_one();
        lock.unlock();
        for (Task& task : batch.Tasks) task(worker);
        lock.lock();
        batch.Done = true;
        if (waiting_) done_.notify_one();
    }
}

}  // namespace kalderex::pack
