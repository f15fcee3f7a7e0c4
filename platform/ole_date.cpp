// OLE Automation dates to and from the Gregorian calendar, and the current
// local time as an OLE date. Day numbers count from 30 December 1899; the
// fraction is the time of day, counted forward from midnight even for dates
// before the epoch (so -1.25 is 29 December 1899, 06:00).
#include "platform/ole_date.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/error.h"

namespace tallyleaf::platform {
namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr int kSecondsPerDay = 86400;
constexpr sys_days kEpoch = sys_days{year{1899} / 12 / 30};

}  // namespace

bool IsValidCivil(const CivilDateTime& c) {
    if (c.year < 100 || c.year > 9999) return false;
    year_month_day ymd{year{c.year}, month{static_cast<unsigned>(c.month)},
                       day{static_cast<unsigned>(c.day)}};
    if (c.month < 1 || c.day < 1 || !ymd.ok()) return false;
    return c.hour >= 0 && c.hour < 24 && c.minute >= 0 && c.minute < 60 && c.second >= 0 && c.second < 60;
}

int WidenTwoDigitYear(int year) { return year < 30 ? 2000 + year : 1900 + year; }

Date FromCivil(int year, int month, int day, int hour, int minute, int second) {
    CivilDateTime civil{year, month, day, hour, minute, second};
    if (!IsValidCivil(civil)) throw Error::Runtime(errors::kInvalidProcedureCall);
    year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                       std::chrono::day{static_cast<unsigned>(day)}};
    double dayNumber = static_cast<double>((sys_days{ymd} - kEpoch).count());
    double time = (hour * 3600.0 + minute * 60.0 + second) / kSecondsPerDay;
    // Before the epoch the day counts backward but the time still forward.
    return Date{dayNumber < 0 ? dayNumber - time : dayNumber + time};
}

CivilDateTime ToCivil(Date date) {
    double value = date.value;
    // Far outside the range first, so the day count below cannot overflow;
    // the exact limits are checked on the calendar year.
    if (!std::isfinite(value) || value < kMinOleDate - 1 || value > kMaxOleDate + 1)
        throw Error::Runtime(errors::kOverflow);
    double whole = std::trunc(value);
    // Rounded to the nearest second; a time that rounds up to 24:00:00 is
    // midnight of the next calendar day.
    auto seconds = static_cast<long>(std::lround(std::fabs(value - whole) * kSecondsPerDay));
    auto dayNumber = static_cast<long>(whole);
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++dayNumber;
    }
    year_month_day ymd{kEpoch + days{dayNumber}};
    if (ymd.year() < year{100} || ymd.year() > year{9999}) throw Error::Runtime(errors::kOverflow);
    return CivilDateTime{static_cast<int>(ymd.year()),          static_cast<int>(unsigned(ymd.month())),
                         static_cast<int>(unsigned(ymd.day())), static_cast<int>(seconds / 3600),
                         static_cast<int>(seconds / 60 % 60),   static_cast<int>(seconds % 60)};
}

Date Now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A leap second (tm_sec 60) is shown as the last second of its minute.
    return FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec > 59 ? 59 : local.tm_sec);
}

}  // namespace tallyleaf::platform
