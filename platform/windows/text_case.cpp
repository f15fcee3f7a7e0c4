// EqualIgnoringCase through the system: CompareStringOrdinal ignoring case
// maps each UTF-16 unit with the system's uppercase table and compares
// what it gets, whatever the user's locale. (CompareStringEx with
// NORM_IGNORECASE would compare linguistically in the user's locale: it
// equates canonically equivalent texts, passes over ignorable characters
// and lets a Turkish locale part i from I, so keys that are different texts
// could clash, and which ones would depend on the machine.)
#include "platform/text_case.h"

#include <limits>

#include "platform/unicode_text.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (!IsValidUtf8(a) || !IsValidUtf8(b)) return a == b;
    const std::wstring x = WideFromUtf8(a, "a name");
    const std::wstring y = WideFromUtf8(b, "a name");
    if (x.size() != y.size()) return false;
    if (x.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return x == y;
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()),
                                TRUE) == CSTR_EQUAL;
}

}  // namespace tallyleaf::platform
