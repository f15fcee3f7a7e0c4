// tallyleaf print: does what the host application does for one report
// request. It creates "Tallyleaf.clsReport", asks which selectors the report
// uses, passes the tenant and the date range by name and calls PrintReport.
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "component/host_tools_interface.h"
#include "host/batch_print.h"
#include "host/commands.h"
#include "host/error_text.h"
#include "host/exit_status.h"
#include "host/message_boxes.h"
#include "host/report_definition_check.h"
#include "host/report_request.h"
#include "host/self_registration.h"
#include "host/usage_error.h"
#include "platform/activation.h"
#include "platform/conversions.h"
#include "platform/error.h"
#include "platform/message_box.h"
#include "platform/ole_date.h"

namespace tallyleaf::host {
namespace {

// Turns the options of one command line into a report request and runs it, for a single tenant or
// as a batch over the tenancies. AddPrintCommand has the parser fill a shared PrintOptions, and
// the subcommand's callback then hands it to RunPrint, which picks RunBatch or RunOne and turns
// usage errors and platform errors into a message and an exit status. Both paths build their
// request with RequestOf and check --email-to with AnnounceTrialRun, so those rules are the same
// for one report and for many. In the text options an empty string means the option was not given.
struct PrintOptions {
    std::string report;
    std::string tenant;
    std::string from;
    std::string to;
    std::vector<std::string> params;
    std::string output;
    bool allTenants = false;
    std::string activeOn;
    // 0 means --jobs was not given: the option's own check admits only 1 to 1024, so it cannot be
    // typed.
    unsigned jobs = 0;
    std::string shard;
    std::string emailTo;
};

// The request the options describe, its dates checked. A batch wants every
// tenant's whole account unless told otherwise: without --from or --to its
// range is open at that end (the first and last instants a date can hold).
ReportRequest RequestOf(const PrintOptions& options) {
    ReportRequest request;
    request.report = options.report;
    // Without --tenant the field stays as the request starts it, so no empty tenant code is set.
    if (!options.tenant.empty()) request.tenant = platform::Variant(options.tenant);
    if (!options.from.empty())
        request.dateFrom = DateOption("--from", options.from, RangeEnd::From);
    else if (options.allTenants)
        request.dateFrom = platform::Variant(platform::FromCivil(100, 1, 1));
    // The open end is the last instant of the highest date, not its midnight, so that whole day is
    // still in the range.
    if (!options.to.empty())
        request.dateTo = DateOption("--to", options.to, RangeEnd::To);
    else if (options.allTenants)
        request.dateTo = platform::Variant(LastInstantOfDay(platform::kMaxOleDate));
    // Only two typed dates can be the wrong way round, so an end the batch left open is not
    // checked. Both dates have been set by the branches above when this is reached, which the
    // dereferences rely on.
    if (!options.from.empty() && !options.to.empty())
        RequireOrderedRange(options.from, *request.dateFrom, options.to, *request.dateTo);
    request.params = ParseParams(options.params);
    return request;
}

// --email-to: a usage error unless the output is e-mail; the trial run is
// announced on standard error.
void AnnounceTrialRun(const PrintOptions& options, bool sendsEmail, const char* outputs) {
    // No address means no trial run: nothing is announced and nothing else is checked.
    if (options.emailTo.empty()) return;
    // `outputs` is only the text of the choices to offer. The caller supplies it because the two
    // modes differ: email-sendmail is offered for a single report but not for a batch.
    if (!sendsEmail)
        throw UsageError(
            fmt::format("--email-to sends a trial run's e-mails to one address, so it needs an "
                        "e-mail output: --output {}",
                        outputs));
    // Goes to standard error so that standard output keeps to the batch's summary.
    std::cerr << "tallyleaf print: trial run: every e-mail goes to " << options.emailTo
              << ", not to the tenants' own addresses (which are still checked).\n";
}

// The tenant as the database has it (its code and name), for the e-mail's
// attachment and text and the printer job's title; the code as given, and no name, when the database
// cannot say. The report itself then says what is wrong, so the boxes of
// this look-up are not shown.
platform::ReportRecipient RecipientOf(const std::string& tenant) {
    // This has to stand before the object is created and asked, since either step may show a box.
    // It covers this thread only.
    platform::ScopedThreadMessageBoxHandler quiet([](const std::string&, const std::string&) {});
    // The look-up only supplies a nicer code and name, so whatever it throws is dropped and the
    // report still runs.
    try {
        component::TenancyFilter filter;
        filter.code = tenant;
        const auto rows = platform::CreateObjectAs<component::HostTools>(component::kHostToolsProgId)
                              ->ListTenancies(filter);
        // An empty list is no exception: it falls through to the same fallback as a failed
        // look-up.
        if (!rows.empty()) return {rows.front().code, rows.front().name};
    } catch (...) {
    }
    // Reached both when the database knows no such tenant and when the look-up threw.
    return {tenant, ""};
}

// --all-tenants: the same request for every tenancy, on worker threads.
int RunBatch(const PrintOptions& options) {
    // Every option is turned into a field of the batch before RunBatchPrint is called, so an
    // exception thrown while doing so means that no report has started.
    BatchPrintOptions batch;
    batch.request = RequestOf(options);
    // Unlike --from and --to, this date is not the end of a range, so DateOption gets no RangeEnd.
    if (!options.activeOn.empty())
        batch.activeOn = platform::ToDate(DateOption("--where-active-on", options.activeOn));
    std::string problem;
    // Parsed even when --output was not given, unlike in RunOne: the batch has no default of its
    // own here, and ParseBatchOutput decides what an empty text means.
    auto output = ParseBatchOutput(options.output, problem);
    if (!output) throw UsageError(problem);
    AnnounceTrialRun(options, output->SendsEmail(), "email-outbox:DIR or email-smtp");
    // Has to be set before the output is copied into the batch on the next line; a later change
    // would reach only the local value.
    output->trialEmailAddress = options.emailTo;
    batch.output = *output;
    batch.jobs = options.jobs;
    if (!options.shard.empty())
        batch.shard =
            ParseTenantShard(options.shard, [](const std::string& name) -> std::optional<std::string> {
                // The shard parser gets at the environment through this function. A variable that
                // is not set gives no value, while one set to nothing gives an empty string, so
                // the parser can tell the two apart. The null test must come first, because a
                // std::string cannot be made from a null pointer.
                const char* value = std::getenv(name.c_str());
                if (!value) return std::nullopt;
                return std::string(value);
            });
    return RunBatchPrint(batch);
}

// One report: 0 printed or sent, 3 refused, 4 no definition, 1 an error.
int RunOne(const PrintOptions& options) {
    // Installed before any report code runs, so that the boxes of the report go to ShowMessageBox.
    // RecipientOf puts its own silent handler over it for the length of its look-up.
    platform::SetMessageBoxHandler(ShowMessageBox);
    // Stays empty without --output, and PrintReportRequest then gets no destination; the engine's
    // PRINTWELL_OUTPUT setting applies in that case.
    std::optional<platform::ReportDestination> destination;
    if (!options.output.empty()) {
        std::string problem;
        destination = platform::ParseReportDestination(options.output, "--output ", problem);
        if (!destination) throw UsageError(problem);
    }
    const bool email = destination && platform::IsEmailOutput(destination->output);
    AnnounceTrialRun(options, email, "email-smtp, email-outbox:DIR or email-sendmail");
    // Built before the registration below, so a date that cannot be used ends the command before
    // the registry is touched.
    const ReportRequest request = RequestOf(options);
    // MissingDefinition finds the component's folder through its registration and reports nothing
    // missing when there is none, so the libraries have to be registered before it is asked.
    EnsureShippedLibrariesRegistered();
    if (auto missing = MissingDefinition(options.report)) {
        std::cerr << "tallyleaf print: " << *missing << "\n";
        return exit_status::kNoDefinition;
    }
    const bool printer = destination && destination->output == platform::ReportOutput::Printer;
    // `email` and `printer` are true only when there is a destination, so it may be dereferenced
    // here and below. Outputs such as pdf or trace do without the recipient and are spared the
    // database look-up.
    if ((email || printer) && !options.tenant.empty()) destination->recipient = RecipientOf(options.tenant);
    if (email) destination->trialEmailAddress = options.emailTo;
    const platform::ReportOutcome outcome = PrintReportRequest(request, destination);
    // Failed is the one case that leaves the switch, for the error line below it; the others
    // return their status here.
    switch (outcome.status) {
        case platform::ReportStatus::Printed:
        case platform::ReportStatus::Sent:
            return exit_status::kDone;
        // A report that was refused or ended by a message box is not an error, so it gets a status
        // of its own that a calling script can tell from a failure.
        case platform::ReportStatus::Cancelled:
            std::cerr << "tallyleaf print: the report ended without printing anything.\n";
            return exit_status::kRefused;
        case platform::ReportStatus::Failed:
            break;
    }
    std::cerr << "tallyleaf: " << ErrorText(outcome.errorNumber, outcome.errorDescription) << "\n";
    return exit_status::kError;
}

// The place where exceptions of both modes become an exit status. For example, --email-to together
// with --output pdf:a.pdf makes AnnounceTrialRun throw a UsageError, which prints its sentence and
// the pointer to --help and returns the usage status, with no report started.
int RunPrint(const PrintOptions& options) {
    try {
        return options.allTenants ? RunBatch(options) : RunOne(options);
    } catch (const UsageError& e) {
        std::cerr << "tallyleaf print: " << e.Sentence()
                  << "\nRun 'tallyleaf print --help' for the options and examples.\n";
        return exit_status::kUsage;
    } catch (const platform::Error& e) {
        PrintErrorLine(e);
        return exit_status::kError;
    }
}

}  // namespace

void AddPrintCommand(CLI::App& app, int& exitCode) {
    // Shared because the parser writes into these options and runs the callback after this
    // function has returned; the callback's copy of the pointer keeps them alive until then.
    // `exitCode` is held by reference, so the caller's variable must last as long as `app` can
    // parse.
    auto options = std::make_shared<PrintOptions>();
    CLI::App* print =
        app.add_subcommand("print", "Print one report for one tenant, as the host application does");
    print->footer(
        "Examples (with the tenants of 'tallyleaf sample-db'):\n"
        "  tallyleaf print RentSummary --tenant \"O'BRIEN01\" --from 2026-01-01 --to 2026-12-31 --output "
        "pdf:obrien.pdf\n"
        "  tallyleaf print RentSummary --tenant CLARK00002 --from 2026-01-01 --to 2026-12-31 --output "
        "trace:run.jsonl\n"
        "  tallyleaf print RentSummary --tenant CLARK00002 --from 01/01/2026 --to 12/31/2026   (preview)\n"
        "  tallyleaf print RentSummary --all-tenants --from 2026-01-01 --to 2026-12-31 --output pdf-dir:out\n"
        "  tallyleaf print RentSummary --all-tenants --from 2026-11-01 --to 2026-11-30 --output "
        "pdf:november.pdf\n"
        "  tallyleaf print RentSummary --all-tenants --where-active-on 2026-12-31 --jobs 4 --output "
        "trace-dir:traces\n\n"
        "Dates are ISO 8601 (2026-12-31, a time of day may follow: 2026-12-31T18:00) or your short\n"
        "date form. --to without a time of day means through the end of that day: a receipt at 18:00\n"
        "on the last day is in the range.\n\n"
        "With --all-tenants every tenancy of the database is printed, one report per tenant on --jobs\n"
        "workers (default: one per core; more than one are processes of their own), each to a file\n"
        "named after the tenant code; --output is then pdf-dir:DIR, pdf:FILE, trace-dir:DIR,\n"
        "email-outbox:DIR, email-smtp, printer or printer:QUEUE, and a missing --from or --to leaves the\n"
        "range open at that end. pdf:FILE is one PDF with every statement in tenant-code order, each on\n"
        "new pages with its own page numbers and a bookmark; it appears only complete (not after a stop,\n"
        "and not when nothing printed).\n"
        "--shard K/N prints part K of N of the tenancies (a tenant's part follows from its code alone), so\n"
        "N runs on any machines print each tenancy once; --shard auto/N takes the part from\n"
        "JOB_COMPLETION_INDEX (Kubernetes) or SLURM_ARRAY_TASK_ID (Slurm, --array=0-(N-1)).\n"
        "Progress goes to standard error, the summary to standard output; Ctrl-C stops taking new\n"
        "tenants and lets the running reports finish. By e-mail, tenants without an e-mail address are\n"
        "listed apart and are no failures; after 3 failures in a row of the output itself (the SMTP\n"
        "server cannot be reached, say) no more reports are started and the rest are listed as not sent.\n"
        "--email-to ADDRESS sends every e-mail of the run to ADDRESS instead, for a trial run.\n\n"
        "Exit status: 0 printed or sent; 1 an error (with --all-tenants: a report failed); 2 the command\n"
        "line cannot be used as given; 3 refused by the report, a message box ended it without output\n"
        "(with --all-tenants: a report was refused, none failed); 4 no such report definition;\n"
        "130 or 143 stopped by SIGINT (Ctrl-C) or SIGTERM.\n\n"
        "Settings (apppath, Networkable, DatabaseLocation, ReportLogo) come from the registry file named\n"
        "by TALLYLEAF_REGISTRY (default /etc/tallyleaf/registry.reg) or the per-user file\n"
        "TALLYLEAF_USER_REGISTRY.");
    print
        ->add_option("REPORT", options->report,
                     "Report definition name in the component folder (e.g. RentSummary)")
        ->required();
    // Not marked as required, since --all-tenants takes its place; with neither option the single
    // report runs with no tenant passed.
    CLI::Option* tenant =
        print->add_option("--tenant", options->tenant, "Tenant code (parameter sTenantCode)");
    print->add_option("--from", options->from, "First date of the range (parameter DateFrom)");
    print->add_option("--to", options->to,
                      "Last date of the range (parameter dateto); without a time of day, through its end");
    print->add_option("--param", options->params, "Any other parameter, NAME=VALUE (repeatable)");
    print->add_option(
        "--output", options->output,
        "Engine output: preview[:PATH], printer[:QUEUE], pdf:PATH, trace:PATH, email-smtp, "
        "email-outbox:DIR, email-sendmail (in place of PRINTWELL_OUTPUT); with --all-tenants pdf-dir:DIR, "
        "pdf:FILE (one PDF of the whole run), trace-dir:DIR, email-outbox:DIR, email-smtp or "
        "printer[:QUEUE]");
    CLI::Option* all = print->add_flag("--all-tenants", options->allTenants,
                                       "Print the report for every tenancy of the database");
    // The parser refuses the two together, so RunBatch never has a tenant to consider.
    all->excludes(tenant);
    print
        ->add_option("--where-active-on", options->activeOn,
                     "With --all-tenants: only tenancies running on this date (started, not yet ended)")
        ->needs(all);
    // needs(all) makes the parser refuse a batch option without --all-tenants, so RunOne has no
    // need to look at --jobs, --shard or --where-active-on.
    print->add_option("--jobs", options->jobs, "With --all-tenants: workers (default: one per core)")
        ->check(CLI::Range(1u, 1024u))
        ->needs(all);
    print
        ->add_option("--shard", options->shard,
                     "With --all-tenants: print only part K of N of the tenancies (K/N, 1 <= K <= N), or "
                     "auto/N for the part a scheduler's task index gives (JOB_COMPLETION_INDEX, "
                     "SLURM_ARRAY_TASK_ID, counted from 0)")
        ->needs(all);
    print
        ->add_option("--email-to", options->emailTo,
                     "A trial run: every e-mail of the run goes to ADDRESS instead of the tenants' own "
                     "addresses (an e-mail --output only)")
        ->type_name("ADDRESS")
        ->check([](const std::string& address) {
            // An empty result means the value is accepted, any other text is the complaint. A
            // blank address must be stopped here: an empty one would look to AnnounceTrialRun like
            // an option not given, and the intended trial run would mail the tenants themselves.
            return address.find_first_not_of(" \t") == std::string::npos ? std::string("needs an address")
                                                                         : std::string();
        });
    // Runs only when the print subcommand was on the command line, so `exitCode` is left alone for
    // the other commands.
    print->callback([options, &exitCode] { exitCode = RunPrint(*options); });
}

}  // namespace tallyleaf::host
