// Each thread's store of PerThread values in a thread_local holder: the
// run time releases it when the thread ends. libtallyleaf.so stays loaded
// for the life of the process, so nothing else has to.
#include "platform/thread_state.h"

#include "platform/thread_values.h"

namespace tallyleaf::platform {
namespace {

thread_local std::unique_ptr<ThreadValues> store;

}  // namespace

namespace thread_state_detail {

void* Find(std::size_t slot) { return store ? store->Find(slot) : nullptr; }

void* Keep(std::size_t slot, std::shared_ptr<void> value) {
    if (!store) store = std::make_unique<ThreadValues>();
    return store->Keep(slot, std::move(value));
}

}  // namespace thread_state_detail

void ReleaseThreadState() {
    if (store) store->Clear();
}

}  // namespace tallyleaf::platform
