// tallyleaf sample-db: writes a sample property database. The file appears
// complete or not at all: it is written under a temporary name beside the
// target and renamed into place, and an existing file is replaced only with
// --force.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "host/commands.h"
#include "host/sample_database.h"
#include "platform/error.h"

namespace tallyleaf::host {

namespace {

struct SampleDbArguments {
    std::string path;
    SampleDatabaseOptions options;
    bool force = false;
};

std::runtime_error Failure(const std::string& text) { return std::runtime_error(text); }

// A temporary file beside the target, removed unless it was moved into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
        std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
        int fd = mkstemp(pattern.data());
        if (fd < 0)
            throw Failure(fmt::format("Cannot write in the folder '{}': {}. Choose a folder you "
                                      "may write to.",
                                      folder.string(), std::strerror(errno)));
        close(fd);
        path_ = pattern;
    }
    ~TemporaryFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return path_; }

    // Makes the written data durable, then gives it the target's name.
    void MoveTo(const std::string& target, bool replace) {
        int fd = open(path_.c_str(), O_RDONLY);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
        if (replace) {
            if (std::rename(path_.c_str(), target.c_str()) != 0)
                throw Failure(fmt::format("Cannot replace '{}': {}.", target, std::strerror(errno)));
        } else {
            // link() fails when the target exists, so a file that appeared
            // meanwhile is never overwritten.
            if (link(path_.c_str(), target.c_str()) != 0) {
                if (errno == EEXIST) throw ExistsFailure(target);
                throw Failure(fmt::format("Cannot write '{}': {}.", target, std::strerror(errno)));
            }
            std::remove(path_.c_str());
        }
        path_.clear();
    }

    static std::runtime_error ExistsFailure(const std::string& target) {
        return Failure(fmt::format("The file '{}' already exists. Choose another path, or add "
                                   "--force to replace it.",
                                   target));
    }

private:
    std::string path_;
};

int RunSampleDb(const SampleDbArguments& args) {
    std::error_code ec;
    if (!args.force && std::filesystem::exists(args.path, ec))
        throw TemporaryFile::ExistsFailure(args.path);
    if (std::filesystem::is_directory(args.path, ec))
        throw Failure(fmt::format("'{}' is a folder. Give the path of the database file, e.g. "
                                  "{}/property.mdb.",
                                  args.path, args.path));
    TemporaryFile temporary(args.path);
    SampleDatabaseCounts counts = WriteSampleDatabase(temporary.Path(), args.options);
    temporary.MoveTo(args.path, args.force);
    std::cout << fmt::format(
        "Wrote {}: {} tenants, {} properties, {} rent periods, {} receipts, {} extra charges "
        "({} charge lines), {} GL codes.\n",
        args.path, counts.tenants, counts.properties, counts.rentPeriods, counts.receipts,
        counts.extraCharges, counts.chargeLines, counts.glCodes);
    return 0;
}

}  // namespace

void AddSampleDbCommand(CLI::App& app, int& exitCode) {
    auto args = std::make_shared<SampleDbArguments>();
    CLI::App* command = app.add_subcommand(
        "sample-db",
        "Write a sample property database (a SQLite file) with realistic tenancies, rent periods, "
        "receipts and extra charges.\nExample: tallyleaf sample-db property.mdb --tenants 200");
    command->add_option("PATH", args->path, "The database file to write, e.g. property.mdb")
        ->required();
    command->add_option("--tenants", args->options.tenants, "Number of tenants")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000000));
    command->add_option("--years", args->options.years,
                        "Years of history, ending on 31 December 2026")
        ->capture_default_str()
        ->check(CLI::Range(1, 50));
    command->add_option("--seed", args->options.seed,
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
