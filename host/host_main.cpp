// The tallyleaf command's host, loaded by the tallyleaf program (launcher/)
// when no print service takes the command. It plays the host application for the
// report component (print), and offers the tools a user needs around it:
// the tenancies of the database, the settings, a sample database, the
// import of a Jet file, registration of the libraries.
#include "host/host_main.h"

#include <clocale>
#include <exception>
#include <iostream>
#include <string>

#include "host/commands.h"
#include "host/exit_status.h"
#include "host/version.h"

namespace {

// "print, tenants, ...": the commands, in the order --help lists them.
std::string CommandNames(const CLI::App& app) {
    std::string names;
    for (const CLI::App* command : app.get_subcommands({}))
        names += (names.empty() ? "" : ", ") + command->get_name();
    return names;
}

// The command given whose own commands ("config show") were left out.
const CLI::App* CommandMissingItsVerb(const CLI::App& app) {
    const auto given = app.get_subcommands();
    if (given.size() != 1) return nullptr;
    const CLI::App* command = given.front();
    if (command->get_subcommands({}).empty() || !command->get_subcommands().empty()) return nullptr;
    return command;
}

bool IsCommand(const CLI::App& app, const std::string& word) {
    for (const CLI::App* command : app.get_subcommands({}))
        if (command->check_name(word)) return true;
    return false;
}

// An unknown word where the command belongs, or no command at all: say so
// and name the commands there are.
int NoSuchCommand(const CLI::App& app, const std::string& given) {
    if (given.empty())
        std::cerr << "tallyleaf: a command is needed: " << CommandNames(app) << ".\n";
    else
        std::cerr << "tallyleaf: there is no command '" << given
                  << "'. The commands are: " << CommandNames(app) << ".\n";
    std::cerr << "Run 'tallyleaf --help' for what each does, 'tallyleaf COMMAND --help' for its options.\n";
    return tallyleaf::host::exit_status::kUsage;
}

}  // namespace

int tallyleaf::host::RunHost(int argc, char** argv) {
    // Dates and amounts follow the user's regional settings.
    std::setlocale(LC_ALL, "");
    CLI::App app{
        "tallyleaf: rent summaries from a property database.\n"
        "Run 'tallyleaf COMMAND --help' for a command's options and examples."};
    app.footer(
        "Examples (with the tenants of 'tallyleaf sample-db'):\n"
        "  tallyleaf sample-db property.mdb --tenants 200\n"
        "  tallyleaf tenants --where-active-on 2026-12-31\n"
        "  tallyleaf print RentSummary --tenant \"O'BRIEN01\" --from 2026-01-01 --to 2026-12-31 "
        "--output pdf:statement.pdf\n"
        "  tallyleaf config show\n"
        "  tallyleaf register build/bin/libprintwell.so\n\n"
        "Exit status: 0 done (printed or sent); 1 an error; 2 the command line cannot be used as given;\n"
        "3 refused by the report; 4 no such report definition; 130 or 143 stopped by SIGINT or SIGTERM.");
    app.set_version_flag("--version", tallyleaf::host::VersionText,
                         "Print the component's version and those of SQLite, cairo and pango, and exit");
    app.require_subcommand(1);
    int exitCode = 0;
    tallyleaf::host::AddPrintCommand(app, exitCode);
    tallyleaf::host::AddTenantsCommand(app, exitCode);
    tallyleaf::host::AddConfigCommand(app, exitCode);
    tallyleaf::host::AddSampleDbCommand(app, exitCode);
    tallyleaf::host::AddImportMdbCommand(app, exitCode);
    tallyleaf::host::AddRegisterCommands(app, exitCode);
    tallyleaf::host::AddServeCommand(app, exitCode);
    const std::string first = argc > 1 ? argv[1] : "";
    if (!first.empty() && first.front() != '-' && !IsCommand(app, first)) return NoSuchCommand(app, first);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (app.get_subcommands().empty() && argc <= 1) return NoSuchCommand(app, "");
        if (const CLI::App* verbs = CommandMissingItsVerb(app)) {
            const std::string given = argc > 2 && argv[2][0] != '-' ? argv[2] : "";
            std::cerr << "tallyleaf " << verbs->get_name() << ": "
                      << (given.empty() ? std::string("say what to do")
                                        : "there is no '" + given + "'; say one of")
                      << ": " << CommandNames(*verbs) << ".\nRun 'tallyleaf " << verbs->get_name()
                      << " --help' for each one's use.\n";
            return tallyleaf::host::exit_status::kUsage;
        }
        // CLI11 says what is wrong; every usage error exits 2.
        app.exit(e);
        return tallyleaf::host::exit_status::kUsage;
    } catch (const std::exception& e) {
        std::cerr << "tallyleaf: " << e.what() << "\n";
        return tallyleaf::host::exit_status::kError;
    }
    return exitCode;
}

extern "C" int tallyleaf_host_main(int argc, char** argv) { return tallyleaf::host::RunHost(argc, argv); }
