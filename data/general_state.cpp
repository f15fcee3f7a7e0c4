// The per-thread instance of module General's state.
#include "data/general_state.h"

namespace tallyleaf::data {

GeneralState& General() {
    thread_local GeneralState state;
    return state;
}

}  // namespace tallyleaf::data
