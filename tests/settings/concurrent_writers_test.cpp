// Many writers of the registry files at once: processes, and threads within
// them, each running the store test of its first ReadSetting (which writes
// the test value), writing values of its own into the machine-wide store
// and saving settings into the per-user store. No value may be lost, and
// both files must stay valid registry files with nothing left beside them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_file.h"
#include "platform/temp_registry.h"
#include "platform/user_settings.h"
#include "settings/read_setting.h"

namespace tallyleaf::settings {
namespace {

using platform::RegistryFile;
using platform::RegistryRoot;
using tallyleaf::testing::TempRegistry;

constexpr int kProcesses = 3;
constexpr int kThreads = 4;  // in each process, the test's own included
constexpr int kValues = 8;   // of each kind, per thread
constexpr const char* kAppPath = "/srv/quillbrook";
constexpr const char* kStampPattern = "^[0-9][0-9]/[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$";

std::string Writer(int process, int thread) {
    return "p" + std::to_string(process) + "t" + std::to_string(thread);
}

// One thread's work; answers how many steps went wrong.
int WriteAsOneThread(int process, int thread) {
    int failures = 0;
    // The first read on a thread runs the store test. Both stores hold the
    // same apppath, so the answer is right whichever store the test picks.
    if (ReadSetting("Settings", "apppath", "missing") != kAppPath) ++failures;
    const std::string writer = Writer(process, thread);
    for (int i = 0; i < kValues; ++i) {
        const std::string name = writer + "_" + std::to_string(i);
        if (WriteRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Shared", name, name) != 0)
            ++failures;
        if (WriteRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\" + writer, name, name) !=
            0)
            ++failures;
        try {
            platform::SaveSetting("Quillbrook", "Writers", name, name);
        } catch (const std::exception&) {
            ++failures;
        }
    }
    return failures;
}

int WriteAsThreads(int process) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { failures += WriteAsOneThread(process, t); });
    for (auto& thread : threads) thread.join();
    return failures;
}

TEST(ConcurrentWritersTest, ProcessesAndThreadsLoseNoValueAndLeaveValidFiles) {
    TempRegistry temp;
    TempRegistry::Write(
        temp.machineFile(),
        "REGEDIT4\n\n; kept by the administrator\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\n"
        "\"apppath\"=\"" +
            std::string(kAppPath) + "\"\n");
    platform::SaveSetting("Quillbrook", "Settings", "apppath", kAppPath);

    std::vector<pid_t> children;
    for (int p = 1; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(WriteAsThreads(p) == 0 ? 0 : 1);
        children.push_back(pid);
    }
    EXPECT_EQ(WriteAsThreads(0), 0);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer process failed";
    }

    const std::string machineText = TempRegistry::Read(temp.machineFile());
    const std::string userText = TempRegistry::Read(temp.userFile());
    RegistryFile machine = RegistryFile::Parse(machineText), user = RegistryFile::Parse(userText);
    EXPECT_EQ(machine.Serialize(), machineText) << "a valid file, written whole";
    EXPECT_EQ(user.Serialize(), userText) << "a valid file, written whole";
    EXPECT_THAT(machineText, ::testing::HasSubstr("; kept by the administrator\n"));

    const std::string base = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\";
    const std::string userKey = "HKEY_CURRENT_USER\\" + platform::UserSettingsKey("Quillbrook", "Writers");
    int found = 0;
    for (int p = 0; p < kProcesses; ++p) {
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kValues; ++i) {
                const std::string name = Writer(p, t) + "_" + std::to_string(i);
                std::vector<std::uint8_t> data(name.begin(), name.end());
                data.push_back(0);
                for (const auto& [file, key] :
                     {std::pair{&machine, base + "Shared"}, std::pair{&machine, base + Writer(p, t)},
                      std::pair{&user, userKey}}) {
                    auto value = file->FindValue(key, name);
                    ASSERT_TRUE(value) << key << " \\ " << name << " was lost";
                    EXPECT_EQ(value->data, data);
                    ++found;
                }
            }
        }
    }
    EXPECT_EQ(found, kProcesses * kThreads * kValues * 3);

    // The store test's value is one whole stamp; the settings are intact.
    auto stamp = machine.FindValue(base + "Test", "Test");
    ASSERT_TRUE(stamp);
    EXPECT_THAT(std::string(stamp->data.begin(), stamp->data.end() - 1),
                ::testing::MatchesRegex(kStampPattern));
    EXPECT_TRUE(machine.FindValue(base + "Settings", "apppath"));

    // Nothing but the files and their lock files.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.folder()))
        if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"registry.reg", "registry.reg.lock", "user.reg", "user.reg.lock"}));
}

}  // namespace
}  // namespace tallyleaf::settings
