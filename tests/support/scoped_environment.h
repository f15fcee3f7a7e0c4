// Environment variables set (or unset) for a test while a scope lasts, then
// restored. The process's own environment: the engine reads its settings
// from there (printwell/output_settings.cpp), and a test's threads are its
// own, so nothing else reads it meanwhile.
#pragma once

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace tallyleaf::testing {

class ScopedEnvironment {
public:
    // A value of nullopt unsets the variable.
    using Values = std::map<std::string, std::optional<std::string>>;

    explicit ScopedEnvironment(const Values& values) {
        for (const auto& [name, value] : values) {
            const char* old = ::getenv(name.c_str());
            previous_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            Set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : previous_) Set(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void Set(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    Values previous_;
};

}  // namespace tallyleaf::testing
