// The UTF-8 check and the error for a text that is not Unicode.
#include "platform/unicode_text.h"

#include <string>

namespace tallyleaf::platform {

// Decodes the text one sequence at a time: the lead byte fixes the length and the first payload
// bits, each continuation byte adds six more, and the finished code point is checked against its
// range. RequireUtf8 turns a failed check into the error built by NotUnicodeText, which only
// returns it, so its callers must throw. An empty text passes.
bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        char32_t code;
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
            code = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            code = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;  // a continuation byte, or one no UTF-8 text holds
        }
        // Tested before the continuation bytes are read, so a sequence cut off at the end is never
        // indexed past the text.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The lead byte cannot rule these out: E0 80 80 decodes to 0, below 0x800, and F4 90 80 80
        // to 0x110000, above the limit.
        const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

Error NotUnicodeText(std::string_view purpose, std::string_view encoding) {
    std::string description = "Invalid procedure call or argument: ";
    description += purpose;
    description += " is not a text of whole ";
    description += encoding;
    description += " characters";
    description += encoding == "UTF-16" ? " (it holds an unpaired surrogate)" : "";
    description += ", so it cannot be used as text. Give ";
    description += purpose;
    description += " as text.";
    return Error::Runtime(errors::kInvalidProcedureCall, std::move(description));
}

void RequireUtf8(std::string_view text, std::string_view purpose) {
    if (!IsValidUtf8(text)) throw NotUnicodeText(purpose, "UTF-8");
}

}  // namespace tallyleaf::platform
