// Texts inside the component are Unicode, as UTF-8, on both builds. A text
// that is not whole Unicode characters (bytes that are not UTF-8, a UTF-16
// text with an unpaired surrogate) cannot stand for any text: where one
// would have to be used as text it is error 5, naming what the text is for,
// never a text with characters dropped or replaced.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace tallyleaf::platform {

// True when `text` is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Error 5 for `purpose` ("the parameter name"), a text that is not whole
// characters of `encoding` ("UTF-8", "UTF-16").
Error NotUnicodeText(std::string_view purpose, std::string_view encoding);

// Throws NotUnicodeText(purpose, "UTF-8") unless `text` is valid UTF-8.
void RequireUtf8(std::string_view text, std::string_view purpose);

}  // namespace tallyleaf::platform
