// tallyleaf sample-db: writes a sample property database. The file appears
// complete or not at all: it is written under a temporary name beside the
// target and renamed into place, and an existing file is replaced only with
// --force.
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "host/commands.h"
#include "host/database_file.h"
#include "host/sample_database.h"
#include "platform/error.h"

namespace tallyleaf::host {

namespace {

// Parsing fills one shared SampleDbArguments, whose initial values double as the defaults shown in
// the help. The command's callback hands it to RunSampleDb, which checks the target, has the
// sample data written to a DatabaseFile's temporary path and moves the result into place as the
// last step. Failures travel as exceptions up to the callback, which turns them into a line on
// stderr and exit code 1.
struct SampleDbArguments {
    std::string path;
    SampleDatabaseOptions options;
    bool force = false;
};

std::runtime_error Failure(const std::string& text) { return std::runtime_error(text); }

int RunSampleDb(const SampleDbArguments& args) {
    std::error_code ec;
    // The error_code overloads return false instead of throwing, so a path that cannot be examined
    // passes both checks and is left to the steps below.
    if (!args.force && std::filesystem::exists(args.path, ec)) throw DatabaseFile::ExistsFailure(args.path);
    // Tested with --force too: the flag skips the check above, so a folder given as PATH gets this
    // far.
    if (std::filesystem::is_directory(args.path, ec))
        throw Failure(
            fmt::format("'{}' is a folder. Give the path of the database file, e.g. "
                        "{}/property.mdb.",
                        args.path, args.path));
    DatabaseFile temporary(args.path);
    SampleDatabaseCounts counts = WriteSampleDatabase(temporary.Path(), args.options);
    // Reached only if the writing did not throw. The flag goes along because the target may have
    // appeared since the check above.
    temporary.MoveIntoPlace(args.force);
    std::cout << fmt::format(
        "Wrote {}: {} tenants, {} properties, {} rent periods, {} receipts, {} extra charges "
        "({} charge lines), {} GL codes.\n",
        args.path, counts.tenants, counts.properties, counts.rentPeriods, counts.receipts,
        counts.extraCharges, counts.chargeLines, counts.glCodes);
    return 0;
}

}  // namespace

void AddSampleDbCommand(CLI::App& app, int& exitCode) {
    // The options write into this object and the callback runs after this function has returned,
    // so the callback's copy of the pointer keeps it alive.
    auto args = std::make_shared<SampleDbArguments>();
    CLI::App* command = app.add_subcommand(
        "sample-db",
        "Write a sample property database (a SQLite file) with realistic tenancies, rent periods, "
        "receipts and extra charges.\nExample: tallyleaf sample-db property.mdb --tenants 200");
    command->add_option("PATH", args->path, "The database file to write, e.g. property.mdb")->required();
    // Both ends of the range are accepted: 1 and 1000000 pass, while 0 fails the parse and the
    // callback does not run.
    command->add_option("--tenants", args->options.tenants, "Number of tenants")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000000));
    command->add_option("--years", args->options.years, "Years of history, ending on 31 December 2026")
        ->capture_default_str()
        ->check(CLI::Range(1, 50));
    command
        ->add_option("--seed", args->options.seed,
                     "Seed of the generator; the same seed gives the same database")
        ->capture_default_str();
    command->add_flag("--force", args->force, "Replace the file if it exists");
    command->callback([args, &exitCode] {
        try {
            exitCode = RunSampleDb(*args);
        } catch (const platform::Error& e) {
            std::cerr << "tallyleaf sample-db: " << e.description() << "\n";
            exitCode = 1;
        } catch (const std::exception& e) {
            std::cerr << "tallyleaf sample-db: " << e.what() << "\n";
            exitCode = 1;
        }
    });
}

}  // namespace tallyleaf::host
