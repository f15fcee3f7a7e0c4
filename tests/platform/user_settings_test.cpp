// The per-user settings store: where settings live and the caller's default.
#include "platform/user_settings.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/registry.h"
#include "platform/temp_registry.h"

namespace tallyleaf::platform {
namespace {

// Both tests direct the per-user store to a temporary file through TempRegistry. The first saves a
// setting and reads it back through GetSetting and through the registry layer, which fixes the key
// path as well as the round trip. The second makes the save fail and checks what the error tells.
TEST(UserSettingsTest, ReadsTheClassicKeyWithDefault) {
    testing::TempRegistry temp;
    EXPECT_EQ(GetSetting("Quillbrook", "Settings", "apppath", "/default"), "/default");
    SaveSetting("Quillbrook", "Settings", "apppath", "/srv/quillbrook");
    // The names differ from the saved ones in case alone and must still find the value.
    EXPECT_EQ(GetSetting("quillbrook", "SETTINGS", "AppPath", "/default"), "/srv/quillbrook");
    EXPECT_EQ(GetTextValue(RegistryRoot::CurrentUser,
                           "Software\\VB and VBA Program Settings\\Quillbrook\\Settings", "apppath"),
              "/srv/quillbrook");
    // A value that is not text gives the default.
    RegistryKey key;
    ASSERT_EQ(CreateKey(RegistryRoot::CurrentUser, UserSettingsKey("Quillbrook", "Settings"), key),
              kRegistrySuccess);
    // The bytes are the number 1, lowest byte first; the expected "0" is the default, so the
    // number is not turned into text.
    const std::uint8_t one[] = {1, 0, 0, 0};
    ASSERT_EQ(SetValue(key, "Networkable", RegistryType::Dword, one), kRegistrySuccess);
    EXPECT_EQ(GetSetting("Quillbrook", "Settings", "Networkable", "0"), "0");
}

TEST(UserSettingsTest, SaveToUnwritableFileNamesIt) {
    // Its destructor also undoes the change of the variable below, so the unusable path does not
    // reach later tests.
    testing::TempRegistry temp;
    ::setenv("TALLYLEAF_USER_REGISTRY", "/proc/tallyleaf-none/user.reg", 1);
    try {
        SaveSetting("Quillbrook", "Settings", "apppath", "x");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 5);
        EXPECT_NE(e.description().find("/proc/tallyleaf-none/user.reg"), std::string::npos)
            << e.description();
    }
}

}  // namespace
}  // namespace tallyleaf::platform
