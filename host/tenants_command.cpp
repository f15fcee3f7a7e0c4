// tallyleaf tenants: the tenancies of the database the reports read, listed
// by the component itself (its HostTools class, created by ProgID), with
// code, name, property, start, end and e-mail, in columns.
#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "component/host_tools_interface.h"
#include "host/commands.h"
#include "host/error_text.h"
#include "host/exit_status.h"
#include "host/message_boxes.h"
#include "host/report_request.h"
#include "host/self_registration.h"
#include "host/usage_error.h"
#include "platform/activation.h"
#include "platform/conversions.h"
#include "platform/error.h"
#include "platform/message_box.h"

namespace tallyleaf::host {
namespace {

// A tenancy's date in the short date form; a tenancy still running ends on
// the zero date (or Null), shown as "-".
std::string DateText(const platform::Variant& value, bool isEnd) {
    // A start that is Null leaves its cell empty.
    if (value.isNull()) return isEnd ? "-" : "";
    try {
        const platform::Date date = platform::ToDate(value);
        // The test is on the year, so an end in any year before 1900 shows as "-", while a start
        // that old is still printed as a date.
        if (isEnd && platform::ToCivil(date).year < 1900) return "-";
        return platform::Format(platform::Variant(date), "Short Date");
    } catch (const platform::Error&) {
        // A value that does not convert is shown as its text, so the failed conversion does not
        // itself end the listing.
        return platform::ToText(value);
    }
}

// The characters of a UTF-8 text (its bytes that start one).
std::size_t Characters(const std::string& text) {
    // Bytes that continue a UTF-8 character have the form 10xxxxxx, which the mask 0xC0 reduces to
    // 0x80. "Zoë" is four bytes and counts as 3.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Columns as wide as their widest text, counted in characters.
void WriteTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    // The widths need a full pass over the rows before the first line is written. The list grows
    // with the longest row, so rows may differ in length.
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], Characters(row[i]));
        }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // The subtraction cannot go below zero, because the width is the maximum over these
            // same rows. In a column 8 wide, a text of 5 characters is followed by 8 - 5 + 2 = 5
            // blanks. The last column gets no padding.
            if (i + 1 < row.size()) line += std::string(widths[i] - Characters(row[i]) + 2, ' ');
        }
        out << line << "\n";
    }
}

int RunTenants(const std::string& activeOn) {
    platform::SetMessageBoxHandler(ShowMessageBox);
    component::TenancyFilter filter;
    // The date is read before any library is registered or the component created, so an unusable
    // one ends the command ahead of that work.
    if (!activeOn.empty()) filter.activeOn = platform::ToDate(DateOption("--where-active-on", activeOn));
    EnsureShippedLibrariesRegistered();
    auto tools = platform::CreateObjectAs<component::HostTools>(component::kHostToolsProgId);
    const std::vector<component::TenancyRow> tenancies = tools->ListTenancies(filter);
    // The headings are an ordinary first row: they count towards the widths and are printed even
    // when no tenancy is found.
    std::vector<std::vector<std::string>> rows{{"CODE", "NAME", "PROPERTY", "START", "END", "E-MAIL"}};
    for (const auto& t : tenancies)
        rows.push_back(
            {t.code, t.name, t.property, DateText(t.started, false), DateText(t.ended, true), t.email});
    WriteTable(std::cout, rows);
    std::cout.flush();
    return exit_status::kDone;
}

}  // namespace

void AddTenantsCommand(CLI::App& app, int& exitCode) {
    // The option writes into this string and the callback reads it after this function has
    // returned, so the callback's shared pointer keeps it alive. `exitCode` is held by reference
    // only and must outlive the parsing.
    auto activeOn = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand(
        "tenants",
        "List the tenancies of the database the reports read: code, name, property, start, end, e-mail");
    command->footer(
        "Examples (with the database of 'tallyleaf sample-db'):\n"
        "  tallyleaf tenants\n"
        "  tallyleaf tenants --where-active-on 2026-12-31\n\n"
        "The list is read through the component, from the database its settings name (see\n"
        "'tallyleaf config show'). A running tenancy's end is shown as \"-\". Exit status: 0 listed,\n"
        "1 the database cannot be read, 2 the command line cannot be used as given.");
    command->add_option(
        "--where-active-on", *activeOn,
        "Only the tenancies running on this date (started on or before it, not ended before it)");
    // Only these two kinds of exception become an exit status here; others pass on to whoever runs
    // the parser.
    command->callback([activeOn, &exitCode] {
        try {
            exitCode = RunTenants(*activeOn);
        } catch (const UsageError& e) {
            std::cerr << "tallyleaf tenants: " << e.Sentence() << "\n";
            exitCode = exit_status::kUsage;
        } catch (const platform::Error& e) {
            PrintErrorLine(e);
            exitCode = exit_status::kError;
        }
    });
}

}  // namespace tallyleaf::host
