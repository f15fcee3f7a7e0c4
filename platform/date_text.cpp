// Reading dates from text. Each accepted form is tried in turn; the first
// that reads the whole text as a real date and time wins. ParseDate (see
// conversions.h) is this with the user's short date form.
#include "platform/date_text.h"

#include "platform/error.h"
#include "platform/ole_date.h"
#include "platform/regional_settings.h"
#include "platform/short_date.h"

namespace tallyleaf::platform {
namespace {

constexpr std::string_view kIsoDate = "%Y-%m-%d";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes digits off the front of `text`, but only on success; with fewer than `fewest` digits the
// text is left as it was. It stops after `most` digits, so "123" read with a limit of 2 gives 12
// and leaves "3" for the caller to deal with.
std::optional<int> ReadNumber(std::string_view& text, std::size_t fewest, std::size_t most) {
    std::size_t count = 0;
    int value = 0;
    while (count < most && count < text.size() && IsDigit(text[count]))
        value = value * 10 + (text[count++] - '0');
    if (count < fewest) return std::nullopt;
    text.remove_prefix(count);
    return value;
}

void SkipBlanks(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

// hh:mm[:ss] [AM|PM], the whole of `text`.
bool ReadTime(std::string_view text, CivilDateTime& civil) {
    auto hour = ReadNumber(text, 1, 2);
    if (!hour || text.empty() || text.front() != ':') return false;
    text.remove_prefix(1);
    auto minute = ReadNumber(text, 2, 2);
    if (!minute) return false;
    int second = 0;
    if (!text.empty() && text.front() == ':') {
        text.remove_prefix(1);
        auto seconds = ReadNumber(text, 2, 2);
        if (!seconds) return false;
        second = *seconds;
    }
    SkipBlanks(text);
    if (!text.empty()) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        // What is left must be exactly the two letters, in either case, and the hour 1 to 12. The
        // remainder by 12 then makes 12 AM 0, 12 PM 12 and 3 PM 15.
        if (text.size() != 2 || upper(text[1]) != 'M' || *hour < 1 || *hour > 12) return false;
        bool afternoon = upper(text[0]) == 'P';
        if (!afternoon && upper(text[0]) != 'A') return false;
        *hour = *hour % 12 + (afternoon ? 12 : 0);
    }
    // Stored only once the whole text has been read. The ranges are not checked here: 25:70 gets
    // this far and is left to the IsValidCivil call in ReadForm.
    civil.hour = *hour;
    civil.minute = *minute;
    civil.second = second;
    return true;
}

// `text` is this function's own copy, so a failed attempt takes nothing away from the next form
// tried.
std::optional<CivilDateTime> ReadForm(std::string_view text, std::string_view form, bool iso) {
    auto civil = ReadShortDate(text, form);
    if (!civil) return std::nullopt;
    if (!text.empty()) {
        if (iso && text.front() == 'T') {
            text.remove_prefix(1);
        } else if (text.front() == ' ') {
            SkipBlanks(text);
        } else {
            return std::nullopt;
        }
        if (!ReadTime(text, *civil)) return std::nullopt;
    }
    // Checked last, when both the date and the time are filled in.
    if (!IsValidCivil(*civil)) return std::nullopt;
    return civil;
}

}  // namespace

std::optional<Date> TryParseDate(std::string_view text, std::string_view shortDate) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    // Only the ends are trimmed: " 2026-12-31 " has its first character at 1 and its last at 10,
    // which gives a length of 10.
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);

    auto civil = ReadForm(text, kIsoDate, true);
    // Reached also when the ISO form matched but was not a real date or time.
    if (!civil) civil = ReadForm(text, shortDate, false);
    if (!civil) return std::nullopt;
    return FromCivil(civil->year, civil->month, civil->day, civil->hour, civil->minute, civil->second);
}

Date ParseDate(std::string_view text) {
    auto date = TryParseDate(text, DateFormatDirectives());
    if (!date) throw Error::Runtime(errors::kTypeMismatch);
    return *date;
}

}  // namespace tallyleaf::platform
