// CupsOptions: GtkPrintSettings to CUPS option names and values.
#include "printwell/window/print_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace printwell::window {
namespace {

// Replaces the value in place when the name is already there and appends otherwise, so a name
// appears at most once and a later call wins while the first position is kept.
void Set(PrintOptions& options, const std::string& name, const std::string& value) {
    for (auto& [have, was] : options) {
        if (have == name) {
            was = value;
            return;
        }
    }
    options.emplace_back(name, value);
}

// "1-3,5": CUPS counts pages from 1, GTK's ranges from 0, both inclusive.
std::string PageRanges(GtkPrintSettings* settings) {
    int count = 0;
    // GTK allocates this array for the caller, hence the g_free below. With a count of 0 the loop
    // is skipped and the text stays empty.
    GtkPageRange* ranges = gtk_print_settings_get_page_ranges(settings, &count);
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (!text.empty()) text += ',';
        const int start = ranges[i].start + 1, end = ranges[i].end + 1;
        // GTK's 0 to 2 becomes "1-3" and 4 to 4 becomes "5". A range whose end lies before its
        // start shrinks to its first page, as in "5-5".
        text += start == end ? std::to_string(start) : fmt::format("{}-{}", start, std::max(start, end));
    }
    g_free(ranges);
    return text;
}

// A time of day as the dialog shows it ("14:30" or "14:30:15", local time)
// as CUPS wants it for job-hold-until: the next such moment, in UTC.
std::string HoldUntil(const char* localTime, std::time_t now) {
    int hours = 0, minutes = 0, seconds = 0;
    // Two converted fields are enough, so "14:30" leaves the seconds at 0, while "14" alone is
    // refused. The empty result tells the caller to set no hold time.
    if (!localTime || std::sscanf(localTime, "%d:%d:%d", &hours, &minutes, &seconds) < 2 || hours < 0 ||
        hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59)
        return "";
    std::tm local{};
    ::localtime_r(&now, &local);
    local.tm_hour = hours;
    local.tm_min = minutes;
    local.tm_sec = seconds;
    // Makes mktime work out whether summer time applies at the chosen hour, instead of carrying
    // over the flag that holds at `now`.
    local.tm_isdst = -1;
    std::time_t when = std::mktime(&local);
    // A moment already past today means tomorrow: at 14:30:20, "14:30" is 20 seconds gone and
    // moves on a day. A moment equal to `now` stays.
    if (when < now) when += 24 * 60 * 60;
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    return fmt::format("{:02}:{:02}:{:02}", utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace

PrintOptions CupsOptions(GtkPrintSettings* settings, std::size_t currentPage, std::time_t now) {
    PrintOptions options;
    // The printer's own options first, so the dialog's general choices
    // below take their place where both name one.
    gtk_print_settings_foreach(
        settings,
        [](const char* key, const char* value, gpointer list) {
            constexpr std::string_view prefix = "cups-";
            // A key shorter than the prefix just compares unequal, and an empty value is skipped.
            // "cups-sides" is stored as "sides".
            if (std::string_view(key).substr(0, prefix.size()) == prefix && value && *value)
                Set(*static_cast<PrintOptions*>(list), std::string(key + prefix.size()), value);
        },
        &options);

    const int copies = gtk_print_settings_get_n_copies(settings);
    Set(options, "copies", std::to_string(copies > 0 ? copies : 1));
    Set(options, "collate", gtk_print_settings_get_collate(settings) ? "true" : "false");
    Set(options, "outputorder", gtk_print_settings_get_reverse(settings) ? "reverse" : "normal");

    switch (gtk_print_settings_get_print_pages(settings)) {
        case GTK_PRINT_PAGES_CURRENT:
            Set(options, "page-ranges", std::to_string(currentPage + 1));
            break;
        case GTK_PRINT_PAGES_RANGES:
            // Without ranges nothing is set, so a "page-ranges" from the printer's own options
            // stays.
            if (std::string ranges = PageRanges(settings); !ranges.empty())
                Set(options, "page-ranges", ranges);
            break;
        default:
            break;
    }

    // An unset duplex reads as simplex, so without this check the default case would write
    // "one-sided" over the printer's own "sides".
    if (gtk_print_settings_has_key(settings, GTK_PRINT_SETTINGS_DUPLEX)) {
        switch (gtk_print_settings_get_duplex(settings)) {
            case GTK_PRINT_DUPLEX_HORIZONTAL:
                Set(options, "sides", "two-sided-short-edge");
                break;
            case GTK_PRINT_DUPLEX_VERTICAL:
                Set(options, "sides", "two-sided-long-edge");
                break;
            default:
                Set(options, "sides", "one-sided");
        }
    }

    if (gtk_print_settings_has_key(settings, GTK_PRINT_SETTINGS_NUMBER_UP)) {
        const int up = gtk_print_settings_get_number_up(settings);
        // One page per sheet is not written, which leaves a printer's own "number-up" in force.
        if (up > 1) Set(options, "number-up", std::to_string(up));
    }

    switch (gtk_print_settings_get_page_set(settings)) {
        case GTK_PAGE_SET_EVEN:
            Set(options, "page-set", "even");
            break;
        case GTK_PAGE_SET_ODD:
            Set(options, "page-set", "odd");
            break;
        default:
            break;
    }

    // The dialog's "Print Document": now, at a time of day, or on hold.
    const char* printAt = gtk_print_settings_get(settings, "print-at");
    if (printAt && std::string_view(printAt) == "on-hold") Set(options, "job-hold-until", "indefinite");
    if (printAt && std::string_view(printAt) == "at") {
        // A missing or unreadable time comes back empty, and the job then gets no hold time from
        // here.
        if (std::string until = HoldUntil(gtk_print_settings_get(settings, "print-at-time"), now);
            !until.empty())
            Set(options, "job-hold-until", until);
    }
    return options;
}

}  // namespace printwell::window
