// UTF-16LE and UTF-8 for registry files, converted so that a file's bytes
// survive the round trip.
#include "platform/registry_text.h"

namespace tallyleaf::platform {

namespace {

// Converts between UTF-16LE bytes and UTF-8, in which a lone surrogate may stand as a three-byte
// form. FromUtf16Le serves both reading functions, which differ only in whether such a surrogate
// is kept or replaced; AppendWtf8AsUtf16Le turns a kept one back into the same unit. Malformed
// input is never reported as an error: what cannot be converted becomes U+FFFD, and an odd final
// byte is dropped.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUnit(std::string& out, std::uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

// UTF-16LE to UTF-8; `replaceLone` decides what an unpaired surrogate becomes.
std::string FromUtf16Le(std::string_view bytes, bool replaceLone) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unitAt = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) |
               (static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t unit = unitAt(i);
        // The second test makes sure the next unit is there in full before it is read.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            std::uint32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Only this unit is consumed, so whatever follows a lone high surrogate is examined on its
        // own.
        bool lone = unit >= 0xD800 && unit < 0xE000;
        AppendUtf8(out, lone && replaceLone ? 0xFFFD : unit);
    }
    return out;
}

bool IsContinuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

}  // namespace

std::string Utf16LeToWtf8(std::string_view bytes) { return FromUtf16Le(bytes, false); }

std::string Utf16LeDataToUtf8(std::string_view bytes) { return FromUtf16Le(bytes, true); }

// Appends to `out` without clearing it.
void AppendWtf8AsUtf16Le(std::string_view text, std::string& out) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[i])); };
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t lead = byte(i);
        // Length 0 marks bytes that cannot start a character: continuation bytes, C0 and C1, which
        // would only begin overlong forms, and F5 upwards.
        std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC2 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF5 ? 4
                                           : 0;
        std::uint32_t cp = length == 1   ? lead
                           : length == 2 ? lead & 0x1F
                           : length == 3 ? lead & 0x0F
                                         : lead & 0x07;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            if (!IsContinuation(text[i + k])) {
                valid = false;
            } else {
                cp = (cp << 6) | (byte(i + k) & 0x3F);
            }
        }
        // Overlong forms and values beyond U+10FFFF are not characters.
        if (valid && ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) {
            valid = false;
        }
        if (!valid) {
            AppendUnit(out, 0xFFFD);
            // Moves on by one byte only, so a good character after a broken one survives: C3 41
            // becomes U+FFFD and then A.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // The reverse of the joining above: U+1F600 leaves 0xF600, whose upper bits give D83D
            // and lower ten bits DE00.
            AppendUnit(out, 0xD800 + (cp >> 10));
            AppendUnit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            // Surrogate values arrive here too: ED A0 80 decodes to D800 and is written as that
            // single unit.
            AppendUnit(out, cp);
        }
        i += length;
    }
}

// The limit counts bytes. For 61 C3 A9 and limit 2 the result is 1, so the two-byte character is
// not split; it can be 0 when the first character alone exceeds the limit.
std::size_t Wtf8PrefixLength(std::string_view text, std::size_t limit) {
    if (limit >= text.size()) return text.size();
    std::size_t end = limit;
    // Back up over continuation bytes to the start of the character at `end`.
    for (int step = 0; step < 3 && end > 0 && IsContinuation(text[end]); ++step) --end;
    // Still on a continuation byte after backing up means the text is malformed there, so it is
    // cut at the limit itself.
    return IsContinuation(text[end]) ? limit : end;
}

}  // namespace tallyleaf::platform
