// The registry's operations over its files: result codes, which file holds
// which root, access denied, and several processes writing at once.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/temp_registry.h"

namespace tallyleaf::platform {
namespace {

using testing::TempRegistry;

TEST(RegistryTest, OperationsAnswerTheRegistryCodes) {
    TempRegistry temp;
    RegistryKey key;
    EXPECT_EQ(OpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook", kKeyRead, key), kRegistryNotFound);
    EXPECT_FALSE(key.isOpen());
    ASSERT_EQ(CreateKey(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Settings", key), kRegistrySuccess);
    const std::uint8_t text[] = {'a', 'b', 'c', 0};
    EXPECT_EQ(SetValue(key, "Name", RegistryType::String, text), kRegistrySuccess);
    EXPECT_EQ(CloseKey(key), kRegistrySuccess);
    EXPECT_EQ(CloseKey(key), kRegistryInvalidHandle);

    // Parents exist once a child does; names compare without regard to case.
    ASSERT_EQ(OpenKey(RegistryRoot::LocalMachine, "software\\QUILLBROOK", kKeyRead, key), kRegistrySuccess);
    ASSERT_EQ(OpenKey(RegistryRoot::LocalMachine, "software\\quillbrook\\settings", kKeyQueryValue, key),
              kRegistrySuccess);
    RegistryType type{};
    std::uint32_t size = 0;
    std::vector<std::uint8_t> small(3), exact(4);
    EXPECT_EQ(QueryValue(key, "NAME", type, small, size), kRegistryMoreData);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(QueryValue(key, "name", type, exact, size), kRegistrySuccess);
    EXPECT_EQ(type, RegistryType::String);
    EXPECT_EQ(exact, std::vector<std::uint8_t>(text, text + 4));
    EXPECT_EQ(QueryValue(key, "missing", type, exact, size), kRegistryNotFound);
    // A key opened for reading cannot change anything.
    EXPECT_EQ(SetValue(key, "Name", RegistryType::String, text), kRegistryAccessDenied);
    EXPECT_EQ(DeleteValue(key, "Name"), kRegistryAccessDenied);

    ASSERT_EQ(OpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Settings", kKeyAllAccess, key),
              kRegistrySuccess);
    EXPECT_EQ(DeleteValue(key, "name"), kRegistrySuccess);
    EXPECT_EQ(DeleteValue(key, "name"), kRegistryNotFound);
    EXPECT_EQ(DeleteKeyTree(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook"), kRegistrySuccess);
    EXPECT_EQ(DeleteKeyTree(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook"), kRegistryNotFound);
    EXPECT_EQ(OpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook", kKeyRead, key), kRegistryNotFound);
}

TEST(RegistryTest, RootsLiveInTheirOwnFiles) {
    TempRegistry temp;
    ASSERT_EQ(SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\A", "v", "machine"), kRegistrySuccess);
    ASSERT_EQ(SetTextValue(RegistryRoot::ClassesRoot, "A.B\\CLSID", "", "{x}"), kRegistrySuccess);
    ASSERT_EQ(SetTextValue(RegistryRoot::CurrentUser, "Software\\A", "v", "user"), kRegistrySuccess);
    EXPECT_EQ(TempRegistry::Read(temp.machineFile()),
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"v\"=\"machine\"\n\n"
              "[HKEY_CLASSES_ROOT\\A.B\\CLSID]\n@=\"{x}\"\n\n");
    EXPECT_EQ(TempRegistry::Read(temp.userFile()),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=\"user\"\n\n");
    EXPECT_EQ(GetTextValue(RegistryRoot::CurrentUser, "Software\\A", "v"), "user");
    // An edit by someone else is seen at the next read.
    TempRegistry::Write(temp.userFile(),
                        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"v\"=\"edited by hand\"\n");
    EXPECT_EQ(GetTextValue(RegistryRoot::CurrentUser, "Software\\A", "v"), "edited by hand");
    // The machine file's copy of another root is not HKEY_CURRENT_USER.
    TempRegistry::Write(temp.machineFile(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\B]\n\"v\"=\"x\"\n");
    EXPECT_EQ(GetTextValue(RegistryRoot::CurrentUser, "Software\\B", "v"), std::nullopt);
}

TEST(RegistryTest, StoreThatCannotBeWrittenIsAccessDenied) {
    TempRegistry temp;
    RegistryKey key;
    for (const char* path : {"/proc/tallyleaf-no-such-folder/registry.reg", "/proc/self/registry.reg"}) {
        SCOPED_TRACE(path);
        ::setenv("TALLYLEAF_REGISTRY", path, 1);
        EXPECT_EQ(CreateKey(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", key),
                  kRegistryAccessDenied);
        EXPECT_EQ(SetTextValue(RegistryRoot::ClassesRoot, "X", "", "y"), kRegistryAccessDenied);
        EXPECT_EQ(OpenKey(RegistryRoot::LocalMachine, "SOFTWARE", kKeyRead, key), kRegistryNotFound);
    }
}

TEST(RegistryTest, FileTheUserMayOnlyReadServesReadsOnly) {
    TempRegistry temp;
    ASSERT_EQ(SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Q", "v", "kept"), kRegistrySuccess);
    SetRegistryFileReadOnlyForTesting(temp.machineFile().string(), true);
    RegistryKey key;
    EXPECT_EQ(OpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\Q", 0x2003F, key), kRegistryAccessDenied);
    EXPECT_EQ(CreateKey(RegistryRoot::LocalMachine, "SOFTWARE\\Q", key), kRegistryAccessDenied);
    EXPECT_EQ(SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Q", "v", "changed"), kRegistryAccessDenied);
    EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Q", "v"), "kept");
    SetRegistryFileReadOnlyForTesting(temp.machineFile().string(), false);
    EXPECT_EQ(SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Q", "v", "changed"), kRegistrySuccess);
}

TEST(RegistryTest, ConcurrentWritersKeepEveryValue) {
    TempRegistry temp;
    // Something already there, including a line only a person would write.
    TempRegistry::Write(
        temp.machineFile(),
        "REGEDIT4\n\n; hand-written note\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Shared]\n\"before\"=\"1\"\n");
    constexpr int kWriters = 6;
    constexpr int kValuesEach = 15;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kValuesEach; ++i) {
                auto name = "w" + std::to_string(writer) + "_" + std::to_string(i);
                // Half into one shared key, half into a key of the writer's own.
                auto key =
                    i % 2 ? std::string("SOFTWARE\\Shared") : "SOFTWARE\\Writer" + std::to_string(writer);
                if (SetTextValue(RegistryRoot::LocalMachine, key, name, name) != kRegistrySuccess) ++failures;
            }
            ::_exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto text = TempRegistry::Read(temp.machineFile());
    auto file = RegistryFile::Parse(text);
    EXPECT_EQ(file.Serialize(), text);
    EXPECT_NE(text.find("; hand-written note\n"), std::string::npos);
    EXPECT_TRUE(file.FindValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Shared", "before"));
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int i = 0; i < kValuesEach; ++i) {
            auto name = "w" + std::to_string(writer) + "_" + std::to_string(i);
            auto key = i % 2 ? std::string("SOFTWARE\\Shared") : "SOFTWARE\\Writer" + std::to_string(writer);
            EXPECT_EQ(GetTextValue(RegistryRoot::LocalMachine, key, name), name);
        }
    }
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.folder())) ++entries;
    EXPECT_EQ(entries, 2);  // the file and its lock file
}

TEST(RegistryTest, DefaultPathsFollowTheEnvironment) {
    TempRegistry temp;
    ::unsetenv("TALLYLEAF_REGISTRY");
    ::unsetenv("TALLYLEAF_USER_REGISTRY");
    EXPECT_EQ(RegistryFilePath(RegistryRoot::LocalMachine), "/etc/tallyleaf/registry.reg");
    EXPECT_EQ(RegistryFilePath(RegistryRoot::ClassesRoot), "/etc/tallyleaf/registry.reg");
    std::optional<std::string> xdg, home;
    if (const char* v = ::getenv("XDG_CONFIG_HOME")) xdg = v;
    if (const char* v = ::getenv("HOME")) home = v;
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(RegistryFilePath(RegistryRoot::CurrentUser), "/xdg/tallyleaf/user.reg");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RegistryFilePath(RegistryRoot::CurrentUser), "/home/someone/.config/tallyleaf/user.reg");
    xdg ? (void)::setenv("XDG_CONFIG_HOME", xdg->c_str(), 1) : (void)::unsetenv("XDG_CONFIG_HOME");
    home ? (void)::setenv("HOME", home->c_str(), 1) : (void)::unsetenv("HOME");
}

}  // namespace
}  // namespace tallyleaf::platform
