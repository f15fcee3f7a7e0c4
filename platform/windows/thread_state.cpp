// Each thread's store of PerThread values behind a TLS index of the module,
// with a list of every thread's store, so that the DLL's entry point can
// release one thread's values when it ends (DLL_THREAD_DETACH) and every
// thread's when the DLL is unloaded. No compiler thread_local is involved:
// mingw-w64 would release those through run-time hooks at thread exit that
// go away with the DLL.
#include "platform/thread_state.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "platform/thread_values.h"
#include "platform/windows/thread_state_windows.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {
namespace {

class Stores {
public:
    Stores() : index_(TlsAlloc()) {}
    ~Stores() {
        // An unloaded DLL released every value in ReleaseAll: the empty
        // stores go. At process exit the other threads are gone, and so may
        // be the DLLs their values use: those are left to the process's end.
        if (!releasedAll_)
            for (auto& store : stores_) (void)store.release();
        if (index_ != TLS_OUT_OF_INDEXES) TlsFree(index_);
    }
    Stores(const Stores&) = delete;
    Stores& operator=(const Stores&) = delete;

    ThreadValues* Current() const {
        return index_ == TLS_OUT_OF_INDEXES ? nullptr : static_cast<ThreadValues*>(TlsGetValue(index_));
    }

    ThreadValues& CurrentOrNew() {
        if (ThreadValues* current = Current()) return *current;
        if (index_ == TLS_OUT_OF_INDEXES) throw std::bad_alloc();
        auto store = std::make_unique<ThreadValues>();
        ThreadValues& made = *store;
        {
            std::lock_guard lock(mutex_);
            stores_.push_back(std::move(store));
        }
        TlsSetValue(index_, &made);
        return made;
    }

    // Releases the calling thread's values, then forgets its store.
    void ReleaseCurrent() {
        ThreadValues* current = Current();
        if (!current) return;
        current->Clear();
        TlsSetValue(index_, nullptr);
        std::unique_ptr<ThreadValues> gone;
        {
            std::lock_guard lock(mutex_);
            auto found = std::find_if(stores_.begin(), stores_.end(),
                                      [&](const auto& store) { return store.get() == current; });
            if (found != stores_.end()) {
                gone = std::move(*found);
                stores_.erase(found);
            }
        }
    }

    // Releases the values of every store. The stores themselves stay until
    // the module goes: other threads' TLS slots still point at them. The
    // loader calls this and ReleaseCurrent under its lock, one at a time.
    void ReleaseAll() {
        ReleaseCurrent();
        std::vector<ThreadValues*> others;
        {
            std::lock_guard lock(mutex_);
            for (const auto& store : stores_) others.push_back(store.get());
        }
        for (ThreadValues* store : others) store->Clear();
        releasedAll_ = true;
    }

private:
    DWORD index_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<ThreadValues>> stores_;
    bool releasedAll_ = false;
};

Stores& AllStores() {
    static Stores stores;
    return stores;
}

}  // namespace

namespace thread_state_detail {

void* Find(std::size_t slot) {
    ThreadValues* current = AllStores().Current();
    return current ? current->Find(slot) : nullptr;
}

void* Keep(std::size_t slot, std::shared_ptr<void> value) {
    return AllStores().CurrentOrNew().Keep(slot, std::move(value));
}

}  // namespace thread_state_detail

void ReleaseThreadState() { AllStores().ReleaseCurrent(); }

void ReleaseEveryThreadState() { AllStores().ReleaseAll(); }

}  // namespace tallyleaf::platform
