// The two encodings of registry files and of the text values in them.
// regedit exports UTF-16LE; inside, text is UTF-8. A file's lines are
// converted so that converting back gives the same bytes: an unpaired
// surrogate is kept as the three bytes UTF-8 would give its code point
// (the "WTF-8" form), so even a damaged line is written back as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallyleaf::platform {

// UTF-16LE units (without the byte-order mark) to UTF-8, unpaired
// surrogates kept as their three-byte form. An odd last byte is ignored.
std::string Utf16LeToWtf8(std::string_view bytes);

// The reverse of Utf16LeToWtf8, appended to `out`. Bytes that are not
// UTF-8 (or the three-byte surrogate form) become U+FFFD. `text` must end
// on a character boundary; Wtf8PrefixLength finds one.
void AppendWtf8AsUtf16Le(std::string_view text, std::string& out);

// The length of the longest prefix of `text`, at most `limit` bytes, that
// does not end inside a character.
std::size_t Wtf8PrefixLength(std::string_view text, std::size_t limit);

// UTF-16LE data (a value's bytes) to UTF-8, an unpaired surrogate as U+FFFD.
std::string Utf16LeDataToUtf8(std::string_view bytes);

}  // namespace tallyleaf::platform
