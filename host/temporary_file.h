// A file written under a temporary name beside its target and moved into
// place when complete, so the target appears whole or not at all; the
// commands that write databases use it. An existing target is replaced only
// when the caller says so.
#pragma once

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tallyleaf::host {

// A temporary file beside the target, removed unless it was moved into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
        std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
        int fd = mkstemp(pattern.data());
        if (fd < 0)
            throw std::runtime_error(
                fmt::format("Cannot write in the folder '{}': {}. Choose a folder you "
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
                throw std::runtime_error(
                    fmt::format("Cannot replace '{}': {}.", target, std::strerror(errno)));
        } else {
            // link() fails when the target exists, so a file that appeared
            // meanwhile is never overwritten.
            if (link(path_.c_str(), target.c_str()) != 0) {
                if (errno == EEXIST) throw ExistsFailure(target);
                throw std::runtime_error(fmt::format("Cannot write '{}': {}.", target, std::strerror(errno)));
            }
            std::remove(path_.c_str());
        }
        path_.clear();
    }

    static std::runtime_error ExistsFailure(const std::string& target) {
        return std::runtime_error(
            fmt::format("The file '{}' already exists. Choose another path, or add "
                        "--force to replace it.",
                        target));
    }

private:
    std::string path_;
};

}  // namespace tallyleaf::host
