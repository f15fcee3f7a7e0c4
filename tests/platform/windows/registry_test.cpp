// The registry layer over advapi32, and module Registry's reads and writes
// on top of it, against the real (wine) registry. Each test works below its
// own key under HKEY_CURRENT_USER and removes it at the end.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user_settings.h"
#include "platform/windows/windows_api.h"
#include "settings/read_setting.h"

namespace tallyleaf::platform {
namespace {

class RegistryTest : public ::testing::Test {
protected:
    void TearDown() override { DeleteKeyTree(RegistryRoot::CurrentUser, key_); }

    // Stores raw bytes with the system's own call, as another program would.
    void Store(const char* name, DWORD type, const std::vector<std::uint8_t>& data) {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, key_.c_str(), &handle), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(handle, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }
    static std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

    std::string key_ = "Software\\Tallyleaf tests\\" + std::to_string(GetCurrentProcessId());
};

TEST_F(RegistryTest, CreateSetQueryAndCloseAnswerTheSystemsCodes) {
    RegistryKey key;
    EXPECT_EQ(OpenKey(RegistryRoot::CurrentUser, key_, kKeyQueryValue, key), kRegistryNotFound);
    ASSERT_EQ(CreateKey(RegistryRoot::CurrentUser, key_, key), kRegistrySuccess);
    const std::vector<std::uint8_t> text = Bytes(std::string("value\0", 6));
    ASSERT_EQ(SetValue(key, "name", RegistryType::String, text), kRegistrySuccess);
    EXPECT_EQ(CloseKey(key), kRegistrySuccess);
    EXPECT_EQ(CloseKey(key), kRegistryInvalidHandle);

    ASSERT_EQ(OpenKey(RegistryRoot::CurrentUser, key_, kKeyQueryValue, key), kRegistrySuccess);
    RegistryType type{};
    std::vector<std::uint8_t> small(3);
    std::uint32_t size = static_cast<std::uint32_t>(small.size());
    EXPECT_EQ(QueryValue(key, "name", type, small, size), kRegistryMoreData);
    EXPECT_EQ(size, 6u);
    std::vector<std::uint8_t> buffer(16);
    size = static_cast<std::uint32_t>(buffer.size());
    ASSERT_EQ(QueryValue(key, "name", type, buffer, size), kRegistrySuccess);
    EXPECT_EQ(type, RegistryType::String);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size), text);
    EXPECT_EQ(QueryValue(key, "missing", type, buffer, size), kRegistryNotFound);
    // Opened for reading only: the system refuses a write.
    EXPECT_EQ(SetValue(key, "name", RegistryType::String, text), kRegistryAccessDenied);
    EXPECT_EQ(GetTextValue(RegistryRoot::CurrentUser, key_, "name"), "value");
}

TEST_F(RegistryTest, ReadRegistryValueReadsTextsAndNumbersAsModuleRegistryDoes) {
    const struct {
        const char* name;
        DWORD type;
        std::vector<std::uint8_t> data;
        bool found;
        std::string value;
    } cases[] = {
        {"with zero", REG_SZ, Bytes(std::string("C:\\Quillbrook\0", 14)), true, "C:\\Quillbrook"},
        {"without zero", REG_SZ, Bytes("C:\\Quillbrook"), true, "C:\\Quillbrook"},
        {"empty", REG_SZ, {}, true, ""},
        {"one", REG_DWORD, {1, 0, 0, 0}, true, "1"},
        {"256", REG_DWORD, {0, 1, 0, 0}, true, "256"},
        {"257", REG_DWORD, {1, 1, 0, 0}, true, "257"},
        {"minus one", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, true, "-1"},
        {"1024 bytes", REG_SZ, std::vector<std::uint8_t>(1024, 'x'), true, std::string(1024, 'x')},
        {"1025 bytes", REG_SZ, std::vector<std::uint8_t>(1025, 'x'), false, ""},
    };
    for (const auto& c : cases) {
        Store(c.name, c.type, c.data);
        std::string value = "before";
        EXPECT_EQ(settings::ReadRegistryValue(RegistryRoot::CurrentUser, key_, c.name, value), c.found)
            << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    std::string value = "before";
    EXPECT_FALSE(settings::ReadRegistryValue(RegistryRoot::CurrentUser, key_ + "\\missing", "x", value));
    EXPECT_EQ(value, "");
}

TEST_F(RegistryTest, WriteRegistryValueCreatesParentsAndStoresATerminatedText) {
    const std::string deep = key_ + "\\a\\b";
    ASSERT_EQ(settings::WriteRegistryValue(RegistryRoot::CurrentUser, deep, "Test", "22/12/26 10:00:00"), 0);
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, deep.c_str(), 0, KEY_QUERY_VALUE, &handle), ERROR_SUCCESS);
    char data[64];
    DWORD size = sizeof data;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(handle, "Test", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    RegCloseKey(handle);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::string(data, size), std::string("22/12/26 10:00:00\0", 18));
}

TEST(ReadSetting, TheFirstReadWritesTheTestStampUnderTheMachineKey) {
    // wine lets every user write HKEY_LOCAL_MACHINE, so the machine-wide store serves.
    settings::RegistryState = 0;
    settings::ReadSetting("Settings", "apppath", "default");
    EXPECT_EQ(settings::RegistryState, 1);
    char stamp[64];
    DWORD size = sizeof stamp;
    ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillbrook\\Test", "Test", RRF_RT_REG_SZ, nullptr,
                           stamp, &size),
              ERROR_SUCCESS);
    const std::string text(stamp);
    ASSERT_EQ(text.size(), 17u) << text;  // dd/mm/yy hh:nn:ss
    EXPECT_EQ(
        text.substr(2, 1) + text.substr(5, 1) + text.substr(8, 1) + text.substr(11, 1) + text.substr(14, 1),
        "// ::")
        << text;

    // A setting of the machine-wide key is read; a missing one is the default.
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillbrook\\Tallyleaf test", &handle),
              ERROR_SUCCESS);
    const char text1[] = "vbNullString";
    RegSetValueExA(handle, "null", 0, REG_SZ, reinterpret_cast<const BYTE*>(text1), sizeof text1);
    const DWORD one = 1;
    RegSetValueExA(handle, "Networkable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(handle);
    EXPECT_EQ(settings::ReadSetting("Tallyleaf test", "Networkable", "0"), "1");
    EXPECT_EQ(settings::ReadSetting("Tallyleaf test", "null", "default"), "");
    EXPECT_EQ(settings::ReadSetting("Tallyleaf test", "missing", "default"), "default");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillbrook\\Tallyleaf test");
}

TEST(UserSettings, ReadsTheKeyTheClassicRunTimeWrites) {
    const std::string section = "Tallyleaf test " + std::to_string(GetCurrentProcessId());
    const std::string key = "Software\\VB and VBA Program Settings\\Quillbrook\\" + section;
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, key.c_str(), &handle), ERROR_SUCCESS);
    const char text[] = "D:\\Shared";
    ASSERT_EQ(RegSetValueExA(handle, "apppath", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    RegCloseKey(handle);
    EXPECT_EQ(GetSetting("Quillbrook", section, "apppath", "default"), "D:\\Shared");
    EXPECT_EQ(GetSetting("Quillbrook", section, "missing", "default"), "default");
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
}

}  // namespace
}  // namespace tallyleaf::platform
