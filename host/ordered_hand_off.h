// Items made out of order by many threads (a batch's workers finish their
// tenants in any order) and taken in order, 0, 1, 2, ..., by one thread.
// What waits to be taken is bounded: an item may only be started once it
// lies within `window` of the next one to be taken, so a slow item holds
// the others back instead of letting finished ones pile up, and memory
// stays flat however many items there are. A maker whose index came before
// any later one is never kept waiting, so the lowest unfinished item can
// always be made and the hand-off never deadlocks.
//
// The run into one PDF (host/batch_document.h) and the printer's jobs in
// turn (host/ordered_submission.h) both take their reports through it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace tallyleaf::host {

template <typename Item>
class OrderedHandOff {
public:
    explicit OrderedHandOff(std::size_t window) : window_(window > 0 ? window : 1) {}

    // Waits until item `index` may be made. False once the taker gave up
    // (Abandon): the item is then not to be made, nor put.
    bool WaitForRoom(std::size_t index) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return abandoned_ || index < next_ + window_; });
        return !abandoned_;
    }

    // Waits as WaitForRoom does, asking `stopped` at least every tenth of a
    // second: false, without waiting any longer, once it says the run is
    // stopping (the item is then not made).
    bool WaitForRoom(std::size_t index, const std::function<bool()>& stopped) {
        std::unique_lock lock(mutex_);
        while (!abandoned_ && index >= next_ + window_) {
            if (stopped()) return false;
            room_.wait_for(lock, std::chrono::milliseconds(100));
        }
        return !abandoned_;
    }

    // Whether item `index` may be made now, without waiting (false also
    // once the taker gave up).
    bool HasRoom(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return !abandoned_ && index < next_ + window_;
    }

    // Hands over item `index`, each index once; nullopt when it has nothing
    // to give (its turn passes). Dropped after Abandon.
    void Put(std::size_t index, std::optional<Item> item) {
        {
            std::lock_guard lock(mutex_);
            if (abandoned_ || index < next_) return;
            waiting_.insert_or_assign(index, std::move(item));
        }
        arrived_.notify_all();
    }

    // What the taking does, once closed, at an item that was never put:
    // end there (what comes after it is not taken), or let its turn pass
    // and go on with the items put after it.
    enum class Missing { End, PassOver };

    // No more items will be put: those not put by now never will be.
    void Close(Missing missing = Missing::End) {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            passOver_ = missing == Missing::PassOver;
        }
        arrived_.notify_all();
    }

    // The taker takes no more: makers stop waiting, and what they put is
    // dropped.
    void Abandon() {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
            waiting_.clear();
        }
        room_.notify_all();
        arrived_.notify_all();
    }

    struct Taken {
        std::size_t index = 0;
        std::optional<Item> item;  // nullopt: that index had nothing
    };

    // On the taking thread: the next item in order, waiting for it; nullopt
    // once it will never come (closed before it was put, or abandoned). An
    // item closed over with Missing::PassOver comes as nothing while items
    // put after it wait.
    std::optional<Taken> TakeNext() {
        std::optional<Taken> taken;
        {
            std::unique_lock lock(mutex_);
            arrived_.wait(lock, [&] { return abandoned_ || closed_ || waiting_.count(next_) > 0; });
            const auto found = waiting_.find(next_);
            if (abandoned_) return std::nullopt;
            if (found != waiting_.end()) {
                taken = Taken{next_, std::move(found->second)};
                waiting_.erase(found);
            } else if (passOver_ && !waiting_.empty()) {
                taken = Taken{next_, std::nullopt};
            } else {
                return std::nullopt;
            }
            ++next_;
        }
        room_.notify_all();
        return taken;
    }

    // Whether the taker gave up.
    bool Abandoned() const {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }

    // How many items were taken.
    std::size_t TakenCount() const {
        std::lock_guard lock(mutex_);
        return next_;
    }

private:
    const std::size_t window_;
    mutable std::mutex mutex_;
    std::condition_variable room_, arrived_;
    std::map<std::size_t, std::optional<Item>> waiting_;
    std::size_t next_ = 0;  // the next index to be taken
    bool closed_ = false;
    bool passOver_ = false;  // once closed: see Missing
    bool abandoned_ = false;
};

}  // namespace tallyleaf::host
