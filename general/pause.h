// Pause: waits while letting pending window messages run, so the report
// engine's preview keeps taking input (its print button among it).
#pragma once

namespace tallyleaf::general {

// Returns once more than `seconds` have passed on the monotonic clock.
void Pause(double seconds);

}  // namespace tallyleaf::general
