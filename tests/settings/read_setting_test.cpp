// Module Registry: which store serves a thread, and how values read.
#include "settings/read_setting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/temp_registry.h"
#include "platform/thread_state.h"
#include "platform/user_settings.h"

namespace tallyleaf::settings {
namespace {

using platform::RegistryRoot;
using platform::RegistryType;
using tallyleaf::testing::TempRegistry;

// The key behind section "Settings" in the machine-wide store: what Put writes here,
// ReadSetting("Settings", name, ...) is expected to find.
constexpr const char* kSettingsKey = "SOFTWARE\\Quillbrook\\Settings";
// Two digits in each of six places, with the separators fixed. Only the shape is checked, not the
// ranges: 99/99/99 99:99:99 would match too.
constexpr const char* kStampPattern = "^[0-9][0-9]/[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$";

// The tests share one thread, and RegistryState lasts as long as the thread does: 0 is undecided,
// 1 the machine-wide store, 2 the per-user store. It is set to 0 on both sides of a test, so the
// first read in a test decides afresh against that test's own temp_ and hands no decision on to
// the next.
class RegistrySettingsTest : public ::testing::Test {
protected:
    void SetUp() override { RegistryState = 0; }
    void TearDown() override { RegistryState = 0; }

    // Writes raw bytes with a type of the caller's choosing, so a test can store what
    // WriteRegistryValue would not, such as text without its closing zero. An ASSERT that fails
    // here returns from Put alone, and the test calling it goes on.
    static void Put(const std::string& name, RegistryType type, std::vector<std::uint8_t> data) {
        platform::RegistryKey key;
        ASSERT_EQ(platform::CreateKey(RegistryRoot::LocalMachine, kSettingsKey, key), 0);
        ASSERT_EQ(platform::SetValue(key, name, type, data), 0);
    }
    static std::vector<std::uint8_t> Text(const std::string& text, bool withZero = true) {
        std::vector<std::uint8_t> data(text.begin(), text.end());
        if (withZero) data.push_back(0);
        return data;
    }
    // Reads the store test's value directly instead of through ReadSetting, so that looking at it
    // does not itself run the store test. It gives nullopt while nothing has been written.
    static std::optional<std::string> TestValue() {
        return platform::GetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", "Test");
    }

    TempRegistry temp_;
};

TEST_F(RegistrySettingsTest, MachineStoreValuesAndEdgeCases) {
    Put("withzero", RegistryType::String, Text("abc"));
    Put("withoutzero", RegistryType::String, Text("abc", false));
    Put("nodata", RegistryType::String, {});
    // Dword bytes are stored lowest first: {0, 1, 0, 0} is 0 + 1 * 256 = 256, and {1, 1, 0, 0} is
    // 257. Four times 0xff must read as the signed number -1, not as 4294967295.
    Put("one", RegistryType::Dword, {1, 0, 0, 0});
    Put("d256", RegistryType::Dword, {0, 1, 0, 0});
    Put("d257", RegistryType::Dword, {1, 1, 0, 0});
    Put("minus", RegistryType::Dword, {0xff, 0xff, 0xff, 0xff});
    // These two sit on either side of 1024 bytes: "full" is exactly 1024 without a zero, "over" is
    // 1025 with it. Both must give back the same 1024 characters.
    Put("full", RegistryType::String, Text(std::string(1024, 'x'), false));
    Put("over", RegistryType::String, Text(std::string(1024, 'x')));
    Put("long", RegistryType::String, Text(std::string(100'000, 'y')));
    Put("null", RegistryType::String, Text("vbNullString"));
    Put("nullupper", RegistryType::String, Text("VBNULLSTRING"));
    Put("expand", RegistryType::ExpandString, Text("%APPDATA%\\x"));
    Put("binary", RegistryType::Binary, {1, 2});
    Put("multi", RegistryType::MultiString, {'a', 0, 'b', 0, 0});
    // Held by the per-user store only. The table expects the default for it: once the machine-wide
    // store serves the thread, a value missing there is not looked for in the other store.
    platform::SaveSetting("Quillbrook", "Settings", "peruseronly", "from the user");

    // Three rules meet in this table. Names match whatever their case (WITHOUTZERO finds
    // withoutzero). The exact text vbNullString becomes empty, whether it was stored or passed as
    // the default, while other spellings of it stay as they are. A value that exists but is
    // neither text nor a number counts as missing and gives the default, whereas text with no data
    // is found and gives "".
    struct Case {
        const char* key;
        const char* defaultValue;
        std::string expected;
    } const cases[] = {
        {"withzero", "default", "abc"},
        {"WITHOUTZERO", "default", "abc"},
        {"nodata", "default", ""},
        {"one", "default", "1"},
        {"d256", "default", "256"},
        {"d257", "default", "257"},
        {"minus", "default", "-1"},
        {"full", "default", std::string(1024, 'x')},
        // Any length reads: no buffer limit sends a long setting to the default.
        {"over", "default", std::string(1024, 'x')},
        {"long", "default", std::string(100'000, 'y')},
        {"null", "default", ""},
        {"nullupper", "default", "VBNULLSTRING"},
        {"missing", "vbNullString", ""},
        {"missing", "VbNullString", "VbNullString"},
        {"expand", "default", "%APPDATA%\\x"},
        {"binary", "default", "default"},
        {"multi", "default", "default"},
        {"peruseronly", "default", "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ReadSetting("Settings", c.key, c.defaultValue), c.expected);
    }
    // The first read in the loop ran the store test, which succeeded on the temporary machine
    // file.
    EXPECT_EQ(RegistryState, 1);
}

TEST_F(RegistrySettingsTest, ReadRegistryValueEmptiesValueWhenNotFound) {
    Put("binary", RegistryType::Binary, {1, 2});
    // The value is filled again before each call, since a function that merely left it alone when
    // it fails would otherwise pass. The three failures are a missing name, a missing key and a
    // value of a type that is not read.
    std::string value = "left over";
    EXPECT_FALSE(ReadRegistryValue(RegistryRoot::LocalMachine, kSettingsKey, "missing", value));
    EXPECT_EQ(value, "");
    value = "left over";
    EXPECT_FALSE(ReadRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Nothing", "x", value));
    EXPECT_EQ(value, "");
    value = "left over";
    EXPECT_FALSE(ReadRegistryValue(RegistryRoot::LocalMachine, kSettingsKey, "binary", value));
    EXPECT_EQ(value, "");
}

TEST_F(RegistrySettingsTest, TestValueIsWrittenOncePerThread) {
    EXPECT_EQ(TestValue(), std::nullopt);
    EXPECT_EQ(ReadSetting("Settings", "apppath", "/opt/q"), "/opt/q");
    auto stamp = TestValue();
    ASSERT_TRUE(stamp);
    EXPECT_THAT(*stamp, ::testing::MatchesRegex(kStampPattern));

    // Later calls on this thread leave the test value alone.
    ASSERT_EQ(
        platform::SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", "Test", "untouched"),
        0);
    // "untouched" does not have the form of a stamp, so a second store test on this thread would
    // show as a changed value.
    EXPECT_EQ(ReadSetting("Settings", "apppath", "/opt/q"), "/opt/q");
    EXPECT_EQ(TestValue(), "untouched");

    // A new thread runs its own test.
    std::int32_t threadState = -1;
    // Joined on the spot, so the lambda may use threadState by reference and the checks below read
    // it only after the thread has ended.
    std::thread([&] {
        threadState = RegistryState;
        ReadSetting("Settings", "apppath", "/opt/q");
        // Packs both states into one number: 0 before and 1 after gives 0 * 10 + 1 = 1. A thread
        // that took over this one's state would give 1 * 10 + 1 = 11.
        threadState = threadState * 10 + RegistryState;
    }).join();
    EXPECT_EQ(threadState, 1);  // 0 before, 1 after
    ASSERT_TRUE(TestValue());
    EXPECT_THAT(*TestValue(), ::testing::MatchesRegex(kStampPattern));
    EXPECT_EQ(RegistryState, 1);

    // Releasing the thread's state forgets the test: the next read tests
    // again, as a new thread's first one does (a print service's warm-up
    // leaves no store decided for the prints forked after it).
    ASSERT_EQ(
        platform::SetTextValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", "Test", "untouched"),
        0);
    platform::ReleaseThreadState();
    EXPECT_EQ(RegistryState, 0);
    EXPECT_EQ(ReadSetting("Settings", "apppath", "/opt/q"), "/opt/q");
    EXPECT_EQ(RegistryState, 1);
    ASSERT_TRUE(TestValue());
    EXPECT_THAT(*TestValue(), ::testing::MatchesRegex(kStampPattern)) << "the store was not tested again";
}

TEST_F(RegistrySettingsTest, UnwritableMachineStoreMeansPerUserStore) {
    ::setenv("TALLYLEAF_REGISTRY", "/proc/tallyleaf-none/registry.reg", 1);
    // Nor can the test value go to the user's virtual store.
    platform::SetRegistryFileReadOnlyForTesting(platform::RegistryVirtualStorePath(), true);
    platform::SaveSetting("Quillbrook", "Settings", "apppath", "/home/q");
    platform::SaveSetting("Quillbrook", "Settings", "empty", "vbNullString");
    // 5006 characters, to show that the per-user store gives back long text whole as well.
    const std::string longPath = "/home/" + std::string(5000, 'q');
    platform::SaveSetting("Quillbrook", "Settings", "longpath", longPath);
    // The first question about the store on this thread, so it runs the store test. Neither place
    // takes the value, and the state becomes 2.
    EXPECT_FALSE(RegistryIsWritable());
    EXPECT_EQ(RegistryState, 2);
    EXPECT_EQ(ReadSetting("Settings", "apppath", "/opt/q"), "/home/q");
    EXPECT_EQ(ReadSetting("Settings", "longpath", "/opt/q"), longPath);
    EXPECT_EQ(ReadSetting("Settings", "Networkable", "0"), "0");
    EXPECT_EQ(ReadSetting("Settings", "empty", "x"), "");
    EXPECT_EQ(ReadSetting("Configure", "ReportLogo", "vbNullString"), "");
    // The thread stays with its store even when the machine file becomes writable.
    ::setenv("TALLYLEAF_REGISTRY", temp_.machineFile().c_str(), 1);
    platform::SetRegistryFileReadOnlyForTesting(platform::RegistryVirtualStorePath(), false);
    EXPECT_FALSE(RegistryIsWritable());
    // The machine file is in reach again, yet holds no test value: the failed store test left
    // nothing behind, and the call above did not run another.
    EXPECT_EQ(TestValue(), std::nullopt);
}

// Changed: the test value of a user who cannot write the machine-wide file
// now goes to the user's virtual store, so the machine-wide store serves
// that user (it used to send every read to the per-user store).
TEST_F(RegistrySettingsTest, KeyTheUserMayOnlyReadIsStillRead) {
    // Has to come before the file is marked read-only; afterwards the write would land in the
    // virtual store and no longer show that the machine file is read.
    Put("apppath", RegistryType::String, Text("/srv/q"));
    platform::SetRegistryFileReadOnlyForTesting(temp_.machineFile().string(), true);
    // A different value in the per-user store, so the answer itself tells which store served the
    // read.
    platform::SaveSetting("Quillbrook", "Settings", "apppath", "/home/q");
    std::string value;
    EXPECT_TRUE(ReadRegistryValue(RegistryRoot::LocalMachine, kSettingsKey, "apppath", value));
    EXPECT_EQ(value, "/srv/q");
    EXPECT_EQ(WriteRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", "Test", "x"), 0);
    // True although the machine file cannot be written: it says that the store test's value could
    // be written and read back, here by way of the virtual store.
    EXPECT_TRUE(RegistryIsWritable());
    EXPECT_EQ(ReadSetting("Settings", "apppath", "/opt/q"), "/srv/q");
    EXPECT_EQ(TestValue(), ThisThreadsStoreTest().stamp) << "read back from the virtual store";
    EXPECT_EQ(platform::RegistryValueFile(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", "Test"),
              platform::RegistryVirtualStorePath());

    // A user whose virtual store cannot be written either gets the per-user
    // store (the value left there is older than the next stamp).
    RegistryState = 0;
    // Leaves a value that can still be read once writing is barred. Finding some value is
    // therefore not enough to pass the store test; the write has to succeed and this run's own
    // stamp come back.
    ASSERT_EQ(WriteRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Quillbrook\\Test", "Test", "older"),
              0);
    platform::SetRegistryFileReadOnlyForTesting(platform::RegistryVirtualStorePath(), true);
    EXPECT_FALSE(RegistryIsWritable());
    EXPECT_EQ(ReadSetting("Settings", "apppath", "/opt/q"), "/home/q");
    EXPECT_EQ(ThisThreadsStoreTest().writeResult, 5);
    platform::SetRegistryFileReadOnlyForTesting(platform::RegistryVirtualStorePath(), false);
    platform::SetRegistryFileReadOnlyForTesting(temp_.machineFile().string(), false);
}

TEST_F(RegistrySettingsTest, WriteRegistryValueStoresTextWithItsZero) {
    EXPECT_EQ(WriteRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\A\\B\\C", "v", "héllo"), 0);
    platform::RegistryKey key;
    ASSERT_EQ(
        platform::OpenKey(RegistryRoot::LocalMachine, "SOFTWARE\\A\\B\\C", platform::kKeyQueryValue, key), 0);
    // The empty buffer asks for the type and size alone. The é takes two bytes in UTF-8, so the
    // size is 6 + 1 = 7 bytes, not 6 as a count of characters would give.
    RegistryType type{};
    std::uint32_t size = 0;
    ASSERT_EQ(platform::QueryValue(key, "v", type, {}, size), 0);
    EXPECT_EQ(type, RegistryType::String);
    EXPECT_EQ(size, std::string("héllo").size() + 1);
    ::setenv("TALLYLEAF_REGISTRY", "/proc/tallyleaf-none/registry.reg", 1);
    // The changed variable takes effect at the next write, with no restart, and the failure comes
    // back as error 5 instead of an exception.
    EXPECT_EQ(WriteRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\A", "v", "x"), 5);
}

}  // namespace
}  // namespace tallyleaf::settings
