// The component's UTF-8 texts and the UTF-16 texts of Windows and of
// automation (BSTRs). The conversion is exact both ways for every text of
// whole characters; a text that is not (see platform/unicode_text.h) is
// error 5 naming `purpose`. No ANSI code page is involved anywhere: the
// Windows functions the component calls are the W ones.
#pragma once

#include <string>
#include <string_view>

namespace tallyleaf::platform {

std::wstring WideFromUtf8(std::string_view text, std::string_view purpose);
std::string Utf8FromWide(std::wstring_view text, std::string_view purpose);

// For the texts of messages and error information only, where a failure to
// convert would hide the failure being reported: what is not a whole
// character becomes U+FFFD, the replacement character, which shows.
std::wstring WideForMessage(std::string_view text);
std::string Utf8ForMessage(std::wstring_view text);

}  // namespace tallyleaf::platform
