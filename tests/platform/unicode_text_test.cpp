// IsValidUtf8 and the error for a text that is not whole characters.
#include "platform/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyleaf::platform {
namespace {

TEST(UnicodeTextTest, TellsWellFormedUtf8FromBytesThatAreNot) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"DateFrom", true},
        {"\xC3\x84pfel", true},          // Äpfel
        {"\xE4\xB8\xAD", true},          // 中
        {"\xF0\x90\x90\x80", true},      // U+10400
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {std::string("a\0b", 3), true},  // NUL is a character
        {"caf\xE9", false},              // Latin-1 é
        {"\xC3", false},                 // cut short
        {"\x80", false},                 // a stray continuation byte
        {"\xC0\xAF", false},             // an overlong "/"
        {"\xE0\x80\xAF", false},         // an overlong "/"
        {"\xED\xA0\x80", false},         // a surrogate, U+D800
        {"\xF4\x90\x80\x80", false},     // beyond U+10FFFF
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(UnicodeTextTest, TheErrorNamesThePurposeAndWhatToDo) {
    try {
        RequireUtf8("caf\xE9", "the parameter name");
        FAIL() << "not refused";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), errors::kInvalidProcedureCall);
        EXPECT_EQ(error.description(),
                  "Invalid procedure call or argument: the parameter name is not a text of whole UTF-8 "
                  "characters, so it cannot be used as text. Give the parameter name as text.");
    }
    EXPECT_NO_THROW(RequireUtf8("\xC3\xA4", "the parameter name"));
}

}  // namespace
}  // namespace tallyleaf::platform
