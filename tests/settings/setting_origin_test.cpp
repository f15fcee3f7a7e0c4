// ExplainSetting: the value ReadSetting gives, the store and file it came
// from, and why the thread reads that store, for each way a user can stand.
#include "settings/setting_origin.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "platform/temp_registry.h"
#include "platform/user_settings.h"
#include "settings/read_setting.h"

namespace tallyleaf::settings {
namespace {

using platform::RegistryRoot;
using tallyleaf::testing::TempRegistry;

// Spelled with the root's full name, unlike the keys passed to the registry calls, because
// ExplainSetting reports its keyPath in this form.
constexpr const char* kMachineKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings";
constexpr const char* kUserKey =
    "HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillbrook\\Settings";

// Both stores hold apppath with different values, /srv/q for the machine and /home/q for the user,
// so a wrong choice of store shows in the value as well as in the reported origin. The three paths
// are kept as text because the expected reasons are built from them.
class SettingOriginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Undecided again, so the first call in each test runs the store test under the file
        // permissions that test has set up.
        RegistryState = 0;
        TempRegistry::Write(
            temp_.machineFile(),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\n\"apppath\"=\"/srv/q\"\n"
            "\"Networkable\"=dword:00000001\n\"empty\"=\"vbNullString\"\n");
        platform::SaveSetting("Quillbrook", "Settings", "apppath", "/home/q");
        machine_ = temp_.machineFile().string();
        virtualStore_ = platform::RegistryVirtualStorePath();
        user_ = temp_.userFile().string();
    }
    // The marks are cleared here and not at the end of the tests, because TearDown also runs after
    // an ASSERT has cut a test short. It runs before temp_ goes.
    void TearDown() override {
        platform::SetRegistryFileReadOnlyForTesting(machine_, false);
        platform::SetRegistryFileReadOnlyForTesting(virtualStore_, false);
        RegistryState = 0;
    }

    TempRegistry temp_;
    std::string machine_, virtualStore_, user_;
};

TEST_F(SettingOriginTest, AUserWhoMayWriteTheMachineFileReadsIt) {
    // An empty result is not a missing one: "empty" holds vbNullString, reads as "" and is still
    // reported as machine-wide. DatabaseLocation is in no store, so its store is Default.
    struct Case {
        const char* key;
        std::string value;
        SettingStore store;
    } const cases[] = {
        {"apppath", "/srv/q", SettingStore::MachineWide},
        {"Networkable", "1", SettingStore::MachineWide},
        {"empty", "", SettingStore::MachineWide},
        {"DatabaseLocation", "the default", SettingStore::Default},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const SettingOrigin origin = ExplainSetting("Settings", c.key, "the default");
        EXPECT_EQ(origin.value, c.value);
        EXPECT_EQ(origin.store, c.store);
        // readFrom is the store the thread looks in, store the one the value came from. For a
        // missing setting they differ, and file and keyPath still name the place that was
        // searched.
        EXPECT_EQ(origin.readFrom, SettingStore::MachineWide);
        EXPECT_EQ(origin.file, machine_);
        EXPECT_EQ(origin.keyPath, kMachineKey);
        // The same sentence for each case, defaults included, since it explains the choice of
        // store and not the single value.
        EXPECT_EQ(
            origin.reason,
            "the store test's value under HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Test was written to " +
                machine_ + " and read back unchanged, so settings are read from the machine-wide key");
    }
}

TEST_F(SettingOriginTest, AUserWhoMayNotReadsTheMachineFileThroughTheVirtualStore) {
    // Must come before the first read, which settles the store for the thread and with it the
    // reason reported below.
    platform::SetRegistryFileReadOnlyForTesting(machine_, true);
    ASSERT_EQ(ReadSetting("Settings", "apppath", "x"), "/srv/q");
    // Goes to the virtual store, as the machine file is read-only. That file still says 1, so
    // reading 0 below proves that the virtual store's value wins.
    ASSERT_EQ(
        WriteRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Settings", "Networkable", "0"),
        0);
    struct Case {
        const char* key;
        std::string value;
        SettingStore store;
        std::string file;
    } const cases[] = {
        {"apppath", "/srv/q", SettingStore::MachineWide, machine_},
        {"Networkable", "0", SettingStore::VirtualStore, virtualStore_},
        {"DatabaseLocation", "the default", SettingStore::Default, machine_},
    };
    // A value from the virtual store changes only store and file. readFrom and keyPath stay those
    // of the machine-wide key, because the virtual store overlays that key and is not a choice of
    // its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const SettingOrigin origin = ExplainSetting("Settings", c.key, "the default");
        EXPECT_EQ(origin.value, c.value);
        EXPECT_EQ(origin.store, c.store);
        EXPECT_EQ(origin.readFrom, SettingStore::MachineWide);
        EXPECT_EQ(origin.file, c.file);
        EXPECT_EQ(origin.keyPath, kMachineKey);
        EXPECT_EQ(origin.reason, machine_ +
                                     " cannot be written by this user, so the store test's value under "
                                     "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Test went to the user's "
                                     "virtual store " +
                                     virtualStore_ +
                                     " and was read back unchanged: settings are read from the machine-wide "
                                     "key, and a value in the virtual store wins over the one in " +
                                     machine_);
    }
}

TEST_F(SettingOriginTest, AUserWhoCanWriteNeitherReadsThePerUserStore) {
    platform::SetRegistryFileReadOnlyForTesting(machine_, true);
    platform::SetRegistryFileReadOnlyForTesting(virtualStore_, true);
    // No read has come before, so ExplainSetting has to run the store test itself. Its write fails
    // with error 5, which the reason repeats.
    const SettingOrigin found = ExplainSetting("Settings", "apppath", "the default");
    EXPECT_EQ(found.value, "/home/q");
    EXPECT_EQ(found.store, SettingStore::PerUser);
    EXPECT_EQ(found.readFrom, SettingStore::PerUser);
    EXPECT_EQ(found.file, user_);
    EXPECT_EQ(found.keyPath, kUserKey);
    EXPECT_EQ(
        found.reason,
        "the store test's value under HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Test could not be written "
        "(registry error 5: neither " +
            machine_ + " nor the virtual store " + virtualStore_ +
            " can be written by this user), so settings are read from the per-user store");
    // The machine file holds Networkable as 1, but this thread reads the per-user store, which
    // lacks it. The result is the default "0", with the per-user file named as the one searched.
    const SettingOrigin missing = ExplainSetting("Settings", "Networkable", "0");
    EXPECT_EQ(missing.value, "0");
    EXPECT_EQ(missing.store, SettingStore::Default);
    EXPECT_EQ(missing.file, user_);
}

TEST_F(SettingOriginTest, StoreNames) {
    EXPECT_EQ(SettingStoreName(SettingStore::MachineWide), "machine-wide");
    EXPECT_EQ(SettingStoreName(SettingStore::VirtualStore), "virtual store");
    EXPECT_EQ(SettingStoreName(SettingStore::PerUser), "per-user");
    EXPECT_EQ(SettingStoreName(SettingStore::Default), "default");
}

}  // namespace
}  // namespace tallyleaf::settings
