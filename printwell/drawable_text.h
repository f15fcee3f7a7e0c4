// Text as the engine draws it. Field texts come from a database and may hold
// anything; pango lays out only valid UTF-8, and cairo refuses to write the
// Unicode noncharacters into a PDF's text, failing the whole document. Both
// kinds are replaced the same way, so a statement always prints.
#pragma once

#include <string>
#include <string_view>

namespace printwell {

// `text` with each byte that is not part of valid UTF-8 (NUL included) and
// each noncharacter (U+FDD0 to U+FDEF, and the last two code points of
// every plane: U+FFFE, U+FFFF, U+1FFFE, ..., U+10FFFF) replaced by U+FFFD.
// Every other character is kept.
std::string DrawableUtf8(std::string_view text);

}  // namespace printwell
