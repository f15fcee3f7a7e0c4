// What the DLL's entry point adds to platform/thread_state.h: the release of
// every thread's values when the DLL is unloaded.
#pragma once

namespace tallyleaf::platform {

// Releases the values of every thread, the calling thread's first. Only for
// a module that is going away: no other thread may be running its code.
void ReleaseEveryThreadState();

}  // namespace tallyleaf::platform
