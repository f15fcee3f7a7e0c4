// AtomicFile and CommitFile over mkostemp, fsync, rename and link.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/write_all.h"

namespace tallyleaf::platform {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

std::string FolderOf(const std::string& path) {
    const auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Makes a new name in the folder of `path` durable. Best effort: the file
// has its name already, and a folder that cannot be flushed cannot undo it.
void SyncFolder(const std::string& path) {
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    ::fsync(folder);
    ::close(folder);
}

}  // namespace

std::error_code CommitFile(const std::string& written, const std::string& target, CommitOptions options) {
    if (options.replace) {
        if (::rename(written.c_str(), target.c_str()) != 0) return LastError();
    } else {
        // link() fails when the target exists, so a file that appeared
        // meanwhile is never overwritten.
        if (::link(written.c_str(), target.c_str()) != 0) return LastError();
        ::unlink(written.c_str());
    }
    if (options.sync) SyncFolder(target);
    return {};
}

AtomicFile::AtomicFile(const std::string& target, mode_t mode) : target_(target) {
    path_ = (std::filesystem::path(FolderOf(target)) /
             ("." + std::filesystem::path(target).filename().string() + ".XXXXXX"))
                .string();
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = LastError();
        path_.clear();
        return;
    }
    // Best effort: a file system without permissions still takes the file.
    (void)::fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty() && !committed_) ::unlink(path_.c_str());
}

std::error_code AtomicFile::Write(std::string_view data) {
    if (fd_ < 0) return error_ ? error_ : std::make_error_code(std::errc::bad_file_descriptor);
    return WriteAll(fd_, data);
}

std::error_code AtomicFile::Close(bool sync) {
    if (fd_ < 0) return path_.empty() ? error_ : std::error_code();
    if (sync && ::fsync(fd_) != 0) return LastError();
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code() : LastError();
}

std::error_code AtomicFile::Commit(CommitOptions options, const std::string& target) {
    if (path_.empty()) return error_;
    if (std::error_code error = Close(options.sync)) return error;
    if (std::error_code error = CommitFile(path_, target.empty() ? target_ : target, options)) return error;
    committed_ = true;
    return {};
}

}  // namespace tallyleaf::platform
