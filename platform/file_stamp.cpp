// FileStamp over stat(2).
#include "platform/file_stamp.h"

#include <sys/stat.h>

#include <cerrno>

namespace tallyleaf::platform {
namespace {

// Asks the system for a file's identity, size and modification time, by path or by open
// descriptor, and packs both answers the same way so that they can be compared.
FileStamp FromStat(const struct stat& info) {
    // Seconds are widened before the multiplication: 2 s and 5 ns give 2000000005.
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> FileStamp::Of(const std::string& path, std::error_code* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (error) *error = {errno, std::generic_category()};
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        if (error) *error = std::make_error_code(std::errc::invalid_argument);
        return std::nullopt;
    }
    // Clears what an earlier failure left in a reused error_code.
    if (error) error->clear();
    return FromStat(info);
}

std::optional<FileStamp> FileStamp::Of(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return FromStat(info);
}

}  // namespace tallyleaf::platform
