// EqualIgnoringCase over glib's case tables: each code point is turned into
// a key, and the texts are the same when their keys are. glib's case
// mapping covers letters; the few pairs of symbols with case (the Roman
// numerals, the circled letters) only its case folding knows.
#include "platform/text_case.h"

#include <glib.h>

#include "platform/ascii_case.h"
#include "platform/unicode_text.h"

namespace tallyleaf::platform {
namespace {

bool HasCaseMapping(gunichar c) { return g_unichar_toupper(c) != c || g_unichar_tolower(c) != c; }

// The case folding of `c` when it is one code point, otherwise `c`.
gunichar SingleFolding(gunichar c) {
    char text[8];
    const int length = g_unichar_to_utf8(c, text);
    char* folded = g_utf8_casefold(text, length);
    gunichar result = c;
    if (g_utf8_strlen(folded, -1) == 1) result = g_utf8_get_char(folded);
    g_free(folded);
    return result;
}

gunichar CaseKey(gunichar c) {
    if (c > 0xFFFF) return c;
    // A lowercase (or titlecase) letter stands for its uppercase form when
    // that form's lowercase is the letter itself: ä for Ä, not ς for Σ.
    const gunichar upper = g_unichar_toupper(c);
    if (upper != c) return g_unichar_tolower(upper) == c ? upper : c;
    if (g_unichar_tolower(c) != c) return c;  // an uppercase letter is its own key
    const gunichar folded = SingleFolding(c);
    if (folded != c && !HasCaseMapping(folded) && SingleFolding(folded) == folded) return folded;
    return c;
}

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (IsAscii(a) && IsAscii(b)) return EqualsIgnoringAsciiCase(a, b);
    if (!IsValidUtf8(a) || !IsValidUtf8(b)) return a == b;
    const char* x = a.data();
    const char* y = b.data();
    const char* xEnd = x + a.size();
    const char* yEnd = y + b.size();
    while (x < xEnd && y < yEnd) {
        if (CaseKey(g_utf8_get_char(x)) != CaseKey(g_utf8_get_char(y))) return false;
        x = g_utf8_next_char(x);
        y = g_utf8_next_char(y);
    }
    return x == xEnd && y == yEnd;
}

}  // namespace tallyleaf::platform
