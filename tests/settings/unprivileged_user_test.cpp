// The machine-wide settings as a real user without the right to change them
// sees them: an administrator's file that the user may read but not write.
// The user's store test goes to the user's virtual store, so the machine-wide
// store serves the user and the administrator's values are read; a value
// the user writes there wins for that user only; and a user who cannot
// write even the virtual store gets the per-user store.
#include "support/unprivileged_user.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "platform/temp_registry.h"
#include "platform/user_settings.h"
#include "settings/read_setting.h"
#include "settings/setting_origin.h"

namespace tallyleaf::settings {
namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;
using tallyleaf::testing::TempRegistry;
using tallyleaf::testing::UnprivilegedUser;

const std::string kAdminSettings =
    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\r\n"
    "\"apppath\"=\"/srv/quillbrook\"\r\n\"Networkable\"=dword:00000001\r\n"
    "\"DatabaseLocation\"=\"/srv/share/property.mdb\"\r\n";

// What a child found wrong, as text for the test's report.
struct Checks {
    std::string failures;
    void Equal(const std::string& actual, const std::string& expected, const std::string& what) {
        if (actual != expected) failures += what + ": \"" + actual + "\", expected \"" + expected + "\"\n";
    }
    void True(bool condition, const std::string& what) {
        if (!condition) failures += what + "\n";
    }
};

class UnprivilegedUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Everyone may reach the files; only the administrator may change
        // the machine-wide one (for a test not run as root, permissions do it).
        fs::permissions(temp_.folder(), fs::perms(0755));
        machineFolder_ = temp_.folder() / "etc";
        fs::create_directory(machineFolder_);
        machineFile_ = machineFolder_ / "registry.reg";
        TempRegistry::Write(machineFile_, kAdminSettings);
        fs::permissions(machineFile_, fs::perms(0444));
        fs::permissions(machineFolder_, fs::perms(0555));
    }
    void TearDown() override { fs::permissions(machineFolder_, fs::perms(0755)); }

    // A home for `user`'s per-user file, which the user may write.
    std::string HomeOf(const std::string& name, const UnprivilegedUser& user) {
        const fs::path home = temp_.folder() / name;
        fs::create_directory(home);
        tallyleaf::testing::GiveTo(home.string(), user);
        return (home / "user.reg").string();
    }

    // Runs `work` as `user` with these registry files.
    std::string As(const UnprivilegedUser& user, const std::string& userFile,
                   const std::function<void(Checks&)>& work) {
        return tallyleaf::testing::RunAs(user, [&] {
            ::setenv("TALLYLEAF_REGISTRY", machineFile_.c_str(), 1);
            ::setenv("TALLYLEAF_USER_REGISTRY", userFile.c_str(), 1);
            RegistryState = 0;
            Checks checks;
            work(checks);
            return checks.failures;
        });
    }

    TempRegistry temp_;
    fs::path machineFolder_, machineFile_;
};

TEST_F(UnprivilegedUserTest, TheAdministratorsSettingsReachTheUserAndTheUsersOwnWinForThatUserOnly) {
    const std::string ann = HomeOf("ann", tallyleaf::testing::kNobody);
    const std::string bob = HomeOf("bob", tallyleaf::testing::kAnotherUser);
    const std::string annStore = (fs::path(ann).parent_path() / "user.virtual-store.reg").string();

    EXPECT_EQ(
        As(tallyleaf::testing::kNobody, ann,
           [&](Checks& check) {
               check.True(::access(machineFile_.c_str(), W_OK) != 0, "the user may not write the file");
               check.Equal(ReadSetting("Settings", "apppath", "/component"), "/srv/quillbrook", "apppath");
               check.True(RegistryState == 1, "the store test succeeds: the machine-wide store serves");
               check.Equal(ReadSetting("Settings", "Networkable", "0"), "1", "Networkable");
               check.Equal(ReadSetting("Settings", "DatabaseLocation", "x"), "/srv/share/property.mdb",
                           "DatabaseLocation");
               check.Equal(platform::RegistryVirtualStorePath(), annStore, "the virtual store's file");
               check.True(fs::exists(annStore), "the test value is in the user's virtual store");

               // The user's own value, once written, wins for this user.
               check.True(WriteRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Settings",
                                             "apppath", "/home/ann/quillbrook") == 0,
                          "the user writes a machine-wide setting");
               check.Equal(ReadSetting("Settings", "apppath", "/component"), "/home/ann/quillbrook",
                           "the user's apppath");
               const SettingOrigin own = ExplainSetting("Settings", "apppath", "/component");
               check.True(own.store == SettingStore::VirtualStore, "apppath comes from the virtual store");
               check.Equal(own.file, annStore, "apppath's file");
               const SettingOrigin admin = ExplainSetting("Settings", "DatabaseLocation", "x");
               check.True(admin.store == SettingStore::MachineWide, "DatabaseLocation is the machine's");
               check.Equal(admin.file, machineFile_.string(), "DatabaseLocation's file");
               check.True(admin.reason.find("cannot be written by this user") != std::string::npos,
                          admin.reason);
               // Keys Windows does not virtualize stay refused.
               check.True(platform::SetTextValue(RegistryRoot::ClassesRoot, "Quillbrook.X", "", "x") ==
                              platform::kRegistryAccessDenied,
                          "the user may not register classes machine-wide");
           }),
        "");
    EXPECT_EQ(As(tallyleaf::testing::kAnotherUser, bob,
                 [&](Checks& check) {
                     check.Equal(ReadSetting("Settings", "apppath", "/component"), "/srv/quillbrook",
                                 "another user reads the administrator's apppath");
                     check.True(RegistryState == 1, "and the machine-wide store");
                 }),
              "");
    EXPECT_EQ(TempRegistry::Read(machineFile_), kAdminSettings) << "the machine-wide file is never changed";
    if (tallyleaf::testing::RunningAsRoot()) {
        // The administrator writes the machine-wide file itself and sees no user's value.
        ::setenv("TALLYLEAF_REGISTRY", machineFile_.c_str(), 1);
        fs::permissions(machineFolder_, fs::perms(0755));
        RegistryState = 0;
        EXPECT_EQ(ReadSetting("Settings", "apppath", "/component"), "/srv/quillbrook");
        EXPECT_EQ(
            platform::RegistryValueFile(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", "Test"),
            machineFile_.string());
        RegistryState = 0;
    }
}

TEST_F(UnprivilegedUserTest, AUserWhoCannotWriteTheVirtualStoreEitherGetsThePerUserStore) {
    // A home the user may read but not write, with settings saved there before.
    const fs::path home = temp_.folder() / "readonly-home";
    fs::create_directory(home);
    const std::string userFile = (home / "user.reg").string();
    TempRegistry::Write(
        userFile,
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillbrook\\"
        "Settings]\r\n\"apppath\"=\"/home/carol/quillbrook\"\r\n");
    fs::permissions(userFile, fs::perms(0444));
    fs::permissions(home, fs::perms(0555));
    EXPECT_EQ(As(tallyleaf::testing::kNobody, userFile,
                 [&](Checks& check) {
                     check.Equal(ReadSetting("Settings", "apppath", "/component"), "/home/carol/quillbrook",
                                 "the per-user apppath");
                     check.True(RegistryState == 2, "the per-user store serves");
                     check.Equal(ReadSetting("Settings", "DatabaseLocation", "default"), "default",
                                 "nothing else comes from the machine-wide file");
                     const SettingOrigin origin = ExplainSetting("Settings", "apppath", "/component");
                     check.True(origin.store == SettingStore::PerUser, "apppath is the per-user store's");
                     check.Equal(origin.file, userFile, "apppath's file");
                     check.True(
                         origin.reason.find("could not be written (registry error 5") != std::string::npos,
                         origin.reason);
                 }),
              "");
    EXPECT_FALSE(fs::exists(home / "user.virtual-store.reg"));
    fs::permissions(home, fs::perms(0755));
}

}  // namespace
}  // namespace tallyleaf::settings
