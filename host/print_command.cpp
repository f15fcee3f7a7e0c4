// tallyleaf print: does what the host application does for one report
// request. It creates "Tallyleaf.clsReport", asks which selectors the report
// uses, passes the tenant and the date range by name and calls PrintReport.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/batch_print.h"
#include "host/commands.h"
#include "host/error_text.h"
#include "host/report_request.h"
#include "host/self_registration.h"
#include "platform/conversions.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/message_box.h"

namespace tallyleaf::host {
namespace {

struct PrintOptions {
    std::string report;
    std::string tenant;
    std::string from;
    std::string to;
    std::vector<std::string> params;
    std::string output;
    bool allTenants = false;
    std::string activeOn;
    unsigned jobs = 0;
};

std::string ForTerminal(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Message boxes of the command line: "TITLE: TEXT" on standard error; on a
// terminal the box waits for Enter, as a real one waits for OK.
void ShowOnStandardError(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), ForTerminal(text).c_str());
    std::fflush(stderr);
    if (::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "(press Enter)");
        std::fflush(stderr);
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
}

// Message boxes of the command: the desktop's modal dialogs when a display
// is at hand, their text on standard error otherwise.
void ShowMessageBox(const std::string& title, const std::string& text) {
    if (platform::ShowDesktopMessageBox(title, text)) return;
    ShowOnStandardError(title, text);
}

// --all-tenants: the same request for every tenancy, on worker threads.
int RunBatch(const PrintOptions& options) {
    BatchPrintOptions batch;
    try {
        batch.request.report = options.report;
        // A month-end run wants every tenant's whole account unless told
        // otherwise: without --from or --to the range is open at that end
        // (the first and last days an automation date can hold).
        batch.request.dateFrom = options.from.empty() ? platform::Variant(platform::FromCivil(100, 1, 1))
                                                      : DateParameter(options.from);
        batch.request.dateTo = options.to.empty() ? platform::Variant(platform::FromCivil(9999, 12, 31))
                                                  : DateParameter(options.to);
        if (!options.activeOn.empty()) batch.activeOn = platform::ToDate(DateParameter(options.activeOn));
        batch.request.params = ParseParams(options.params);
    } catch (const platform::Error& e) {
        PrintErrorLine(e);
        return 1;
    }
    batch.jobs = options.jobs;
    batch.output = options.output;
    return RunBatchPrint(batch);
}

int RunPrint(const PrintOptions& options) {
    if (options.allTenants) return RunBatch(options);
    platform::SetMessageBoxHandler(ShowMessageBox);
    if (!options.output.empty()) ::setenv("PRINTWELL_OUTPUT", options.output.c_str(), 1);
    try {
        EnsureShippedLibrariesRegistered();
        ReportRequest request;
        request.report = options.report;
        if (!options.tenant.empty()) request.tenant = platform::Variant(options.tenant);
        if (!options.from.empty()) request.dateFrom = DateParameter(options.from);
        if (!options.to.empty()) request.dateTo = DateParameter(options.to);
        request.params = ParseParams(options.params);
        PrintReportRequest(request);
        return 0;
    } catch (const platform::Error& e) {
        PrintErrorLine(e);
        return 1;
    }
}

}  // namespace

void AddPrintCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<PrintOptions>();
    CLI::App* print =
        app.add_subcommand("print", "Print one report for one tenant, as the host application does");
    print->footer(
        "Examples:\n"
        "  tallyleaf print RentSummary --tenant SMITH01 --from 2026-01-01 --to 2026-12-31 --output "
        "pdf:smith.pdf\n"
        "  tallyleaf print RentSummary --tenant SMITH01 --from 2026-01-01 --to 2026-12-31 --output "
        "trace:run.jsonl\n"
        "  tallyleaf print RentSummary --tenant SMITH01 --from 01/01/2026 --to 12/31/2026   (preview)\n"
        "  tallyleaf print RentSummary --all-tenants --from 2026-01-01 --to 2026-12-31 --output pdf-dir:out\n"
        "  tallyleaf print RentSummary --all-tenants --where-active-on 2026-12-31 --jobs 4 --output "
        "trace-dir:traces\n\n"
        "With --all-tenants every tenancy of the database is printed, one report per tenant on --jobs\n"
        "worker threads (default: one per core), each to a file named after the tenant code; --output is\n"
        "then pdf-dir:DIR, trace-dir:DIR, email-outbox:DIR, email-smtp, printer or printer:QUEUE, and\n"
        "a missing --from or --to leaves the range open at that end.\n"
        "Progress goes to standard error, the summary to standard output; Ctrl-C stops taking new\n"
        "tenants and lets the running reports finish. Exit status 1 when a report failed.\n\n"
        "Dates are ISO 8601 (2026-12-31) or your short date form. Settings (apppath, Networkable,\n"
        "DatabaseLocation, ReportLogo) come from the registry file named by TALLYLEAF_REGISTRY\n"
        "(default /etc/tallyleaf/registry.reg) or the per-user file TALLYLEAF_USER_REGISTRY.");
    print
        ->add_option("REPORT", options->report,
                     "Report definition name in the component folder (e.g. RentSummary)")
        ->required();
    CLI::Option* tenant =
        print->add_option("--tenant", options->tenant, "Tenant code (parameter sTenantCode)");
    print->add_option("--from", options->from, "First date of the range (parameter DateFrom)");
    print->add_option("--to", options->to, "Last date of the range (parameter dateto)");
    print->add_option("--param", options->params, "Any other parameter, NAME=VALUE (repeatable)");
    print->add_option(
        "--output", options->output,
        "Engine output: preview[:PATH], printer[:QUEUE], pdf:PATH, trace:PATH, email-smtp, "
        "email-outbox:DIR, email-sendmail (sets PRINTWELL_OUTPUT); with --all-tenants pdf-dir:DIR, "
        "trace-dir:DIR, email-outbox:DIR, email-smtp or printer[:QUEUE]");
    CLI::Option* all = print->add_flag("--all-tenants", options->allTenants,
                                       "Print the report for every tenancy of the database");
    all->excludes(tenant);
    print
        ->add_option("--where-active-on", options->activeOn,
                     "With --all-tenants: only tenancies running on this date (started, not yet ended)")
        ->needs(all);
    print->add_option("--jobs", options->jobs, "With --all-tenants: worker threads (default: one per core)")
        ->check(CLI::Range(1u, 1024u))
        ->needs(all);
    print->callback([options, &exitCode] { exitCode = RunPrint(*options); });
}

}  // namespace tallyleaf::host
