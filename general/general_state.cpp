// The per-thread instance of module General's state.
#include "general/general_state.h"

#include "platform/thread_state.h"

namespace tallyleaf::general {

GeneralState& General() {
    static const platform::PerThread<GeneralState> state;
    return state.Get();
}

}  // namespace tallyleaf::general
