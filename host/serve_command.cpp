// tallyleaf serve: the resident print service, for programs that print one
// statement at a time and often.
#include <memory>

#include "host/commands.h"
#include "host/host_main.h"
#include "host/service/print_service.h"

namespace tallyleaf::host {

// Parsing fills a shared ServeOptions and two helper values, which the callback merges before it
// hands control to service::Serve. RunHost goes along as the function that runs the warm-up and
// each forked print. The callback blocks there for the life of the service; with --detach, the
// launching process exits inside Serve once the service is ready.
void AddServeCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<service::ServeOptions>();
    // A plain number for the parser to fill; the callback turns it into the chrono seconds of
    // ServeOptions.
    auto idle = std::make_shared<long>(600);
    auto noWarmUp = std::make_shared<bool>(false);
    CLI::App* serve = app.add_subcommand(
        "serve",
        "Keep a print service running: every 'tallyleaf print' started later by the same user, with the\n"
        "same environment, is run by it at a fraction of the start-up cost, with the same output");
    // 0 passes the check and leaves the service's poll loop without an idle limit; -1 fails the
    // parse.
    serve->add_option("--idle-timeout", *idle, "Stop after this many seconds without a print (0: never)")
        ->default_val(600)
        ->check(CLI::NonNegativeNumber);
    serve->add_flag("--detach", options->detach,
                    "Return once the service is ready (it prints its socket and process), serving in the "
                    "background");
    serve->add_option("--warm-up-report", options->warmUpReport,
                      "The report printed once from the sample database at start (default RentSummary)");
    // The flag is the negative of the warmUp field, so leaving it out gives warmUp true.
    serve->add_flag("--no-warm-up", *noWarmUp, "Start without the warm-up print");
    serve->footer(
        "The service listens on a socket in $XDG_RUNTIME_DIR/tallyleaf named after the program and the\n"
        "environment; a print whose environment differs (but PWD, OLDPWD, SHLVL and _) runs in its own\n"
        "process as before, as does every print with TALLYLEAF_SERVICE=off; with TALLYLEAF_SERVICE=auto a\n"
        "print that finds no service starts one in the background. SIGTERM, SIGINT or SIGHUP\n"
        "stop the service after the prints under way.\n\n"
        "Example:\n"
        "  tallyleaf serve --detach --idle-timeout 3600\n"
        "  tallyleaf print RentSummary --tenant \"O'BRIEN01\" --output pdf:statement.pdf");
    serve->callback([options, idle, noWarmUp, &exitCode] {
        options->idleTimeout = std::chrono::seconds(*idle);
        options->warmUp = !*noWarmUp;
        // Serve holds references to both arguments while it runs, and both outlive the call.
        exitCode = service::Serve(*options, RunHost);
    });
}

}  // namespace tallyleaf::host
