// DrawableUtf8: what of a text is replaced before pango and the PDF see it,
// at the edges of each range of characters that cannot be drawn.
#include "printwell/drawable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace printwell {
namespace {

// Runs a table of byte strings through DrawableUtf8 and compares the results exactly. A
// well-formed noncharacter becomes one U+FFFD for its whole sequence, but malformed input gives
// one for each byte: EF BF cut off at the end gives two, F4 90 80 80 gives four.
TEST(DrawableTextTest, NoncharactersAndBytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // A literal is split where the next letter is a hex digit, since "\xBEb" would be read as a
    // single escape. The NUL row passes its length, 3, because a plain literal would end at "a".
    struct Case {
        const char* what;
        std::string text, drawn;
    } const cases[] = {
        {"plain text", "Ann Lee, 12.50", "Ann Lee, 12.50"},
        {"empty", "", ""},
        {"U+FDCF, before the noncharacters", "\xEF\xB7\x8F", "\xEF\xB7\x8F"},
        {"U+FDD0, the first of them", "\xEF\xB7\x90", r},
        {"U+FDEF, the last of the block", "\xEF\xB7\xAF", r},
        {"U+FDF0, after the block", "\xEF\xB7\xB0", "\xEF\xB7\xB0"},
        {"U+FFFD", r, r},
        {"U+FFFE and U+FFFF",
         "a\xEF\xBF\xBE"
         "b\xEF\xBF\xBF"
         "c",
         "a" + r + "b" + r + "c"},
        {"U+1FFFD kept, U+1FFFE and U+1FFFF not", "\xF0\x9F\xBF\xBD\xF0\x9F\xBF\xBE\xF0\x9F\xBF\xBF",
         "\xF0\x9F\xBF\xBD" + r + r},
        {"U+10FFFD kept, U+10FFFE and U+10FFFF not", "\xF4\x8F\xBF\xBD\xF4\x8F\xBF\xBE\xF4\x8F\xBF\xBF",
         "\xF4\x8F\xBF\xBD" + r + r},
        {"an emoji", "\xF0\x9F\x8F\xA0", "\xF0\x9F\x8F\xA0"},
        {"a byte that is not UTF-8, each",
         "a\xFF\xFE"
         "b",
         "a" + r + r + "b"},
        {"a cut sequence at the end", "a\xEF\xBF", "a" + r + r},
        {"NUL", std::string("a\0b", 3), "a" + r + "b"},
        {"a code point past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"a noncharacter after a bad byte", "\xFF\xEF\xBF\xBF", r + r},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ carries on after a mismatch, so this label tells which row failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DrawableUtf8(c.text), c.drawn);
    }
}

}  // namespace
}  // namespace printwell
