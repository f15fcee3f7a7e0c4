// Environment variables as one thread sees them. The process environment is
// shared by every thread and cannot be changed safely while others run
// (setenv may move the table a concurrent getenv is reading), so a thread
// that needs other values for a few variables overrides them for itself
// while a scope lasts. A batch worker uses this to give each report its own
// output; code that reads such a variable asks EnvironmentVariable instead
// of getenv, and so sees the override of its thread or else the process's
// value.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tallyleaf::platform {

// The variable as the calling thread sees it: its override if it has one
// (nullopt when the override unsets it), otherwise the process environment.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// Overrides variables for the current thread while it lives, then restores
// what the thread saw before. A value of nullopt makes the variable unset.
// Scopes nest; each one must end on the thread that made it.
class ScopedThreadEnvironment {
public:
    using Overrides = std::map<std::string, std::optional<std::string>>;

    explicit ScopedThreadEnvironment(const Overrides& overrides);
    ~ScopedThreadEnvironment();
    ScopedThreadEnvironment(const ScopedThreadEnvironment&) = delete;
    ScopedThreadEnvironment& operator=(const ScopedThreadEnvironment&) = delete;

private:
    // The thread's earlier override of each name, or none when it had none.
    std::map<std::string, std::optional<std::optional<std::string>>> previous_;
};

}  // namespace tallyleaf::platform
