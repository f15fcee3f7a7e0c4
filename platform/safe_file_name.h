// One rule for turning a text that names something (a tenant code, a report
// name) into a file name, for every file the system names that way: the
// batch's statements, the e-mail attachment and the outbox message. The
// name must be safe where the file ends up, which is often Windows (an
// attachment opened by a tenant, a folder shared with an office), so the
// rule is Windows' as well as Linux's.
#pragma once

#include <string>
#include <string_view>

namespace tallyleaf::platform {

// The longest name SafeFileName gives, in bytes: room is left for a
// suffix ("-2"), an extension and the marks of a temporary name.
inline constexpr std::size_t kMaxSafeFileNameBytes = 200;

// `text` as a file name (or a part of one):
// - path separators (/ \), control characters and the characters Windows
//   does not allow in names (< > : " | ? *) become "_";
// - leading dots become "_" (no hidden name, no "." or ".."), and so do
//   trailing dots and blanks (Windows drops them);
// - a name Windows keeps for a device (CON, PRN, AUX, NUL, COM1-COM9,
//   LPT1-LPT9, in any case, also before an extension) gets "_" appended;
// - it is cut to kMaxSafeFileNameBytes, never inside a UTF-8 sequence;
// - an empty text gives "_".
// Everything else is kept as it is: letters of any script, blanks inside,
// apostrophes, dots inside.
std::string SafeFileName(std::string_view text);

}  // namespace tallyleaf::platform
