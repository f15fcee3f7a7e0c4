// Writing and reading dates by the locale's date format. The directives are
// first turned into a short list of fields and literal texts, so writing and
// reading agree on one interpretation of the format.
#include "platform/short_date.h"

#include <cstdio>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/ole_date.h"
#include "platform/regional_settings.h"

namespace tallyleaf::platform {
namespace {

// One step of a format: literal text to copy or match, or one field of the date. The padded flag
// matters only for Day and Month, and only in writing; reading takes one or two digits either way.
struct Item {
    enum class Kind { Literal, Day, Month, Year, MonthAbbreviation, MonthName } kind;
    bool padded = true;  // numbers: leading zero to two digits
    std::string literal;
};

// Joins neighbouring literals into one item. Expand hands over plain text byte by byte, so " de "
// in "%d de %m" ends up as a single four-byte literal, and a multi-byte character is whole again.
void AddLiteral(std::vector<Item>& items, std::string_view text) {
    if (items.empty() || items.back().kind != Item::Kind::Literal)
        items.push_back({Item::Kind::Literal, false, {}});
    items.back().literal += text;
}

// Appends the items that the directives stand for. depth is 1 inside the expansion of %D or %F,
// where those two are not expanded again, which bounds the recursion.
void Expand(std::string_view directives, std::vector<Item>& items, int depth = 0) {
    for (std::size_t i = 0; i < directives.size(); ++i) {
        if (directives[i] != '%' || i + 1 == directives.size()) {
            AddLiteral(items, directives.substr(i, 1));
            continue;
        }
        // start stays on the % so that an unknown directive can be copied back whole, flags
        // included, while i moves on to the letter.
        std::size_t start = i++;
        bool padded = true;
        // GNU flags and the E/O modifiers only change padding or numerals.
        while (i + 1 < directives.size() &&
               std::string_view("-_0^#EO").find(directives[i]) != std::string_view::npos) {
            if (directives[i] == '-') padded = false;
            ++i;
        }
        switch (directives[i]) {
            case 'd':
                items.push_back({Item::Kind::Day, padded, {}});
                break;
            // %e pads with a blank in strftime; a report wants no stray blank.
            case 'e':
                items.push_back({Item::Kind::Day, false, {}});
                break;
            case 'm':
                items.push_back({Item::Kind::Month, padded, {}});
                break;
            case 'y':
            case 'Y':
                // %y is treated as %Y: written with four digits and read with up to four. So %D
                // gives 03/04/2024 for 4 March 2024.
                items.push_back({Item::Kind::Year, true, {}});
                break;
            case 'b':
            case 'h':
                items.push_back({Item::Kind::MonthAbbreviation, true, {}});
                break;
            case 'B':
                items.push_back({Item::Kind::MonthName, true, {}});
                break;
            case 'D':
                if (depth == 0) Expand("%m/%d/%y", items, 1);
                break;
            case 'F':
                if (depth == 0) Expand("%Y-%m-%d", items, 1);
                break;
            case '%':
                AddLiteral(items, "%");
                break;
            default:
                AddLiteral(items, directives.substr(start, i - start + 1));
                break;
        }
    }
}

std::vector<Item> Parse(std::string_view directives) {
    std::vector<Item> items;
    Expand(directives, items);
    return items;
}

std::string Number(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

// Reads up to `most` digits; nullopt when there is none.
std::optional<int> ReadDigits(std::string_view& text, std::size_t most, std::size_t& count) {
    count = 0;
    int value = 0;
    // Stops at the limit even when more digits follow, so with %d%m the text 0304 splits into day
    // 3 and month 4.
    while (count < most && count < text.size() && text[count] >= '0' && text[count] <= '9')
        value = value * 10 + (text[count++] - '0');
    if (count == 0) return std::nullopt;
    text.remove_prefix(count);
    return value;
}

// An empty name (a locale without one) never matches.
bool StartsWithName(std::string_view text, std::string_view name) {
    return !name.empty() && StartsWithIgnoringAsciiCase(text, name);
}

// Reads a month name from `names` (the abbreviations or the full names).
std::optional<int> ReadMonthName(std::string_view& text, std::string (*names)(int)) {
    // The first name in calendar order that the text starts with wins and is removed from it;
    // without a match the text is unchanged.
    for (int month = 1; month <= 12; ++month) {
        std::string name = names(month);
        if (StartsWithName(text, name)) {
            text.remove_prefix(name.size());
            return month;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string FormatShortDate(const CivilDateTime& date, std::string_view directives) {
    std::string text;
    for (const Item& item : Parse(directives)) {
        switch (item.kind) {
            case Item::Kind::Literal:
                text += item.literal;
                break;
            case Item::Kind::Day:
                text += Number(date.day, item.padded ? 2 : 1);
                break;
            case Item::Kind::Month:
                text += Number(date.month, item.padded ? 2 : 1);
                break;
            case Item::Kind::Year:
                text += Number(date.year, 4);
                break;
            case Item::Kind::MonthAbbreviation:
                text += MonthAbbreviation(date.month);
                break;
            case Item::Kind::MonthName:
                text += MonthName(date.month);
                break;
        }
    }
    return text;
}

// Works item by item on a copy, so text advances only on success, and what follows the date stays
// in it. With %m/%d/%Y, "3/4/24 x" gives month 3, day 4 and the year that WidenTwoDigitYear makes
// of 24, and leaves " x".
std::optional<CivilDateTime> ReadShortDate(std::string_view& text, std::string_view directives) {
    std::string_view rest = text;
    CivilDateTime date{0, 0, 0, 0, 0, 0};
    for (const Item& item : Parse(directives)) {
        std::optional<int> value;
        std::size_t digits = 0;
        switch (item.kind) {
            case Item::Kind::Literal:
                // A text shorter than the literal gives a shorter substr and fails here, which
                // keeps remove_prefix within bounds. Literals must match exactly, case and blanks
                // included.
                if (rest.substr(0, item.literal.size()) != item.literal) return std::nullopt;
                rest.remove_prefix(item.literal.size());
                continue;
            case Item::Kind::Day:
                if (!(value = ReadDigits(rest, 2, digits))) return std::nullopt;
                date.day = *value;
                break;
            case Item::Kind::Month:
                if (!(value = ReadDigits(rest, 2, digits))) return std::nullopt;
                date.month = *value;
                break;
            case Item::Kind::Year:
                if (!(value = ReadDigits(rest, 4, digits))) return std::nullopt;
                // The count of digits decides, not the value: 0024 has four digits and stays year
                // 24, while 24 is widened.
                date.year = digits <= 2 ? WidenTwoDigitYear(*value) : *value;
                break;
            case Item::Kind::MonthAbbreviation:
                if (!(value = ReadMonthName(rest, MonthAbbreviation))) return std::nullopt;
                date.month = *value;
                break;
            case Item::Kind::MonthName:
                if (!(value = ReadMonthName(rest, MonthName))) return std::nullopt;
                date.month = *value;
                break;
        }
    }
    // Zero still marks a field that no item set, so a format without a year cannot yield a date. A
    // day or month read as 0 is refused by the same test.
    if (date.day == 0 || date.month == 0 || date.year == 0) return std::nullopt;
    text = rest;
    return date;
}

}  // namespace tallyleaf::platform
