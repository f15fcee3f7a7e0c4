// The database files the commands write (sample-db, import-mdb), made as a
// platform::AtomicFile: SQLite writes the file under its temporary name,
// and it takes the target's name only when complete and on the disk, so the
// target appears whole or not at all. An existing target is replaced only
// when the caller says so. It takes the permissions of any new file of the
// user (0666 less the umask): a database that the users of a machine share
// must be readable by them, and who may read it is the user's to choose,
// with the umask as for every other file (077 keeps it private).
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/atomic_file.h"

namespace tallyleaf::host {

class DatabaseFile {
public:
    explicit DatabaseFile(const std::string& target) : target_(target), file_(target) {
        if (file_.error()) {
            const std::filesystem::path folder = std::filesystem::path(target).parent_path();
            throw std::runtime_error(
                fmt::format("Cannot write in the folder '{}': {}. Choose a folder you "
                            "may write to.",
                            folder.empty() ? std::string(".") : folder.string(), file_.error().message()));
        }
    }

    // Where SQLite writes. The file stays open here until it is committed,
    // which flushes what SQLite wrote through its own descriptor.
    const std::string& Path() const { return file_.Path(); }

    // Makes the written data durable, then gives it the target's name.
    void MoveIntoPlace(bool replace) {
        const std::error_code error = file_.Commit({.sync = true, .replace = replace});
        if (!error) return;
        if (!replace && error == std::errc::file_exists) throw ExistsFailure(target_);
        throw std::runtime_error(
            fmt::format("Cannot {} '{}': {}.", replace ? "replace" : "write", target_, error.message()));
    }

    static std::runtime_error ExistsFailure(const std::string& target) {
        return std::runtime_error(
            fmt::format("The file '{}' already exists. Choose another path, or add "
                        "--force to replace it.",
                        target));
    }

private:
    std::string target_;
    platform::AtomicFile file_;
};

}  // namespace tallyleaf::host
