// RegistryFile: every value form read and written back, unknown lines kept.
#include "platform/registry_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallyleaf::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes TextBytes(std::string_view text, bool withZero = true) {
    Bytes b(text.begin(), text.end());
    if (withZero) b.push_back(0);
    return b;
}

constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings";

const std::string kSample =
    "REGEDIT4\n"
    "\n"
    "; kept by the administrator\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\n"
    "@=\"default text\"\n"
    "\"apppath\"=\"C:\\\\Quillbrook\\\\\"\n"
    "\"quote\"=\"say \\\"hi\\\"\"\n"
    "\"Networkable\"=dword:0000000a\n"
    "\"expand\"=hex(2):25,48,4f,4d,45,25,00\n"
    "\"blob\"=hex:01,02,\\\n"
    "  03,ff\n"
    "\"nozero\"=hex(1):61,62\n"
    "\"empty\"=hex(1):\n"
    "\"multi\"=hex(7):61,00,62,00,00\n"
    "\"qword\"=hex(b):01,00,00,00,00,00,00,00\n"
    "\"broken\"=dword:xyz\n"
    "\"gone\"=-\n"
    "\n"
    "[HKEY_USERS\\S-1-5-18]\n"
    "\"other\"=\"root\"\n"
    "\n";

TEST(RegistryFileTest, ReadsEveryValueForm) {
    auto file = RegistryFile::Parse(kSample);
    struct Case {
        const char* name;
        RegistryType type;
        Bytes data;
    };
    const Case cases[] = {
        {"", RegistryType::String, TextBytes("default text")},
        {"APPPATH", RegistryType::String, TextBytes("C:\\Quillbrook\\")},
        {"quote", RegistryType::String, TextBytes("say \"hi\"")},
        {"networkable", RegistryType::Dword, {0x0a, 0, 0, 0}},
        {"expand", RegistryType::ExpandString, TextBytes("%HOME%")},
        {"blob", RegistryType::Binary, {1, 2, 3, 0xff}},
        {"nozero", RegistryType::String, TextBytes("ab", false)},
        {"empty", RegistryType::String, {}},
        {"multi", RegistryType::MultiString, {'a', 0, 'b', 0, 0}},
        {"qword", RegistryType::Qword, {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RegistryValue* value =
            file.FindValue("hkey_local_machine\\software\\QUILLBROOK\\settings", c.name);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->type, c.type);
        EXPECT_EQ(value->data, c.data);
    }
    // Lines not understood take no part in lookups.
    EXPECT_EQ(file.FindValue(kKey, "broken"), nullptr);
    EXPECT_EQ(file.FindValue(kKey, "gone"), nullptr);
    EXPECT_EQ(file.FindValue("HKEY_USERS\\S-1-5-18", "other"), nullptr);
    EXPECT_TRUE(file.HasKey("HKEY_LOCAL_MACHINE\\SOFTWARE"));
    EXPECT_FALSE(file.HasKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quill"));
}

TEST(RegistryFileTest, RewritesOnlyWhatChanged) {
    auto file = RegistryFile::Parse(kSample);
    EXPECT_EQ(file.Serialize(), kSample);

    file.SetValue(kKey, RegistryValue::Text("Networkable", "1"));
    file.SetValue(kKey, RegistryValue{"added", RegistryType::Dword, {0xff, 0xff, 0xff, 0xff}});
    file.SetValue("HKEY_CURRENT_USER\\Software\\New",
                  RegistryValue{"long", RegistryType::Binary, Bytes(40, 0xab)});
    std::string text = file.Serialize();
    for (const char* kept :
         {"; kept by the administrator\n", "\"broken\"=dword:xyz\n", "\"gone\"=-\n",
          "[HKEY_USERS\\S-1-5-18]\n\"other\"=\"root\"\n", "\"blob\"=hex:01,02,\\\n  03,ff\n"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
    EXPECT_NE(text.find("\"Networkable\"=\"1\"\n\"expand\""), std::string::npos) << "replaced in place";
    EXPECT_NE(text.find("\"added\"=dword:ffffffff\n\n[HKEY_USERS"), std::string::npos) << text;

    // What was written reads back as the same values.
    auto again = RegistryFile::Parse(text);
    EXPECT_EQ(again.Serialize(), text);
    EXPECT_EQ(again.FindValue(kKey, "networkable")->data, TextBytes("1"));
    EXPECT_EQ(again.FindValue(kKey, "added")->type, RegistryType::Dword);
    EXPECT_EQ(again.FindValue("HKEY_CURRENT_USER\\Software\\New", "long")->data, Bytes(40, 0xab));
    EXPECT_EQ(again.FindValue(kKey, "nozero")->data, TextBytes("ab", false));
    EXPECT_EQ(again.FindValue(kKey, "empty")->data, Bytes{});
}

// A broken line that ends in a backslash is no hex continuation: a value
// written after it stays a value of its own.
TEST(RegistryFileTest, ABrokenLineDoesNotSwallowTheValueAfterIt) {
    for (std::string broken : {"\"bad=hex:00,01,\\\\", "\"bad=hex:00,01,\\", "\"bad\"=hex:zz,\\"}) {
        auto file = RegistryFile::Parse("REGEDIT4\n\n[" + std::string(kKey) + "]\n" + broken + "\n");
        file.SetValue(kKey, RegistryValue::Text("Test", "22/12/26 10:00:00\\"));
        std::string text = file.Serialize();
        EXPECT_NE(text.find(broken + "\n"), std::string::npos) << text;
        auto again = RegistryFile::Parse(text);
        ASSERT_NE(again.FindValue(kKey, "Test"), nullptr) << text;
        EXPECT_EQ(again.FindValue(kKey, "Test")->data, TextBytes("22/12/26 10:00:00\\"));
        EXPECT_EQ(again.Serialize(), text);
    }
}

TEST(RegistryFileTest, CanonicalFormsRoundTrip) {
    RegistryFile file = RegistryFile::Parse("");
    const RegistryValue values[] = {
        RegistryValue::Text("", "default"),
        RegistryValue::Text("quotes \"and\" \\slashes\\", "C:\\x \"y\""),
        RegistryValue::Text("line break", "a\nb"),
        RegistryValue::Text("utf8", "Ünïcødé"),
        {"zero inside", RegistryType::String, {'a', 0, 'b', 0}},
        {"short dword", RegistryType::Dword, {1, 1}},
        {"dword", RegistryType::Dword, {0x01, 0x01, 0, 0}},
        {"expand", RegistryType::ExpandString, TextBytes("$HOME/x")},
        {"binary", RegistryType::Binary, Bytes(100, 0x5a)},
        {"odd type", static_cast<RegistryType>(0x1234), {9}},
    };
    for (const auto& v : values) file.SetValue("HKEY_LOCAL_MACHINE\\K", v);
    auto text = file.Serialize();
    EXPECT_TRUE(text.starts_with("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K]\n@=\"default\"\n")) << text;
    EXPECT_NE(text.find("\"dword\"=dword:00000101\n"), std::string::npos) << text;
    auto again = RegistryFile::Parse(text);
    for (const auto& v : values) {
        SCOPED_TRACE(v.name);
        const RegistryValue* read = again.FindValue("HKEY_LOCAL_MACHINE\\K", v.name);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->type, v.type);
        EXPECT_EQ(read->data, v.data);
    }
}

TEST(RegistryFileTest, DeletesValuesAndKeyTrees) {
    auto file = RegistryFile::Parse(
        "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\A]\r\n@=\"a\"\r\n\r\n[HKEY_CLASSES_ROOT\\A\\B]\r\n"
        "\"x\"=\"1\"\r\n\r\n[HKEY_CLASSES_ROOT\\AB]\r\n@=\"keep\"\r\n");
    EXPECT_EQ(file.SubKeyNames("HKEY_CLASSES_ROOT"), (std::vector<std::string>{"A", "AB"}));
    EXPECT_TRUE(file.DeleteValue("HKEY_CLASSES_ROOT\\a\\b", "X"));
    EXPECT_FALSE(file.DeleteValue("HKEY_CLASSES_ROOT\\a\\b", "X"));
    EXPECT_TRUE(file.HasKey("HKEY_CLASSES_ROOT\\A\\B"));
    EXPECT_TRUE(file.DeleteKeyTree("HKEY_CLASSES_ROOT\\a"));
    EXPECT_FALSE(file.HasKey("HKEY_CLASSES_ROOT\\A\\B"));
    EXPECT_FALSE(file.DeleteKeyTree("HKEY_CLASSES_ROOT\\a"));
    EXPECT_NE(file.FindValue("HKEY_CLASSES_ROOT\\AB", ""), nullptr);
    EXPECT_EQ(file.Serialize(), "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\AB]\r\n@=\"keep\"\r\n");
}

TEST(RegistryFileTest, ReadsVersion5FilesInUtf16) {
    std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ä]\r\n"
        u"\"name\"=\"välue\"\r\n\"path\"=hex(2):25,00,41,00,25,00,00,00\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    auto file = RegistryFile::Parse(bytes);
    EXPECT_EQ(file.FindValue("HKEY_CURRENT_USER\\Software\\Ä", "NAME")->data, TextBytes("välue"));
    EXPECT_EQ(file.FindValue("HKEY_CURRENT_USER\\Software\\Ä", "path")->data, TextBytes("%A%"));
    // Written back as REGEDIT4 in UTF-8, text types in UTF-8 too.
    EXPECT_EQ(file.Serialize(),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ä]\r\n\"name\"=\"välue\"\r\n"
              "\"path\"=hex(2):25,41,25,00\r\n");
}

}  // namespace
}  // namespace tallyleaf::platform
