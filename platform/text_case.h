// Unicode texts compared without regard to letter case: the parameter keys
// of clsReport. Both builds give the same answers: the Windows build asks
// the system (CompareStringOrdinal, ignoring case), the Linux build spells
// the same rule with glib's case tables.
//
// The rule: the texts hold the same characters, code point by code point,
// except that a character and its simple uppercase form count as one where
// each is the other's case form (ä and Ä, σ and Σ, ǆ and Ǆ, Ⅻ and ⅻ).
// Nothing else is equated: no full case folding (ß and ss differ), no
// normalisation (é and e followed by U+0301 differ), no compatibility forms
// (ｋ and k differ), and a character whose case form belongs to another
// pair stands alone (ς, ı, İ, ſ, µ, ǅ, the Kelvin sign). The user's locale
// plays no part, so a Turkish setting does not change which keys clash.
// Characters beyond U+FFFF keep their case, as the system's comparison,
// which maps UTF-16 units one by one, has it.
#pragma once

#include <string_view>

namespace tallyleaf::platform {

// `a` and `b` are UTF-8. A text that is not valid UTF-8 equals only the
// same bytes.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tallyleaf::platform
