// What tells one version of a file from another: its device and inode (the
// same file, even under another name) and its size and modification time
// (the same contents, as far as anything short of reading it can tell).
// Caches keep a stamp with what they made from a file and make it again
// when the stamp changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace tallyleaf::platform {

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // nanoseconds since the epoch

    // The stamp of the regular file at `path`; nullopt for anything else,
    // with the reason in `error` when given (invalid_argument for a path
    // that is not a regular file).
    static std::optional<FileStamp> Of(const std::string& path, std::error_code* error = nullptr);
    // The stamp of the open file `fd`.
    static std::optional<FileStamp> Of(int fd);

    // The same file (device and inode), whatever happened to its contents.
    bool SameFile(const FileStamp& other) const { return device == other.device && inode == other.inode; }

    // The same file with the same size and modification time.
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

}  // namespace tallyleaf::platform
