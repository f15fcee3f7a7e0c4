// Module state kept once per thread: module General's database connection,
// the message sources of the clock, a thread's message box handler and its
// environment overrides. All of one thread's values live in one store that
// the module owns, so they are released together and by the module's own
// code: when the thread ends, and in Tallyleaf.dll also when the DLL is
// about to be unloaded (component/windows/server.cpp). Values left to the
// compiler's thread_local would be released by run-time hooks at thread exit,
// which no longer exist once the DLL is gone.
#pragma once

#include <cstddef>
#include <memory>

namespace tallyleaf::platform {

namespace thread_state_detail {
std::size_t NewSlot();
// The calling thread's value in `slot`, or null when it has none yet.
void* Find(std::size_t slot);
// Keeps `value` as the calling thread's value in `slot`; answers it.
void* Keep(std::size_t slot, std::shared_ptr<void> value);
}  // namespace thread_state_detail

// One value of type T for each thread, made (value-initialised) on the
// thread's first Get. A PerThread object lives at namespace or function
// scope for the life of the module.
template <typename T>
class PerThread {
public:
    PerThread() : slot_(thread_state_detail::NewSlot()) {}
    PerThread(const PerThread&) = delete;
    PerThread& operator=(const PerThread&) = delete;

    T& Get() const {
        if (void* value = thread_state_detail::Find(slot_)) return *static_cast<T*>(value);
        return *static_cast<T*>(thread_state_detail::Keep(slot_, std::make_shared<T>()));
    }

private:
    std::size_t slot_;
};

// Releases the calling thread's values, the latest made first. A value that
// a release makes again (a destructor that reads the state) is released too;
// the next Get makes a fresh one.
void ReleaseThreadState();

}  // namespace tallyleaf::platform
