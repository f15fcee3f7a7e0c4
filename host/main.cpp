// tallyleaf: the command-line host. It plays the host application for the
// report component (print), and offers the tools a user needs around it:
// a sample database, registration of the libraries.
#include <clocale>
#include <exception>
#include <iostream>

#include "host/commands.h"
#include "host/version.h"

int main(int argc, char** argv) {
    // Dates and amounts follow the user's regional settings.
    std::setlocale(LC_ALL, "");
    CLI::App app{
        "tallyleaf: rent summaries from a property database.\n"
        "Run 'tallyleaf COMMAND --help' for a command's options and examples."};
    app.footer(
        "Examples:\n"
        "  tallyleaf sample-db property.mdb --tenants 200\n"
        "  tallyleaf print RentSummary --tenant \"O'BRIEN01\" --from 2026-01-01 --to 2026-12-31 "
        "--output pdf:statement.pdf\n"
        "  tallyleaf register build/bin/libprintwell.so");
    app.set_version_flag("--version", tallyleaf::host::VersionText,
                         "Print the component's version and those of SQLite, cairo and pango, and exit");
    app.require_subcommand(1);
    int exitCode = 0;
    tallyleaf::host::AddPrintCommand(app, exitCode);
    tallyleaf::host::AddSampleDbCommand(app, exitCode);
    tallyleaf::host::AddImportMdbCommand(app, exitCode);
    tallyleaf::host::AddRegisterCommands(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const std::exception& e) {
        std::cerr << "tallyleaf: " << e.what() << "\n";
        return 1;
    }
    return exitCode;
}
