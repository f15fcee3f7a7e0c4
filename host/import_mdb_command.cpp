// tallyleaf import-mdb: copies the tables of the host's Jet database file
// into a SQLite property database, with the conversions the engine makes
// when it reads a Jet file directly (see jetdb/jet_file.h), so users who
// move to Linux keep working on a file of their own. The Jet file is only
// read. The copy is written under a temporary name and renamed into place;
// an existing target is replaced only with --force.
#include <fmt/format.h>
#include <sqlite3.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "host/commands.h"
#include "host/database_file.h"
#include "jetdb/jet_file.h"
#include "jetdb/sqlite_handles.h"
#include "platform/error.h"

namespace tallyleaf::host {

namespace {

struct ImportArguments {
    std::string source;
    std::string target;
    bool force = false;
};

// "1 table", "2 tables".
std::string Count(std::size_t n, const char* one, const char* many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

// The source must be a file before the Jet reader is asked: the engine's
// own message for a missing database is about the component's settings,
// which have nothing to do with the file named here.
void RequireSourceFile(const std::string& source) {
    std::error_code ec;
    const auto status = std::filesystem::status(source, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        throw std::runtime_error(fmt::format(
            "There is no file '{}'. Give the path of the Jet database file (an Access .mdb) to copy.",
            source));
    if (status.type() == std::filesystem::file_type::directory)
        throw std::runtime_error(fmt::format(
            "'{}' is a folder. Give the path of the Jet database file (an Access .mdb) in it, e.g. "
            "{}/property.mdb.",
            source, source));
    if (ec)
        throw std::runtime_error(fmt::format(
            "Cannot read '{}': {}. Check the path and that you may read the file.", source, ec.message()));
}

void Execute(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(fmt::format("Cannot write the database: {}.", sqlite3_errmsg(db)));
}

int RunImport(const ImportArguments& args) {
    std::error_code ec;
    if (std::filesystem::is_directory(args.target, ec))
        throw std::runtime_error(
            fmt::format("'{}' is a folder. Give the path of the database file, "
                        "e.g. {}/property.mdb.",
                        args.target, args.target));
    if (!args.force && std::filesystem::exists(args.target, ec))
        throw DatabaseFile::ExistsFailure(args.target);
    RequireSourceFile(args.source);
    if (std::filesystem::equivalent(args.source, args.target, ec))
        throw std::runtime_error("The target is the Jet file itself. Choose another path for the copy.");
    std::shared_ptr<jetdb::JetFile> jet = jetdb::JetFile::Open(args.source);

    DatabaseFile temporary(args.target);
    std::string report;
    size_t tables = 0, rows = 0;
    {
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(temporary.Path().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        jetdb::ConnectionHandle db(raw);
        if (rc != SQLITE_OK)
            throw std::runtime_error(fmt::format("Cannot write '{}': {}.", temporary.Path(),
                                                 raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
        // The file is made durable once, when it is complete.
        Execute(db.get(), "pragma synchronous = off");
        // Writes the header even when the Jet file has no tables, so the
        // copy is a database file and not an empty one.
        Execute(db.get(), "pragma user_version = 1");
        for (const std::string& name : jet->TableNames()) {
            size_t count = jet->CopyTable(db.get(), name).value_or(0);
            report += fmt::format("  {}: {}\n", name, Count(count, "row", "rows"));
            ++tables;
            rows += count;
        }
    }
    temporary.MoveIntoPlace(args.force);
    std::cout << fmt::format("Wrote {} from {} ({}): {}, {}.\n{}", args.target, args.source, jet->Version(),
                             Count(tables, "table", "tables"), Count(rows, "row", "rows"), report);
    return 0;
}

}  // namespace

void AddImportMdbCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<ImportArguments>();
    CLI::App* command = app.add_subcommand(
        "import-mdb",
        "Copy the tables of a Jet database file (Access .mdb) into a SQLite property database "
        "that the report reads.\nExample: tallyleaf import-mdb /mnt/share/property.mdb "
        "property.mdb");
    command->add_option("SOURCE", args->source, "The Jet database file to read, e.g. property.mdb")
        ->required();
    command->add_option("TARGET", args->target, "The SQLite database file to write")->required();
    command->add_flag("--force", args->force, "Replace TARGET if it exists");
    command->callback([args, &exitCode] {
        try {
            exitCode = RunImport(*args);
        } catch (const platform::Error& e) {
            std::cerr << "tallyleaf import-mdb: " << e.description() << "\n";
            exitCode = 1;
        } catch (const std::exception& e) {
            std::cerr << "tallyleaf import-mdb: " << e.what() << "\n";
            exitCode = 1;
        }
    });
}

}  // namespace tallyleaf::host
