// ReadPictureBytes: the file's type looked at before it is opened and again
// on the descriptor, opened without blocking.
#include "printwell/picture_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"

namespace printwell {
namespace {

using Descriptor = tallyleaf::platform::FileDescriptor;

// Why the file at hand is not one to read, from its type and size; empty
// for a regular file of an acceptable size.
std::string Refused(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file (a device, FIFO or socket)";
    if (info.st_size > kLargestPictureFile)
        return fmt::format("it holds {} bytes, more than the {} MiB a picture file may hold", info.st_size,
                           kLargestPictureFile >> 20);
    return {};
}

std::string Failed(const char* what) {
    return fmt::format("it cannot be {} ({})", what, std::strerror(errno));
}

}  // namespace

PictureBytes ReadPictureBytes(const std::string& path) {
    PictureBytes result;
    // The type is looked at before opening, so no device is ever opened,
    // and again on the descriptor, since the path may change in between;
    // without blocking, so a FIFO put there meanwhile opens at once.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) result.problem = Failed("looked at");
        return result;
    }
    if (result.problem = Refused(info); !result.problem.empty()) return result;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno != ENOENT) result.problem = Failed("opened");
        return result;
    }
    if (::fstat(file.get(), &info) != 0) {
        result.problem = Failed("looked at");
        return result;
    }
    if (result.problem = Refused(info); !result.problem.empty()) return result;
    // One byte more than the file's size tells whether it grew meanwhile.
    result.contents.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t done = 0;
    while (done < result.contents.size()) {
        const ssize_t got = ::read(file.get(), result.contents.data() + done, result.contents.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result.problem = Failed("read");
            return result;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    if (done != static_cast<std::size_t>(info.st_size)) {
        result.problem = "it changed while it was read; try again once it is written";
        return result;
    }
    result.contents.resize(done);
    result.stamp = tallyleaf::platform::FileStamp::Of(file.get());
    if (!result.stamp) result.problem = Failed("looked at");
    return result;
}

}  // namespace printwell
