// Regional settings from the C library's locale data. localeconv and
// nl_langinfo follow uselocale, so a thread that installs its own locale sees
// its own settings.
#include "platform/regional_settings.h"

#include <langinfo.h>

#include <clocale>

namespace tallyleaf::platform {
namespace {

std::string Text(const char* text, const char* fallback) {
    return text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback);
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
