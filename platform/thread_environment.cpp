// Per-thread overrides of environment variables over the process's own.
#include "platform/thread_environment.h"

#include <cstdlib>

#include "platform/thread_state.h"

namespace tallyleaf::platform {
namespace {

// The current thread's overrides: name -> value (nullopt: unset).
ScopedThreadEnvironment::Overrides& ThreadOverrides() {
    static const PerThread<ScopedThreadEnvironment::Overrides> overrides;
    return overrides.Get();
}

}  // namespace

std::optional<std::string> EnvironmentVariable(const std::string& name) {
    const auto& overrides = ThreadOverrides();
    if (auto it = overrides.find(name); it != overrides.end()) return it->second;
    // Nothing in this process calls setenv once threads run, so getenv may
    // be read from any thread.
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

ScopedThreadEnvironment::ScopedThreadEnvironment(const Overrides& values) {
    auto& overrides = ThreadOverrides();
    for (const auto& [name, value] : values) {
        auto it = overrides.find(name);
        previous_.emplace(name, it == overrides.end()
                                    ? std::nullopt
                                    : std::optional<std::optional<std::string>>(it->second));
        overrides[name] = value;
    }
}

ScopedThreadEnvironment::~ScopedThreadEnvironment() {
    auto& overrides = ThreadOverrides();
    for (const auto& [name, earlier] : previous_) {
        if (earlier)
            overrides[name] = *earlier;
        else
            overrides.erase(name);
    }
}

}  // namespace tallyleaf::platform
