// tallyleaf register / unregister, run as a user would run them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/registry.h"
#include "platform/temp_registry.h"

namespace tallyleaf::host {
namespace {

// Runs the built tallyleaf command as a child process and checks its exit code, its printed text
// and the registry it leaves behind. A TempRegistry comes first in each test; the child inherits
// this process's environment, so the command and the lookups made here work on the same registry.
// Failures are provoked at three stages: loading the library, finding its entry point and writing
// the registry.
const std::string kBin = TALLYLEAF_BINARY_DIR;
const std::string kServer = kBin + "/libtallyleaf-test-server.so";

struct Outcome {
    int exitCode;
    std::string output;  // standard output and error together
};

// Runs the tallyleaf command with the registry files of the current environment.
Outcome RunTallyleaf(const std::string& arguments) {
    std::string command = kBin + "/tallyleaf " + arguments + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    Outcome outcome{-1, {}};
    char chunk[512];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe.get())) outcome.output.append(chunk, n);
    // release() gives up ownership first, or the deleter would close the stream a second time. The
    // close is made by hand because its return value carries the command's wait status.
    int status = ::pclose(pipe.release());
    // A command ended by a signal has no exit code and becomes -1, which matches neither the 0 nor
    // the 1 the tests expect.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(RegisterCommandTest, RegistersAndUnregistersAndShowsTheClasses) {
    testing::TempRegistry temp;
    auto registered = RunTallyleaf("register " + kServer);
    EXPECT_EQ(registered.exitCode, 0) << registered.output;
    EXPECT_NE(registered.output.find("Registered "), std::string::npos) << registered.output;
    EXPECT_NE(registered.output.find("Tallyleaf.TestServer {5E1F0C3A-7D21-4B8E-9A10-3C55E247810F} in " +
                                     temp.machineFile().string()),
              std::string::npos)
        << registered.output;
    // Looks in the registry itself, so a command that only prints success fails here.
    EXPECT_TRUE(
        platform::GetTextValue(platform::RegistryRoot::ClassesRoot, "Tallyleaf.TestServer\\CLSID", ""));

    auto unregistered = RunTallyleaf("unregister " + kServer);
    EXPECT_EQ(unregistered.exitCode, 0) << unregistered.output;
    EXPECT_NE(unregistered.output.find("Unregistered "), std::string::npos) << unregistered.output;
    EXPECT_NE(unregistered.output.find("Tallyleaf.TestServer"), std::string::npos) << unregistered.output;
    EXPECT_FALSE(
        platform::GetTextValue(platform::RegistryRoot::ClassesRoot, "Tallyleaf.TestServer\\CLSID", ""));
}

TEST(RegisterCommandTest, FailuresExitWithOneAndSayWhy) {
    testing::TempRegistry temp;
    struct Case {
        std::string arguments;
        std::string message;
    } const cases[] = {
        {"register /no/such/libx.so", "'/no/such/libx.so': it cannot be loaded"},
        {"unregister " + kBin + "/libtallyleaf-platform.so", "does not export DllUnregisterServer"},
    };
    for (const auto& c : cases) {
        auto outcome = RunTallyleaf(c.arguments);
        EXPECT_EQ(outcome.exitCode, 1) << c.arguments;
        EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
    }
    ::setenv("TALLYLEAF_REGISTRY", "/proc/tallyleaf-none/registry.reg", 1);
    ::setenv("TALLYLEAF_USER_REGISTRY", "/proc/tallyleaf-none/user.reg", 1);
    // Nobody can create a folder under /proc, root included, so the library loads as before but
    // its registration cannot be stored.
    auto denied = RunTallyleaf("register " + kServer);
    EXPECT_EQ(denied.exitCode, 1);
    EXPECT_NE(denied.output.find("DllRegisterServer failed (0x80040201)"), std::string::npos)
        << denied.output;
}

}  // namespace
}  // namespace tallyleaf::host
