// A TrueType font without its hinting: the programs that fit outlines to the
// pixel grid of a screen (the cvt, fpgm and prep tables, each glyph's
// instructions) and the device metrics that only hinted rendering reads
// (hdmx, LTSH, VDMX). Outlines, metrics, character map, kerning and layout
// tables are kept byte for byte, so text is shaped, placed and drawn as
// before wherever outlines are drawn unhinted, as in a PDF. Cairo embeds a
// subset of the font file in every PDF, and in fonts such as DejaVu the
// hinting is more than half of each subset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace printwell {

// The font file `font` without its hinting; nullopt when it is not a single
// TrueType font this can rewrite safely (a collection, CFF outlines, a
// variable font, a damaged file) — the caller then uses it as it is.
std::optional<std::string> UnhintedTrueType(std::string_view font);

}  // namespace printwell
