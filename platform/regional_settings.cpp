// Regional settings from the C library's locale data. localeconv and
// nl_langinfo follow uselocale, so a thread that installs its own locale sees
// its own settings. They answer in the locale's character set; the
// component's texts are UTF-8, so a locale of another set (fr_FR.ISO-8859-1,
// with "déc." for December) has its texts converted with iconv.
#include "platform/regional_settings.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <string_view>

#include "platform/unicode_text.h"

namespace tallyleaf::platform {
namespace {

// `text` from the calling thread's locale's character set to UTF-8.
std::string ToUtf8(std::string_view text) {
    constexpr const char* kPurpose = "a text of the user's regional settings";
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    const char* codeset = nl_langinfo(CODESET);
    if (ascii || std::strcmp(codeset, "UTF-8") == 0) {
        RequireUtf8(text, kPurpose);
        return std::string(text);
    }
    iconv_t convert = iconv_open("UTF-8", codeset);
    if (convert == reinterpret_cast<iconv_t>(-1)) throw NotUnicodeText(kPurpose, codeset);
    std::string out(text.size() * 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(convert, &in, &inLeft, &to, &outLeft);
    iconv_close(convert);
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) throw NotUnicodeText(kPurpose, codeset);
    out.resize(out.size() - outLeft);
    return out;
}

std::string Text(const char* text, const char* fallback) {
    return text != nullptr && *text != '\0' ? ToUtf8(text) : std::string(fallback);
}

constexpr nl_item kAbbreviations[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                      ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
constexpr nl_item kNames[] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                              MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};

}  // namespace

std::string DecimalSeparator() { return Text(std::localeconv()->decimal_point, "."); }

std::string DateFormatDirectives() { return Text(nl_langinfo(D_FMT), "%m/%d/%y"); }

std::string MonthAbbreviation(int month) {
    return month >= 1 && month <= 12 ? Text(nl_langinfo(kAbbreviations[month - 1]), "") : "";
}

std::string MonthName(int month) {
    return month >= 1 && month <= 12 ? Text(nl_langinfo(kNames[month - 1]), "") : "";
}

}  // namespace tallyleaf::platform
