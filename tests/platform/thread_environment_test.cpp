// Per-thread environment overrides: seen by their thread only, nested and
// restored, able to unset a variable, and the process value otherwise.
#include "platform/thread_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace tallyleaf::platform {
namespace {

// One variable is taken through the process environment and two nested scopes, and its value is
// read after each step. The blocks end the scopes in the reverse order of their creation, so each
// one uncovers the value beneath it.
constexpr const char* kName = "TALLYLEAF_THREAD_ENVIRONMENT_TEST";

TEST(ThreadEnvironment, OverridesForItsThreadOnlyAndRestores) {
    ::setenv(kName, "process", 1);
    EXPECT_EQ(EnvironmentVariable(kName), "process");
    {
        ScopedThreadEnvironment outer(ScopedThreadEnvironment::Overrides{{kName, "outer"}});
        EXPECT_EQ(EnvironmentVariable(kName), "outer");
        std::optional<std::string> seenElsewhere;
        // The join comes before the check, so the other thread has read the variable while the
        // outer override is still in force.
        std::thread([&] { seenElsewhere = EnvironmentVariable(kName); }).join();
        EXPECT_EQ(seenElsewhere, "process");
        {
            ScopedThreadEnvironment inner(ScopedThreadEnvironment::Overrides{{kName, std::nullopt}});
            EXPECT_EQ(EnvironmentVariable(kName), std::nullopt);
        }
        EXPECT_EQ(EnvironmentVariable(kName), "outer");
    }
    EXPECT_EQ(EnvironmentVariable(kName), "process");
    ::unsetenv(kName);
    EXPECT_EQ(EnvironmentVariable(kName), std::nullopt);
    // An override with "" is a value, not the absence that std::nullopt stands for.
    ScopedThreadEnvironment set(ScopedThreadEnvironment::Overrides{{kName, ""}});
    EXPECT_EQ(EnvironmentVariable(kName), "");
}

}  // namespace
}  // namespace tallyleaf::platform
