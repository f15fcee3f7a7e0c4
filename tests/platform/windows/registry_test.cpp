// The registry layer over advapi32, and module Registry's reads and writes
// on top of it, against the real (wine) registry. Each test works below its
// own key under HKEY_CURRENT_USER and removes it at the end.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstring>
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
    // Stores a text with the Unicode call, as a Unicode program would.
    void StoreWide(const char* name, const std::wstring& text) {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, key_.c_str(), &handle), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(handle, std::wstring(name, name + std::strlen(name)).c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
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
        // Any length reads: the system answers "more data" and the value
        // is asked for again with the room it needs.
        {"1025 bytes", REG_SZ, std::vector<std::uint8_t>(1025, 'x'), true, std::string(1025, 'x')},
        {"100,000 bytes", REG_SZ, std::vector<std::uint8_t>(100'000, 'y'), true, std::string(100'000, 'y')},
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

// The registry holds its texts in UTF-16; the component reads them as
// UTF-8: what the host wrote through the ANSI functions reads as the host
// meant it, and so does what no ANSI code page holds. The 1024-byte limit
// counts the UTF-8 bytes.
TEST_F(RegistryTest, TextsReadAsTheyWereWrittenWhateverTheCodePage) {
    if (GetACP() == 1252) {
        Store("ansi", REG_SZ, Bytes(std::string("C:\\Caf\xE9\0", 8)));  // "C:\Café" in Windows-1252
        std::string value;
        EXPECT_TRUE(settings::ReadRegistryValue(RegistryRoot::CurrentUser, key_, "ansi", value));
        EXPECT_EQ(value, "C:\\Caf\xC3\xA9");
    }
    const struct {
        const char* name;
        std::wstring stored;
        bool found;
        std::string value;
    } cases[] = {
        {"cyrillic", L"D:\\\u041E\u0442\u0447\u0451\u0442\u044B", true,
         "D:\\\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82\xD1\x8B"},    // D:\Отчёты
        {"cjk", L"\u4E2D\u6587", true, "\xE4\xB8\xAD\xE6\x96\x87"},  // 中文
        {"beyond U+FFFF", std::wstring{wchar_t(0xD801), wchar_t(0xDC00)}, true, "\xF0\x90\x90\x80"},
        {"1024 UTF-8 bytes", std::wstring(511, L'\u00E9') + L"x", true,
         [] {
             std::string text;
             for (int i = 0; i < 511; ++i) text += "\xC3\xA9";
             return text + "x";
         }()},  // 1023 bytes of text and the terminating zero
        // Any length reads, counted in UTF-8 bytes or otherwise.
        {"1025 UTF-8 bytes", std::wstring(512, L'\u00E9'), true,
         [] {
             std::string text;
             for (int i = 0; i < 512; ++i) text += "\xC3\xA9";
             return text;
         }()},
    };
    for (const auto& c : cases) {
        StoreWide(c.name, c.stored);
        std::string value = "before";
        EXPECT_EQ(settings::ReadRegistryValue(RegistryRoot::CurrentUser, key_, c.name, value), c.found)
            << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }

    // An unpaired surrogate is no text: the read fails, naming the value.
    StoreWide("broken", std::wstring{L'a', wchar_t(0xDC00)});
    std::string value;
    try {
        settings::ReadRegistryValue(RegistryRoot::CurrentUser, key_, "broken", value);
        ADD_FAILURE() << "read as " << value;
    } catch (const Error& error) {
        EXPECT_NE(error.description().find("the registry value \"broken\""), std::string::npos)
            << error.description();
    }

    // Written by the component, read back by a Unicode program.
    ASSERT_EQ(settings::WriteRegistryValue(RegistryRoot::CurrentUser, key_, "written", "\xE4\xB8\xAD"), 0);
    wchar_t back[8] = {};
    DWORD size = sizeof back;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, std::wstring(key_.begin(), key_.end()).c_str(), L"written",
                           RRF_RT_REG_SZ, nullptr, back, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(back), L"\u4E2D");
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
