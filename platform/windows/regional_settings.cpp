// Regional settings from the user's locale through GetLocaleInfoW: the
// decimal separator, the short date picture ("M/d/yyyy", "dd.MM.yyyy", ...)
// turned into the strftime directives the date conversions read, and the
// month names.
#include "platform/regional_settings.h"

#include <iterator>

#include "platform/windows/regional_settings_windows.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {
namespace {

std::string LocaleText(LCTYPE item, const char* fallback) {
    wchar_t text[128];
    int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, text, static_cast<int>(std::size(text)));
    if (length <= 1) return fallback;
    return Utf8FromWide(std::wstring_view(text, static_cast<std::size_t>(length - 1)),
                        "a text of the user's regional settings");
}

}  // namespace

std::string DecimalSeparator() { return LocaleText(LOCALE_SDECIMAL, "."); }

std::string ShortDateDirectives(std::string_view picture) {
    std::string directives;
    for (std::size_t i = 0; i < picture.size();) {
        char c = picture[i];
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) ++run;
        switch (c) {
            case 'd':
                // Day names (ddd, dddd) have no place in a short date of this report.
                if (run <= 2) directives += run == 1 ? "%-d" : "%d";
                break;
            case 'M':
                directives += run == 1 ? "%-m" : run == 2 ? "%m" : run == 3 ? "%b" : "%B";
                break;
            case 'y':
                directives += "%Y";
                break;  // years always print with four digits
            case 'g':
                break;  // era: none in the Gregorian calendar
            case '\'': {
                // Quoted literal text; '' inside stands for one apostrophe.
                std::size_t end = picture.find('\'', i + 1);
                std::string_view literal = picture.substr(
                    i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
                if (literal.empty() && end != std::string_view::npos) directives += '\'';
                for (char l : literal) directives += l == '%' ? std::string("%%") : std::string(1, l);
                i = end == std::string_view::npos ? picture.size() : end + 1;
                continue;
            }
            default:
                for (std::size_t k = 0; k < run; ++k)
                    directives += c == '%' ? std::string("%%") : std::string(1, c);
                break;
        }
        i += run;
    }
    return directives;
}

std::string DateFormatDirectives() { return ShortDateDirectives(LocaleText(LOCALE_SSHORTDATE, "M/d/yyyy")); }

std::string MonthAbbreviation(int month) {
    return month >= 1 && month <= 12 ? LocaleText(LOCALE_SABBREVMONTHNAME1 + (month - 1), "") : "";
}

std::string MonthName(int month) {
    return month >= 1 && month <= 12 ? LocaleText(LOCALE_SMONTHNAME1 + (month - 1), "") : "";
}

}  // namespace tallyleaf::platform
