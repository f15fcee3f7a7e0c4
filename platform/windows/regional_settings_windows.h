// The short date picture of the Windows locale as strftime directives, for
// the date conversions; exposed for its tests.
#pragma once

#include <string>
#include <string_view>

namespace tallyleaf::platform {

// "M/d/yyyy" -> "%-m/%-d/%Y", "dd.MM.yy" -> "%d.%m.%Y"; quoted text stays.
std::string ShortDateDirectives(std::string_view picture);

}  // namespace tallyleaf::platform
