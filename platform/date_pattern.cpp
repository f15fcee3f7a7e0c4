// Date patterns: splitting a pattern into its fields and writing a date with
// them. "m" means month unless it stands right after an hour or right before
// seconds, where it means minutes, as the classic patterns read it.
#include "platform/date_pattern.h"

#include <cstdio>

#include "platform/ascii_case.h"
#include "platform/regional_settings.h"

namespace tallyleaf::platform {
namespace {

using Field = DatePatternPart::Field;

// Expects the letter already in lower case. A run length with no case here, such as "ddd" or
// "yyy", falls out of the switch to nullopt, and ParseDatePattern then refuses the whole pattern.
// "m" comes back as Month even where it means minutes, because that depends on the neighbouring
// fields, which are not known yet.
std::optional<DatePatternPart> FieldFor(char letter, std::size_t run) {
    auto part = [](Field field, std::size_t width) {
        return DatePatternPart{field, static_cast<int>(width), {}};
    };
    switch (letter) {
        case 'd':
            if (run <= 2) return part(Field::Day, run);
            break;
        case 'm':
            if (run <= 2) return part(Field::Month, run);
            if (run == 3) return part(Field::MonthAbbreviation, run);
            if (run == 4) return part(Field::MonthName, run);
            break;
        case 'y':
            if (run == 2 || run == 4) return part(Field::Year, run);
            break;
        case 'h':
            if (run <= 2) return part(Field::Hour, run);
            break;
        case 'n':
            if (run <= 2) return part(Field::Minute, run);
            break;
        case 's':
            if (run <= 2) return part(Field::Second, run);
            break;
    }
    return std::nullopt;
}

// The width is a minimum, filled with leading zeros: 9 with width 2 gives "09", while 12 with
// width 1 still gives "12".
std::string Number(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

}  // namespace

std::optional<std::vector<DatePatternPart>> ParseDatePattern(std::string_view pattern) {
    std::vector<DatePatternPart> parts;
    for (std::size_t i = 0; i < pattern.size();) {
        char letter = AsciiLower(pattern[i]);
        // Neighbouring separators are gathered into one Literal part, so ", " becomes a single
        // part.
        if (std::string_view("/:-., ").find(letter) != std::string_view::npos) {
            if (parts.empty() || parts.back().field != Field::Literal)
                parts.push_back({Field::Literal, 0, {}});
            parts.back().literal += pattern[i++];
            continue;
        }
        // The run is taken as long as it goes, whatever the case of its letters: "MMMYY" splits
        // into a run of 3 and a run of 2, and five "m" in a row are refused, not split into
        // shorter fields.
        std::size_t run = 1;
        while (i + run < pattern.size() && AsciiLower(pattern[i + run]) == letter) ++run;
        auto part = FieldFor(letter, run);
        if (!part) return std::nullopt;
        parts.push_back(*part);
        i += run;
    }
    if (parts.empty()) return std::nullopt;

    // Minutes written with "m": after an hour, or before seconds.
    const DatePatternPart* previousField = nullptr;
    // Second pass, now that every field is known. In "hh:mm:ss" the "mm" follows an Hour and
    // becomes Minute; in "dd/mm/yy hh:nn:ss" it stands between Day and Year and stays Month.
    // Literals are skipped on both sides, so the separators do not matter.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].field == Field::Literal) continue;
        if (parts[i].field == Field::Month) {
            const DatePatternPart* next = nullptr;
            for (std::size_t j = i + 1; j < parts.size() && !next; ++j)
                if (parts[j].field != Field::Literal) next = &parts[j];
            if ((previousField && previousField->field == Field::Hour) ||
                (next && next->field == Field::Second))
                parts[i].field = Field::Minute;
        }
        // Set after any change to Minute, so a later "m" sees the corrected field. The pointers
        // into `parts` stay valid only because this loop adds and removes nothing.
        previousField = &parts[i];
    }
    return parts;
}

std::string FormatDatePattern(const CivilDateTime& date, const std::vector<DatePatternPart>& parts) {
    std::string text;
    for (const DatePatternPart& part : parts) {
        switch (part.field) {
            case Field::Literal:
                text += part.literal;
                break;
            case Field::Day:
                text += Number(date.day, part.width);
                break;
            case Field::Month:
                text += Number(date.month, part.width);
                break;
            case Field::MonthAbbreviation:
                text += MonthAbbreviation(date.month);
                break;
            case Field::MonthName:
                text += MonthName(date.month);
                break;
            case Field::Year:
                // Two digits keep the end of the year with its zero: 2026 gives "26" and 2005
                // gives "05".
                text += part.width == 2 ? Number(date.year % 100, 2) : Number(date.year, 4);
                break;
            case Field::Hour:
                text += Number(date.hour, part.width);
                break;
            case Field::Minute:
                text += Number(date.minute, part.width);
                break;
            case Field::Second:
                text += Number(date.second, part.width);
                break;
        }
    }
    return text;
}

}  // namespace tallyleaf::platform
