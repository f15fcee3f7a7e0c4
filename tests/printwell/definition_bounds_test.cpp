// The bounds of a definition, checked before the TOML parser: its size, how
// deep it nests, how many table headers and dotted-key tables it has. Each
// is tried at the limit (read) and one past it (refused, naming the file,
// the line and the key), through ParseDefinitionFile as the engine loads.
#include "printwell/definition_bounds.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/error.h"
#include "printwell/definition.h"
#include "printwell/errors.h"
#include "support.h"

namespace printwell {
namespace {

using tallyleaf::platform::Error;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds the nested texts of this file; zero times gives an empty text. DottedKey(3), for example,
// is "a" and Repeat(".a", 2), so "a.a.a", which counts as three levels.
std::string Repeat(const std::string& part, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
}

// "a.a.a" of `parts` parts.
std::string DottedKey(std::size_t parts) { return "a" + Repeat(".a", parts - 1); }

// A definition that names `sections` sections with a [[section]] header each.
std::string SectionHeaders(std::size_t sections) {
    std::string text;
    for (std::size_t i = 0; i < sections; ++i) text += "[[section]]\nname = \"S" + std::to_string(i) + "\"\n";
    return text;
}

class DefinitionBoundsTest : public ::testing::Test {
protected:
    // The error ParseDefinitionFile raises for `text`, or nullopt.
    std::optional<Error> Load(const std::string& text) {
        // Every call overwrites the same file, so path_ afterwards names the text loaded last and
        // a test can parse it again to look at the result.
        path_ = testing::WriteFile(folder_.file("bounds.rdn"), text);
        try {
            // The definition is dropped: Load tells only whether the text was accepted. An
            // exception of another type is not caught here and fails the test.
            ParseDefinitionFile(path_);
        } catch (const Error& e) {
            return e;
        }
        return std::nullopt;
    }

    testing::TempFolder folder_;
    std::string path_;
};

// The limit is 16 levels, and every case reaches 17. Parts of a header, parts of a key and open
// lists add up: in the last case the header [a.b] gives 2, c.d another 2, the list 1, the key e 1
// and its eleven lists 11, which is 17.
TEST_F(DefinitionBoundsTest, DeepNestingIsRefusedBeforeTheParserBuildsIt) {
    struct Case {
        const char* what;
        std::string text;
        const char* line;
        // The start of the quoted text. A very long key is cut and ends in dots, while one of 17
        // parts is shown whole. For a list it is the text of the element that lies too deep.
        std::string key;  // as the message names it
    } const cases[] = {
        {"a dotted key of 100,000 parts", "[page]\n" + DottedKey(100'000) + " = 1\n", "line 2",
         "'a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a...."},
        {"a table header of 50,000 parts", "# deep\n[" + DottedKey(50'000) + "]\n", "line 2",
         "'[a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a...'"},
        {"a key of 17 parts", DottedKey(17) + " = 1\n", "line 1", "'" + DottedKey(17) + "'"},
        {"a header of 16 parts with a key in it", "[" + DottedKey(16) + "]\nx = 1\n", "line 2", "'x'"},
        {"lists 17 deep", "x = " + Repeat("[", 16) + "1" + Repeat("]", 16) + "\n", "line 1", "'1]]]]"},
        {"inline tables 17 deep", "x = " + Repeat("{ a = ", 16) + "1" + Repeat(" }", 16) + "\n", "line 1",
         "'a'"},
        {"a list spread over lines", "x = [\n" + Repeat("[\n", 16) + "1" + Repeat("]", 17) + "\n", "line 17",
         "'['"},
        {"levels of every kind added up", "[a.b]\nc.d = [{ e = [[[[[[[[[[[1]]]]]]]]]]] }]\n", "line 2",
         "'1]]]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = Load(c.text);
        // Ends the test here when the text was accepted, since the lines below read the optional.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), errors::kDefinitionInvalid);
        EXPECT_EQ(error->source(), kErrorSource);
        EXPECT_THAT(
            error->description(),
            AllOf(HasSubstr("Report definition " + path_ + ", " + c.line + ": " + c.key),
                  HasSubstr("nests more than 16 levels deep"), HasSubstr("Correct the definition file")));
    }
}

// Each text is one level short of a case above: a header of 15 parts and the key x make 16, and so
// do x and 15 lists.
TEST_F(DefinitionBoundsTest, NestingUpToTheLimitReachesTheDefinitionsOwnChecks) {
    // Sixteen levels pass the shape check; the keys are then refused as
    // unknown, which only the parsed document can tell.
    for (const std::string& text : {DottedKey(16) + " = 1\n", "[" + DottedKey(15) + "]\nx = 1\n",
                                    "x = " + Repeat("[", 15) + "1" + Repeat("]", 15) + "\n",
                                    "x = " + Repeat("{ a = ", 15) + "1" + Repeat(" }", 15) + "\n"}) {
        SCOPED_TRACE(text.substr(0, 40));
        auto error = Load(text);
        ASSERT_TRUE(error);
        // An "unknown key" error can come only after the bounds let the text through, so it proves
        // that 16 levels are accepted.
        EXPECT_THAT(error->description(), AllOf(HasSubstr("unknown key"), Not(HasSubstr("nests more than"))));
    }
    // The deepest form the format has, and dots, brackets and braces inside
    // texts and comments, count for nothing.
    auto error = Load(
        "[[section]] # [[[[[[[[[[[[[[[[[[[[ a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a\n"
        "name = \"S.[[[[[[[[[[[[[[[[[[{{{{{{{{{{{{{{{{{{\"\n"
        "field = [{ name = 'a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s', width = 10, height = 5 },\n"
        "  { name = \"\"\"x\n[[[[[[[[[[[[[[[[[[\n\\\"\"\" [[[[[[[[[[[[[[[[[[\"\"\"\", width = 10, height = 5 "
        "},\n"
        "  { name = '''y\n{{{{{{{{{{{{{{{{{{{{''''', width = 10, height = 5 }]\n"
        "label = [{ text = \"\\\\\", width = 10, height = 5 }]\n");
    // The description is read only when the expectation fails, and then there is an error to read
    // it from.
    EXPECT_FALSE(error) << error->description();
}

TEST_F(DefinitionBoundsTest, ManyTableHeadersOrDottedTablesAreRefused) {
    std::string dotted = "[page]\n";
    for (int i = 0; i < 1000; ++i) dotted += "a" + std::to_string(i) + ".b = 1\n";
    std::string prefixes;
    for (int i = 0; i < 1000; ++i) prefixes += "[t" + std::to_string(i) + ".b]\n";
    struct Case {
        const char* what;
        std::string text;
        const char* line;
        std::string message;
    } const cases[] = {
        {"10,001 table headers", SectionHeaders(10'000) + "[page]\n", "line 20001",
         "'[page]': the definition has more than 10000 table headers"},
        {"1,001 dotted keys", dotted + "margins.top = 5\n", "line 1002",
         "'margins.top': the dotted keys name more than 1000 tables"},
        {"dotted keys of 16 parts, 15 tables each", Repeat(DottedKey(16) + " = 2\n", 70), "line 67",
         "'" + DottedKey(16) + "': the dotted keys name more than 1000 tables"},
        {"1,001 different tables above headers", prefixes + "[font.default]\n", "line 1001",
         "'[font.default]': the table headers name more than 1000 different tables above them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = Load(c.text);
        ASSERT_TRUE(error);
        // Repeating a key is a syntax error to the parser, so this number also shows that the
        // bounds were checked first.
        EXPECT_EQ(error->number(), errors::kDefinitionInvalid);
        EXPECT_THAT(error->description(), HasSubstr(std::string(c.line) + ": " + c.message));
    }
}

TEST_F(DefinitionBoundsTest, TenThousandSectionHeadersAndManyInlineSectionsAreRead) {
    EXPECT_FALSE(Load(SectionHeaders(10'000)));
    // Parsed a second time, because Load keeps no definition.
    EXPECT_EQ(ParseDefinitionFile(path_).sections.size(), 10'000u);
    std::string inline_sections = "section = [\n";
    // Inline sections have no header, so 30,000 of them do not touch the limit of 10,000 headers.
    // A line has at most 21 bytes, about 630,000 in all, which stays below the size limit.
    for (int i = 0; i < 30'000; ++i) inline_sections += "{ name = \"S" + std::to_string(i) + "\" },\n";
    EXPECT_FALSE(Load(inline_sections + "]\n"));
    const Definition definition = ParseDefinitionFile(path_);
    ASSERT_EQ(definition.sections.size(), 30'000u);
    EXPECT_EQ(definition.FindSection("s29999"), 29'999u);
}

TEST_F(DefinitionBoundsTest, AFileOfOneMebibyteIsReadAndOneByteMoreIsRefused) {
    const std::string start = "[[section]]\nname = \"S\"\n";
    // The 3 stands for "# " and the line end, so start and padding together have exactly
    // kMaxDefinitionBytes bytes. With 23 bytes in start and a limit of 1,048,576, that leaves
    // 1,048,550 times 'x'.
    std::string padding = "# " + std::string(kMaxDefinitionBytes - start.size() - 3, 'x') + "\n";
    EXPECT_FALSE(Load(start + padding));
    // The extra byte is an empty line, which means nothing in TOML, so only the size can be the
    // reason for the refusal.
    auto error = Load(start + padding + "\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), errors::kDefinitionInvalid);
    EXPECT_THAT(error->description(),
                AllOf(HasSubstr("Report definition " + path_ + " holds more than the 1048576 bytes (1 MiB)"),
                      HasSubstr("Correct the definition file")));
}

TEST_F(DefinitionBoundsTest, AHugeFileIsRefusedAfterReadingOneMebibyte) {
    // 16 GiB without a byte on the disk: a definition that read the whole
    // file would take minutes and all the memory.
    const std::string path = folder_.file("huge.rdn");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The shift is done in off_t, because 16 << 30 does not fit in an int.
    ASSERT_EQ(::ftruncate(fd, off_t{16} << 30), 0);
    ::close(fd);
    try {
        ParseDefinitionFile(path);
        FAIL() << "a 16 GiB definition was read";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kDefinitionInvalid);
        EXPECT_THAT(e.description(), HasSubstr("more than the 1048576 bytes"));
    }
}

TEST_F(DefinitionBoundsTest, ParsingDefinitionTextHasTheSameLimit) {
    try {
        // Line ends alone are valid TOML, so nothing but the size is wrong. No file is involved:
        // the second argument is only the name that the message gives.
        ParseDefinition(std::string(kMaxDefinitionBytes + 1, '\n'), "text.rdn");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kDefinitionInvalid);
        EXPECT_THAT(e.description(), HasSubstr("Report definition text.rdn holds more than"));
    }
}

}  // namespace
}  // namespace printwell
