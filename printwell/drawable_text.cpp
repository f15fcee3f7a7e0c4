// DrawableUtf8: glib's repair of invalid UTF-8, then the noncharacters.
#include "printwell/drawable_text.h"

#include <glib.h>

#include <algorithm>

#include "printwell/gobject_ptr.h"

namespace printwell {
namespace {

bool IsNoncharacter(gunichar c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

}  // namespace

std::string DrawableUtf8(std::string_view text) {
    std::string valid;
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        valid = text;
    } else {
        // One U+FFFD for each bad byte; a NUL is one of them.
        GCharPtr made(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
        valid = made.get();
    }
    // Every noncharacter is three or four bytes starting EF or F0..F4; most
    // texts have no such byte at all.
    if (std::none_of(valid.begin(), valid.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0xEF; }))
        return valid;
    std::string out;
    out.reserve(valid.size());
    for (const char* at = valid.data(); at < valid.data() + valid.size();) {
        const char* next = g_utf8_next_char(at);
        if (IsNoncharacter(g_utf8_get_char(at))) {
            out += "\xEF\xBF\xBD";  // U+FFFD
        } else {
            out.append(at, next);
        }
        at = next;
    }
    return out;
}

}  // namespace printwell
