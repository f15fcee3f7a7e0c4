// UTF-8 <-> UTF-16 through MultiByteToWideChar and WideCharToMultiByte with
// CP_UTF8; the exact forms pass the flags that make invalid input fail.
#include "platform/windows/wide_text.h"

#include <limits>

#include "platform/unicode_text.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {
namespace {

// The Windows conversion functions count in int, so a size above 2147483647 is refused here
// instead of turning into a wrong count in the cast.
int Length(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw Error::Runtime(errors::kOverflow, "Overflow: a text of more than 2 GB");
    return static_cast<int>(size);
}

// Empty when the conversion fails (invalid input with `flags`).
bool ToWide(std::string_view text, DWORD flags, std::wstring& wide) {
    wide.clear();
    // Both conversion functions treat a length of 0 as an error, so an empty text is answered here
    // and never counts as invalid input.
    if (text.empty()) return true;
    // Called without a buffer, the function only reports the UTF-16 units needed; the second call
    // fills exactly that many. The two bytes of "é" give a length of 1. No terminating zero is
    // counted, because the input length is explicit.
    int length = MultiByteToWideChar(CP_UTF8, flags, text.data(), Length(text.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(CP_UTF8, flags, text.data(), Length(text.size()), wide.data(), length) ==
           length;
}

bool ToUtf8(std::wstring_view text, DWORD flags, std::string& utf8) {
    utf8.clear();
    if (text.empty()) return true;
    // For CP_UTF8 the last two arguments, the default character and its flag, must be null or the
    // call fails.
    int length =
        WideCharToMultiByte(CP_UTF8, flags, text.data(), Length(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return false;
    utf8.resize(static_cast<std::size_t>(length));
    return WideCharToMultiByte(CP_UTF8, flags, text.data(), Length(text.size()), utf8.data(), length, nullptr,
                               nullptr) == length;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view text, std::string_view purpose) {
    std::wstring wide;
    if (!ToWide(text, MB_ERR_INVALID_CHARS, wide)) throw NotUnicodeText(purpose, "UTF-8");
    return wide;
}

std::string Utf8FromWide(std::wstring_view text, std::string_view purpose) {
    std::string utf8;
    if (!ToUtf8(text, WC_ERR_INVALID_CHARS, utf8)) throw NotUnicodeText(purpose, "UTF-16");
    return utf8;
}

std::wstring WideForMessage(std::string_view text) {
    std::wstring wide;
    ToWide(text, 0, wide);
    return wide;
}

std::string Utf8ForMessage(std::wstring_view text) {
    std::string utf8;
    ToUtf8(text, 0, utf8);
    return utf8;
}

}  // namespace tallyleaf::platform
