// RegistryFile: every value form read and written back, unknown lines kept.
#include "platform/registry_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tallyleaf::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the bytes a string value is expected to hold: the characters and, unless withZero is
// false, one closing zero. "ab" becomes 61 62 00, or just 61 62. The zero is part of the compared
// data because a string written in hex form may lack it, and that difference has to survive.
Bytes TextBytes(std::string_view text, bool withZero = true) {
    Bytes b(text.begin(), text.end());
    if (withZero) b.push_back(0);
    return b;
}

constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings";

// Besides the readable forms, the sample has lines that must survive without giving a value: a
// comment, a dword without valid digits, a deletion and a key under HKEY_USERS. The blob value
// runs over two lines that together make one entry.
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

// The lookups spell the key and some names in other letter case than the file does, so this also
// shows that names compare without regard to case.
TEST(RegistryFileTest, ReadsEveryValueForm) {
    auto file = RegistryFile::Parse(kSample);
    struct Case {
        const char* name;
        RegistryType type;
        Bytes data;
    };
    // Dword data is little-endian, so dword:0000000a becomes 0a 00 00 00. Hex forms are taken byte
    // for byte: hex(1):61,62 is a string without a closing zero, and hex(1): with nothing after it
    // is a string of no bytes, which is still a value that is found.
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
        auto value = file.FindValue("hkey_local_machine\\software\\QUILLBROOK\\settings", c.name);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, c.type);
        EXPECT_EQ(value->data, c.data);
    }
    // Lines not understood take no part in lookups.
    EXPECT_FALSE(file.FindValue(kKey, "broken"));
    EXPECT_FALSE(file.FindValue(kKey, "gone"));
    EXPECT_FALSE(file.FindValue("HKEY_USERS\\S-1-5-18", "other"));
    // No line names this key; it exists because a key below it does.
    EXPECT_TRUE(file.HasKey("HKEY_LOCAL_MACHINE\\SOFTWARE"));
    // A parent must end at a backslash, so the first letters of Quillbrook do not make a key.
    EXPECT_FALSE(file.HasKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Quill"));
}

TEST(RegistryFileTest, RewritesOnlyWhatChanged) {
    auto file = RegistryFile::Parse(kSample);
    EXPECT_EQ(file.Serialize(), kSample);

    // The value keeps its place in the file although its type changes from dword to string.
    file.SetValue(kKey, RegistryValue::Text("Networkable", "1"));
    file.SetValue(kKey, RegistryValue{"added", RegistryType::Dword, {0xff, 0xff, 0xff, 0xff}});
    // Forty bytes make 119 characters of digits and commas. However the writer lays them out,
    // reading back has to give all forty.
    file.SetValue("HKEY_CURRENT_USER\\Software\\New",
                  RegistryValue{"long", RegistryType::Binary, Bytes(40, 0xab)});
    std::string text = file.Serialize();
    for (const char* kept :
         {"; kept by the administrator\n", "\"broken\"=dword:xyz\n", "\"gone\"=-\n",
          "[HKEY_USERS\\S-1-5-18]\n\"other\"=\"root\"\n", "\"blob\"=hex:01,02,\\\n  03,ff\n"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
    EXPECT_NE(text.find("\"Networkable\"=\"1\"\n\"expand\""), std::string::npos) << "replaced in place";
    // A new value goes directly after the last line of its key, here the deletion line, and before
    // the blank line that separates it from the next key.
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
    // The first two lines lack the closing quote of the name, and the third has a good name but zz
    // for a byte. If a trailing backslash still joined the following line to them, the Test value
    // written below would disappear at the next reading.
    for (std::string broken : {"\"bad=hex:00,01,\\\\", "\"bad=hex:00,01,\\", "\"bad\"=hex:zz,\\"}) {
        auto file = RegistryFile::Parse("REGEDIT4\n\n[" + std::string(kKey) + "]\n" + broken + "\n");
        // The text ends in a backslash itself. It has to be written doubled, since a single one
        // would escape the closing quote.
        file.SetValue(kKey, RegistryValue::Text("Test", "22/12/26 10:00:00\\"));
        std::string text = file.Serialize();
        EXPECT_NE(text.find(broken + "\n"), std::string::npos) << text;
        auto again = RegistryFile::Parse(text);
        ASSERT_TRUE(again.FindValue(kKey, "Test")) << text;
        EXPECT_EQ(again.FindValue(kKey, "Test")->data, TextBytes("22/12/26 10:00:00\\"));
        EXPECT_EQ(again.Serialize(), text);
    }
}

TEST(RegistryFileTest, CanonicalFormsRoundTrip) {
    RegistryFile file = RegistryFile::Parse("");
    // Several of these do not fit the plain forms. A line break would end a quoted line, and a
    // string with an inner zero and no closing one has no quoted spelling. The short dword {1, 1}
    // stands for the same number as {1, 1, 0, 0}, so written as dword: it would come back with
    // four bytes instead of two. Each must return with its own type and exact bytes.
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
    // The bytes 01 01 00 00 are 1 + 256 = 257, which is 0x101.
    EXPECT_NE(text.find("\"dword\"=dword:00000101\n"), std::string::npos) << text;
    auto again = RegistryFile::Parse(text);
    for (const auto& v : values) {
        SCOPED_TRACE(v.name);
        auto read = again.FindValue("HKEY_LOCAL_MACHINE\\K", v.name);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->type, v.type);
        EXPECT_EQ(read->data, v.data);
    }
}

TEST(RegistryFileTest, DeletesValuesAndKeyTrees) {
    // A, A\B and AB tell a real subkey from a name that merely begins alike: deleting A has to
    // take A\B with it and leave AB.
    auto file = RegistryFile::Parse(
        "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\A]\r\n@=\"a\"\r\n\r\n[HKEY_CLASSES_ROOT\\A\\B]\r\n"
        "\"x\"=\"1\"\r\n\r\n[HKEY_CLASSES_ROOT\\AB]\r\n@=\"keep\"\r\n");
    // Only direct children are listed, so A\B does not show up here.
    EXPECT_EQ(file.SubKeyNames("HKEY_CLASSES_ROOT"), (std::vector<std::string>{"A", "AB"}));
    EXPECT_TRUE(file.DeleteValue("HKEY_CLASSES_ROOT\\a\\b", "X"));
    EXPECT_FALSE(file.DeleteValue("HKEY_CLASSES_ROOT\\a\\b", "X"));
    // A key stays when its last value is deleted.
    EXPECT_TRUE(file.HasKey("HKEY_CLASSES_ROOT\\A\\B"));
    EXPECT_TRUE(file.DeleteKeyTree("HKEY_CLASSES_ROOT\\a"));
    EXPECT_FALSE(file.HasKey("HKEY_CLASSES_ROOT\\A\\B"));
    EXPECT_FALSE(file.DeleteKeyTree("HKEY_CLASSES_ROOT\\a"));
    EXPECT_TRUE(file.FindValue("HKEY_CLASSES_ROOT\\AB", ""));
    // The blank lines that belonged to the deleted keys go with them, and the CRLF line ends stay.
    EXPECT_EQ(file.Serialize(), "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\AB]\r\n@=\"keep\"\r\n");
}

// UTF-16LE with a byte-order mark, as regedit exports it.
std::string Utf16Le(std::u16string_view text, bool bom = true) {
    std::string bytes = bom ? "\xFF\xFE" : "";
    // Low byte first, so U+00C4 becomes C4 00. Each half of a surrogate pair is a char16_t of its
    // own, which lets pairs and lone halves pass through without special handling.
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Changed: a version 5 file used to be written back as REGEDIT4 in UTF-8;
// now it keeps its header, its encoding and, for text types in hex form,
// UTF-16LE data.
TEST(RegistryFileTest, Version5FilesInUtf16AreReadAndWrittenInTheirOwnForm) {
    // In this format the hex(2) bytes are UTF-16LE: 25,00,41,00,25,00,00,00 are %, A, % and a zero
    // character. Lookups give the same text in UTF-8, the four bytes 25 41 25 00.
    const std::u16string exported =
        u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ä]\r\n"
        u"\"name\"=\"välue\" ; as exported\r\n\"path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
        u"\"emoji\"=\"\U0001F600\"\r\n\"broken\"=dword:zz\r\n";
    auto file = RegistryFile::Parse(Utf16Le(exported));
    EXPECT_EQ(file.format(), RegistryFile::Format::Version5);
    EXPECT_EQ(file.encoding(), RegistryFile::Encoding::Utf16LeWithBom);
    const char* key = "HKEY_CURRENT_USER\\Software\\Ä";
    EXPECT_EQ(file.FindValue(key, "NAME")->data, TextBytes("välue"));
    EXPECT_EQ(file.FindValue(key, "path")->data, TextBytes("%A%"));
    EXPECT_EQ(file.FindValue(key, "emoji")->data, TextBytes("\U0001F600"));
    ASSERT_EQ(file.problemCount(), 1u);
    EXPECT_EQ(file.problems()[0].line, 7u);
    EXPECT_EQ(file.Serialize(), Utf16Le(exported)) << "unchanged, so the same bytes";

    file.SetValue(key, RegistryValue::Text("name", "nëw"));
    file.SetValue(key, RegistryValue{"more", RegistryType::ExpandString, TextBytes("%Ü%")});
    // Only the replaced line changes, and with it goes its trailing comment. The new expandable
    // string is written as UTF-16LE to match the header: Ü is U+00DC and becomes dc,00, and the
    // closing zero takes two bytes.
    EXPECT_EQ(file.Serialize(),
              Utf16Le(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ä]\r\n"
                      u"\"name\"=\"nëw\"\r\n\"path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
                      u"\"emoji\"=\"\U0001F600\"\r\n\"broken\"=dword:zz\r\n"
                      u"\"more\"=hex(2):25,00,dc,00,25,00,00,00\r\n"));
    auto again = RegistryFile::Parse(file.Serialize());
    EXPECT_EQ(again.FindValue(key, "more")->data, TextBytes("%Ü%"));
    EXPECT_EQ(again.FindValue(key, "name")->data, TextBytes("nëw"));
}

// Bytes that are no characters survive: an unpaired surrogate in a UTF-16
// file, an odd last byte, bytes that are not UTF-8 in a UTF-8 file.
TEST(RegistryFileTest, DamagedTextIsWrittenBackAsItWas) {
    // The final 41 is half a UTF-16 character. In the UTF-8 sample FF can never occur in valid
    // text, and C3 would need a continuation byte where a blank follows.
    std::string utf16 = Utf16Le(u"REGEDIT4\r\n; lone \xD800 here\r\n[HKEY_CURRENT_USER\\A]\r\n") + "\x41";
    std::string utf8 = "\xEF\xBB\xBFREGEDIT4\n; \xFF\xC3 not UTF-8\n[HKEY_CURRENT_USER\\A]\n";
    for (const std::string& bytes : {utf16, utf8}) {
        auto file = RegistryFile::Parse(bytes);
        EXPECT_EQ(file.Serialize(), bytes);
        file.SetValue("HKEY_CURRENT_USER\\A", RegistryValue::Text("v", "x"));
        auto text = file.Serialize();
        EXPECT_EQ(RegistryFile::Parse(text).FindValue("HKEY_CURRENT_USER\\A", "v")->data, TextBytes("x"));
        // For the UTF-16 sample the comparison stops one byte short: once a value is added, the
        // odd last byte is not required to stay where it was. Everything before it must still
        // stand unchanged at the front.
        EXPECT_EQ(text.substr(0, bytes.size() - (bytes == utf16 ? 1 : 0)),
                  bytes.substr(0, bytes.size() - (bytes == utf16 ? 1 : 0)))
            << "the value is added after what was there";
    }
}

// What regedit imports and what it refuses, line by line. Each file is
// "HEADER" + line end + "[HKEY_LOCAL_MACHINE\K]" + line end + LINE.
TEST(RegistryFileTest, ReadsWhatRegeditImportsAndNothingItRefuses) {
    struct Case {
        const char* what;
        std::string header;
        std::string line;
        std::optional<Bytes> value;  // of "v" in the key; nullopt: not read
        // Stays 0 for rows with a refused header, because none of their lines are read, and for a
        // deletion, which is understood but gives no value.
        std::size_t problems = 0;
        // Used after the header, the key line and the value line alike.
        std::string eol = "\r\n";
    };
    const std::string v4 = "REGEDIT4", v5 = "Windows Registry Editor Version 5.00";
    const Case cases[] = {
        {"REGEDIT4", v4, "\"v\"=\"x\"", TextBytes("x")},
        {"version 5.00", v5, "\"v\"=\"x\"", TextBytes("x")},
        {"blanks before the header", "  \tREGEDIT4", "\"v\"=\"x\"", TextBytes("x")},
        {"lower case header", "regedit4", "\"v\"=\"x\"", std::nullopt},
        {"a blank inside", "REGEDIT 4", "\"v\"=\"x\"", std::nullopt},
        {"more after REGEDIT4", "REGEDIT4FOO", "\"v\"=\"x\"", std::nullopt},
        {"blanks after REGEDIT4", "REGEDIT4 ", "\"v\"=\"x\"", std::nullopt},
        {"version 3", "REGEDIT3", "\"v\"=\"x\"", std::nullopt},
        {"the Windows 3.1 form", "REGEDIT", "\"v\"=\"x\"", std::nullopt},
        {"version 4.00", "Windows Registry Editor Version 4.00", "\"v\"=\"x\"", std::nullopt},
        {"version 5 in lower case", "windows registry editor version 5.00", "\"v\"=\"x\"", std::nullopt},
        {"a blank line before the header", "\r\nREGEDIT4", "\"v\"=\"x\"", std::nullopt},
        {"LF line ends", v4, "\"v\"=\"x\"", TextBytes("x"), 0, "\n"},
        {"CR line ends (old Mac)", v4, "\"v\"=\"x\"", TextBytes("x"), 0, "\r"},
        {"CR line ends, hex continued", v4, "\"v\"=hex:01,\\\r  02", Bytes{1, 2}, 0, "\r"},
        {"comment after text", v4, "\"v\"=\"x\";note", TextBytes("x")},
        {"comment after blanks", v4, "\"v\"=\"x\"  ; note", TextBytes("x")},
        {"comment after a tab", v4, "\"v\"=\"x\"\t;note", TextBytes("x")},
        {"comment after dword", v4, "\"v\"=dword:0000000a ;ten", Bytes{10, 0, 0, 0}},
        {"comment after hex", v4, "\"v\"=hex:01,02 ; two", Bytes{1, 2}},
        {"semicolon inside the text", v4, "\"v\"=\"a;b\"", TextBytes("a;b")},
        {"blanks around =", v4, "\"v\" = \"x\"", TextBytes("x")},
        {"blanks before the value", v4, "  \t\"v\"=\"x\"", TextBytes("x")},
        {"blanks after the text", v4, "\"v\"=\"x\"   ", TextBytes("x")},
        {"escapes", v4, "\"v\"=\"a\\\\b\\\"c\\n\"", TextBytes("a\\b\"c\\n")},
        {"short dword", v4, "\"v\"=dword:1", Bytes{1, 0, 0, 0}},
        {"empty hex", v4, "\"v\"=hex:", Bytes{}},
        {"hex(N) with blanks after commas", v4, "\"v\"=hex(2):41, 00", Bytes{'A', 0}},
        {"version 5 hex(2) is UTF-16LE", v5, "\"v\"=hex(2):41,00,00,00", TextBytes("A")},
        {"text without closing quote", v4, "\"v\"=\"x", std::nullopt, 1},
        {"name without closing quote", v4, "\"v=\"x\"", std::nullopt, 1},
        {"no = after the name", v4, "\"v\" \"x\"", std::nullopt, 1},
        {"more after the text", v4, "\"v\"=\"x\" y", std::nullopt, 1},
        {"dword of letters", v4, "\"v\"=dword:zz", std::nullopt, 1},
        {"dword of nine digits", v4, "\"v\"=dword:000000001", std::nullopt, 1},
        {"dword with a blank first", v4, "\"v\"=dword: 1", std::nullopt, 1},
        {"hex of three digits", v4, "\"v\"=hex:012", std::nullopt, 1},
        {"hex ending in a comma", v4, "\"v\"=hex:01,", std::nullopt, 1},
        {"unknown data", v4, "\"v\"=word:1", std::nullopt, 1},
        {"deletion", v4, "\"v\"=-", std::nullopt, 0},
        {"a line of nothing known", v4, "v=x", std::nullopt, 1},
        {"# is no comment", v4, "# note", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto file =
            RegistryFile::Parse(c.header + c.eol + "[HKEY_LOCAL_MACHINE\\K]" + c.eol + c.line + c.eol);
        auto value = file.FindValue("HKEY_LOCAL_MACHINE\\K", "v");
        EXPECT_EQ(value.has_value(), c.value.has_value());
        // Presence was compared above; the data is compared only when both sides have some, so a
        // mismatch is reported without reading an empty optional.
        if (value && c.value) {
            EXPECT_EQ(value->data, *c.value);
        }
        EXPECT_EQ(file.problemCount(), c.problems);
        // The two exact headers and the one with blanks in front are accepted. A blank line in
        // front is not the same as blanks and is refused.
        EXPECT_EQ(file.IsRegistryFile(), c.header == v4 || c.header == v5 || c.header == "  \tREGEDIT4");
    }
}

// Keys regedit reads and keys it does not hold.
TEST(RegistryFileTest, KeyLines) {
    // Values under a key line that cannot be used must not fall to the key above. After the
    // deletion line for B, "v"="b" would otherwise replace the "a" of key A, since the last line
    // that gives a value wins.
    auto file = RegistryFile::Parse(
        "REGEDIT4\n"
        "\"before\"=\"no key\"\n"          // line 2: belongs to no key
        "  [HKEY_LOCAL_MACHINE\\A\\]  \n"  // blanks around, trailing backslash
        "\"v\"=\"a\"\n"
        "[-HKEY_LOCAL_MACHINE\\B]\n"  // a deletion: not a key of the file
        "\"v\"=\"b\"\n"
        "[HKEY_USERS\\C]\n"  // a root the files do not hold
        "\"v\"=\"c\"\n"
        "[HKEY_NOWHERE\\D]\n"  // line 9: no such root
        "\"v\"=\"d\"\n"
        "[HKEY_LOCAL_MACHINE\\E\n"  // line 11: not closed
        "\"v\"=\"e\"\n"
        "[hkey_local_machine\\F]\n"
        "\"V\"=\"f\"\n");
    EXPECT_EQ(file.FindValue("HKEY_LOCAL_MACHINE\\A", "v")->data, TextBytes("a"));
    for (const char* key :
         {"HKEY_LOCAL_MACHINE\\B", "HKEY_USERS\\C", "HKEY_NOWHERE\\D", "HKEY_LOCAL_MACHINE\\E"}) {
        EXPECT_FALSE(file.HasKey(key)) << key;
        EXPECT_FALSE(file.FindValue(key, "v")) << key;
    }
    // A good key line ends the skipping, and its root may be in lower case.
    EXPECT_EQ(file.FindValue("HKEY_LOCAL_MACHINE\\f", "v")->data, TextBytes("f"));
    std::vector<std::size_t> lines;
    for (const auto& problem : file.problems()) lines.push_back(problem.line);
    EXPECT_EQ(lines, (std::vector<std::size_t>{2, 9, 11}));
}

// A line that cannot be read is listed with its number and the reason,
// and stays in the file exactly as it was, whatever is changed around it.
TEST(RegistryFileTest, UnreadableLinesAreListedAndKeptByteForByte) {
    const std::string text =
        "REGEDIT4\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\r\n"
        "\"apppath\"=\"/srv/q\r\n"       // line 4
        "\"Networkable\"=dword:zz   \n"  // line 5, with its own line end
        "\"DatabaseLocation\"=\"/srv/q/property.mdb\"\r\n"
        "  garbage \x01\xFF\r\n"  // line 7
        "\"Test\"=\"old\"\r\n";
    auto file = RegistryFile::Parse(text);
    ASSERT_EQ(file.problemCount(), 3u);
    EXPECT_EQ(file.problems()[0].line, 4u);
    // The text of a problem comes without its line end.
    EXPECT_EQ(file.problems()[0].text, "\"apppath\"=\"/srv/q");
    EXPECT_EQ(file.problems()[0].reason, "the text has no closing quote");
    EXPECT_EQ(file.problems()[1].line, 5u);
    EXPECT_EQ(file.problems()[1].reason, "dword: takes 1 to 8 hexadecimal digits, such as dword:0000000a");
    EXPECT_EQ(file.problems()[2].line, 7u);
    EXPECT_FALSE(file.FindValue(kKey, "apppath"));
    EXPECT_EQ(file.FindValue(kKey, "DatabaseLocation")->data, TextBytes("/srv/q/property.mdb"));

    file.SetValue(kKey, RegistryValue::Text("Test", "new"));
    file.SetValue(kKey, RegistryValue::Text("Added", "1"));
    std::string expected = text;
    expected.replace(expected.find("\"Test\"=\"old\""), 12, "\"Test\"=\"new\"");
    expected += "\"Added\"=\"1\"\r\n";
    EXPECT_EQ(file.Serialize(), expected);
}

TEST(RegistryFileTest, ProblemsAreCountedButOnlyTheFirstKept) {
    std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\A]\n";
    for (int i = 0; i < 1000; ++i) text += "\"v" + std::to_string(i) + "\"=dword:zz\n";
    // One more unreadable line, 1001 with the thousand above, since its text is never closed.
    text += "\"long\"=\"" + std::string(500, 'x') + "\n";
    auto file = RegistryFile::Parse(text);
    EXPECT_EQ(file.problemCount(), 1001u);
    EXPECT_EQ(file.problems().size(), RegistryFile::kProblemsKept);
    EXPECT_EQ(file.problems().back().line, 2 + RegistryFile::kProblemsKept);
    // In a file of its own the line of 501 characters is the first problem and so is among those
    // kept; its text is cut to 120.
    EXPECT_EQ(RegistryFile::Parse("REGEDIT4\n\"" + std::string(500, 'x') + "\n").problems()[0].text.size(),
              120u);
}

// A file that does not begin with a header regedit accepts is not read and
// never changed: random bytes, a text without the header, regedit's older forms.
TEST(RegistryFileTest, AFileThatIsNotARegistryFileIsNeverChanged) {
    std::string random;
    // Looks random but is the same on each run: 13, 180, 91 and so on. As 167 is odd, the 256
    // steps give each byte value exactly once.
    for (int i = 0; i < 256; ++i) random += static_cast<char>((i * 167 + 13) & 0xFF);
    // Two of these contain REGEDIT4 and are still refused: in one it stands on the second line, in
    // the other it is UTF-16 without a byte-order mark.
    const std::string others[] = {
        random,
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\n\"apppath\"=\"/srv\"\n",
        "my notes\nREGEDIT4\n",
        "REGEDIT\n[HKEY_CLASSES_ROOT\\x]\n",
        Utf16Le(u"REGEDIT4\r\n", false),
    };
    for (const auto& bytes : others) {
        auto file = RegistryFile::Parse(bytes);
        EXPECT_EQ(file.format(), RegistryFile::Format::NotRegistry);
        EXPECT_FALSE(file.IsRegistryFile());
        EXPECT_FALSE(file.HasKey("HKEY_LOCAL_MACHINE\\SOFTWARE"));
        EXPECT_FALSE(file.FindValue(kKey, "apppath"));
        // On such a file the changes have no effect and the deletions report false; the unchanged
        // bytes at the end confirm both.
        file.CreateKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\X");
        file.SetValue(kKey, RegistryValue::Text("apppath", "x"));
        EXPECT_FALSE(file.DeleteValue(kKey, "apppath"));
        EXPECT_FALSE(file.DeleteKeyTree("HKEY_LOCAL_MACHINE\\SOFTWARE"));
        EXPECT_EQ(file.Serialize(), bytes);
    }
}

// No bytes, or blank lines only: a new file, which may be written.
TEST(RegistryFileTest, AnEmptyFileBecomesARegistryFile) {
    for (std::string blank : {"", "\n\n", "\r\n  \r\n"}) {
        auto file = RegistryFile::Parse(blank);
        EXPECT_EQ(file.format(), RegistryFile::Format::Empty);
        EXPECT_TRUE(file.IsRegistryFile());
        file.SetValue("HKEY_CURRENT_USER\\A", RegistryValue::Text("v", "x"));
        auto text = file.Serialize();
        EXPECT_TRUE(text.starts_with("REGEDIT4")) << text;
        auto again = RegistryFile::Parse(text);
        EXPECT_EQ(again.format(), RegistryFile::Format::Regedit4);
        EXPECT_EQ(again.FindValue("HKEY_CURRENT_USER\\A", "v")->data, TextBytes("x"));
    }
    // A file that holds nothing but the UTF-16 mark is empty too, but the mark decides its form:
    // it gets the version 5 header, CRLF line ends and UTF-16 text, where the files above start
    // with REGEDIT4.
    auto utf16 = RegistryFile::Parse("\xFF\xFE");
    utf16.SetValue("HKEY_CURRENT_USER\\A", RegistryValue::Text("v", "x"));
    EXPECT_EQ(
        utf16.Serialize(),
        Utf16Le(
            u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"x\"\r\n\r\n"));
}

// A file of many keys and values finds each by its name, as the last line
// that gives it, after changes too.
TEST(RegistryFileTest, LookupsInALargeFile) {
    // 300 keys with 30 dwords each, all holding the last digit of the key number, so a value of
    // K123 must read 3, and one taken from a neighbouring key would show.
    std::string text = "REGEDIT4\n\n";
    for (int k = 0; k < 300; ++k) {
        text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\K" + std::to_string(k) + "]\n";
        for (int v = 0; v < 30; ++v)
            text += "\"v" + std::to_string(v) + "\"=dword:" + std::to_string(k % 10) + "\n";
        text += "\n";
    }
    // K7 appears a second time, and its V3 differs from the first in case and type. The later line
    // wins, so v3 gives "again" and not 7.
    text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\K7]\n\"V3\"=\"again\"\n";
    auto file = RegistryFile::Parse(text);
    EXPECT_EQ(file.FindValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\K123", "v29")->data, (Bytes{3, 0, 0, 0}));
    EXPECT_EQ(file.FindValue("HKEY_LOCAL_MACHINE\\software\\k7", "v3")->data, TextBytes("again"));
    // v30 and K300 are each one past the last that exists.
    EXPECT_FALSE(file.FindValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\K123", "v30"));
    EXPECT_FALSE(file.FindValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\K300", "v1"));
    // The new line is longer than the dword it replaces, so the text behind it moves. The loop
    // below looks before it (K4), in it, right after it (K6) and in the last numbered key (K299),
    // where a stale position would give a wrong value.
    file.SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\K5", RegistryValue::Text("v1", "longer than before"));
    for (int k : {4, 5, 6, 299}) {
        for (int v : {0, 1, 2, 29}) {
            SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(v));
            auto found = file.FindValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\K" + std::to_string(k),
                                        "v" + std::to_string(v));
            ASSERT_TRUE(found);
            if (k == 5 && v == 1) {
                EXPECT_EQ(found->data, TextBytes("longer than before"));
            } else {
                EXPECT_EQ(found->data, (Bytes{static_cast<std::uint8_t>(k % 10), 0, 0, 0}));
            }
        }
    }
    // Writing is stable: reading the result and writing it again changes nothing.
    EXPECT_EQ(RegistryFile::Parse(file.Serialize()).Serialize(), file.Serialize());

    // Changes keep the index right without reading the file again: what the
    // changed file finds is what a fresh reading of its text finds.
    file.SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\New", RegistryValue::Text("a", "1"));  // a new last key
    file.SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\New", RegistryValue::Text("b", "2"));  // into the last key
    // Differs from "a" in case only, so it replaces that value and adds no third one.
    file.SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\New", RegistryValue::Text("A", "3"));  // replaced
    file.SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\K9",
                  RegistryValue::Text("added", "4"));  // into a middle key
    // v0 is the first value of K299, so the long text moves the other values of the same key,
    // which the v1 pair below checks.
    file.SetValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\K299", RegistryValue::Text("v0", std::string(200, 'x')));
    const auto fresh = RegistryFile::Parse(file.Serialize());
    // The pairs take in changed values and what lies next to them: K10 comes after K9, v29 is the
    // last old value before "added", and K7 has v3 on two lines.
    for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{{"New", "a"},
                                                                                    {"New", "b"},
                                                                                    {"K9", "added"},
                                                                                    {"K9", "v29"},
                                                                                    {"K10", "v0"},
                                                                                    {"K299", "v0"},
                                                                                    {"K299", "v1"},
                                                                                    {"K7", "v3"},
                                                                                    {"K8", "v3"}}) {
        SCOPED_TRACE(key + "/" + name);
        const std::string path = "HKEY_LOCAL_MACHINE\\SOFTWARE\\" + key;
        auto changed = file.FindValue(path, name), read = fresh.FindValue(path, name);
        ASSERT_TRUE(changed);
        ASSERT_TRUE(read);
        EXPECT_EQ(changed->data, read->data);
        EXPECT_TRUE(file.HasKey(path));
    }
    // The loop compares two readings with each other, which could agree on a wrong value, so the
    // replaced one is also held against its known text.
    EXPECT_EQ(file.FindValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\New", "a")->data, TextBytes("3"));
}

}  // namespace
}  // namespace tallyleaf::platform
