// AtomicFile and CommitFile over open, flock, fsync, rename and link.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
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

// How many writers of one target may be at work at once.
constexpr int kSlots = 64;
// What SQLite keeps beside a database it writes.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

// Whether the open file `fd` is the one that has the name `path` now.
bool IsNamed(int fd, const std::string& path) {
    struct stat byDescriptor {
    }, byName{};
    return ::fstat(fd, &byDescriptor) == 0 && ::lstat(path.c_str(), &byName) == 0 &&
           byDescriptor.st_dev == byName.st_dev && byDescriptor.st_ino == byName.st_ino;
}

void RemoveCompanions(const std::string& path) {
    for (const char* suffix : kCompanions) ::unlink((path + suffix).c_str());
}

// Removes the file named `path` when a writer that died left it: a regular
// file that nobody holds a lock on. Answers whether the name is free now.
bool ReclaimIfAbandoned(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat info {};
    bool freed = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        IsNamed(fd, path)) {
        RemoveCompanions(path);
        freed = ::unlink(path.c_str()) == 0;
    }
    ::close(fd);  // ends the lock
    return freed;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string AtomicFile::TemporaryName(const std::string& target, int slot) {
    return (std::filesystem::path(FolderOf(target)) /
            ("." + std::filesystem::path(target).filename().string() + ".tallyleaf-partial-" +
             std::to_string(slot)))
        .string();
}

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

AtomicFile::AtomicFile(const std::string& target, std::optional<mode_t> mode) : target_(target) {
    // A document is created as any new file is, the kernel taking the
    // umask off; a file with a mode of its own is private until it has it.
    const mode_t creation = mode ? 0600 : 0666;
    for (int slot = 0; slot < kSlots; ++slot) {
        const std::string name = TemporaryName(target, slot);
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, creation);
            if (fd < 0) {
                if (errno != EEXIST) {
                    error_ = LastError();
                    return;
                }
                if (!ReclaimIfAbandoned(name)) break;  // a live writer's: the next number
                continue;
            }
            // Where locks cannot be taken no file counts as abandoned, so
            // the file is still safe from other writers.
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            if (!IsNamed(fd, name)) {  // reclaimed before it was locked
                ::close(fd);
                continue;
            }
            fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (fd_ < 0) {
                error_ = LastError();
                ::unlink(name.c_str());
                ::close(fd);
                return;
            }
            lock_ = fd;
            path_ = name;
            RemoveCompanions(name);  // of a writer of this name that died
            // Best effort: a file system without permissions still takes the file.
            if (mode) (void)::fchmod(fd_, *mode);
            // Those that died with the numbers after this one.
            for (int next = slot + 1; next < kSlots && Exists(TemporaryName(target, next)); ++next)
                ReclaimIfAbandoned(TemporaryName(target, next));
            return;
        }
    }
    error_ = std::make_error_code(std::errc::device_or_resource_busy);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty() && !committed_) {
        RemoveCompanions(path_);
        ::unlink(path_.c_str());
    }
    Release();
}

void AtomicFile::Release() {
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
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
    Release();
    return {};
}

}  // namespace tallyleaf::platform
