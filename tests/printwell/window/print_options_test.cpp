// What the print dialog chose, as CUPS job options: a table of settings as
// GTK's dialog stores them and the options the job gets.
#include "printwell/window/print_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace printwell::window {
namespace {

using Options = std::map<std::string, std::string>;

Options Chosen(const std::map<std::string, std::string>& settings, std::size_t currentPage = 0) {
    GtkPrintSettings* gtk = gtk_print_settings_new();
    for (const auto& [key, value] : settings) gtk_print_settings_set(gtk, key.c_str(), value.c_str());
    const PrintOptions options = CupsOptions(gtk, currentPage, 0);
    g_object_unref(gtk);
    return Options(options.begin(), options.end());
}

TEST(PrintOptionsTest, TheDialogsChoicesBecomeTheJobsOptions) {
    struct Case {
        std::map<std::string, std::string> settings;
        std::size_t currentPage;
        Options expected;  // beside the defaults below, or in their place
    };
    // GTK collates unless told not to.
    const Options defaults{{"copies", "1"}, {"collate", "true"}, {"outputorder", "normal"}};
    const Case cases[] = {
        {{}, 0, {}},
        {{{"n-copies", "3"}, {"collate", "true"}, {"reverse", "true"}},
         0,
         {{"copies", "3"}, {"collate", "true"}, {"outputorder", "reverse"}}},
        {{{"print-pages", "ranges"}, {"page-ranges", "0-1,4"}}, 0, {{"page-ranges", "1-2,5"}}},
        {{{"print-pages", "current"}}, 6, {{"page-ranges", "7"}}},
        {{{"duplex", "vertical"}}, 0, {{"sides", "two-sided-long-edge"}}},
        {{{"duplex", "horizontal"}}, 0, {{"sides", "two-sided-short-edge"}}},
        {{{"duplex", "simplex"}}, 0, {{"sides", "one-sided"}}},
        {{{"number-up", "4"}, {"page-set", "odd"}}, 0, {{"number-up", "4"}, {"page-set", "odd"}}},
        {{{"print-at", "on-hold"}}, 0, {{"job-hold-until", "indefinite"}}},
        // The printer's own options, kept by GTK under "cups-".
        {{{"cups-InputSlot", "Tray2"}, {"cups-job-priority", "80"}},
         0,
         {{"InputSlot", "Tray2"}, {"job-priority", "80"}}},
        // A general choice takes the place of the printer's of that name.
        {{{"cups-copies", "9"}, {"n-copies", "2"}}, 0, {{"copies", "2"}}},
    };
    for (const Case& c : cases) {
        Options expected = defaults;
        for (const auto& [name, value] : c.expected) expected[name] = value;
        EXPECT_EQ(Chosen(c.settings, c.currentPage), expected)
            << (c.settings.empty() ? "(nothing chosen)" : c.settings.begin()->first);
    }
}

TEST(PrintOptionsTest, APrintAtATimeOfDayHoldsTheJobUntilThenInUtc) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    GtkPrintSettings* gtk = gtk_print_settings_new();
    gtk_print_settings_set(gtk, "print-at", "at");
    gtk_print_settings_set(gtk, "print-at-time", "18:30");
    const PrintOptions options = CupsOptions(gtk, 0, 0);
    g_object_unref(gtk);
    EXPECT_THAT(options,
                ::testing::Contains(std::pair<std::string, std::string>{"job-hold-until", "18:30:00"}));
}

}  // namespace
}  // namespace printwell::window
