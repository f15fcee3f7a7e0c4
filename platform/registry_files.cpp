// The registry's files: parsed once per version of each file, and changed
// only under the file's lock, by writing a whole new file beside it and
// moving it into place.
//
// Memory stays a small multiple of a file's size: a file is read into one
// buffer of its size, parsed in place (registry_file.h), and changed in
// place when nobody else holds the cached copy; the new file is written
// from it piece by piece.
#include "platform/registry_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/atomic_file.h"
#include "platform/file_descriptor.h"
#include "platform/file_stamp.h"
#include "platform/registry_problems.h"

namespace tallyleaf::platform::registry_files {

namespace {

// A file as read from disk, before anyone shares it.
struct ReadFile {
    RegistryResult result = kRegistrySuccess;
    std::shared_ptr<RegistryFile> file;
    std::optional<FileStamp> stamp;  // none when no file exists
};

ReadFile ReadFromDisk(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {kRegistrySuccess, std::make_shared<RegistryFile>(RegistryFile::Parse("")), std::nullopt};
        return {kRegistryAccessDenied, nullptr, std::nullopt};
    }
    const std::optional<FileStamp> stamp = FileStamp::Of(fd.get());
    if (!stamp) return {kRegistryAccessDenied, nullptr, std::nullopt};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {kRegistryAccessDenied, nullptr, std::nullopt};
    // One buffer of the file's size; a file that grows meanwhile is read whole all the same.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (true) {
        if (done == bytes.size()) bytes.resize(bytes.size() + 65536);
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {kRegistryAccessDenied, nullptr, std::nullopt};
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    auto file = std::make_shared<RegistryFile>(RegistryFile::Parse(std::move(bytes)));
    ReportRegistryFileProblems(path, *file);
    return {kRegistrySuccess, std::move(file), stamp};
}

class FileCache {
public:
    LoadedFile Load(const std::string& path) {
        std::error_code error;
        const std::optional<FileStamp> stamp = FileStamp::Of(path, &error);
        if (!stamp) {
            if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
                return {kRegistrySuccess, Empty()};
            return {kRegistryAccessDenied, nullptr};
        }
        if (auto cached = Current(path, *stamp)) return {kRegistrySuccess, std::move(cached)};
        // One thread reads a new version while the others wait for it: a
        // batch's threads all meet a rewritten file at once, and each reading
        // its own copy would hold the file as many times as there are threads.
        std::lock_guard reading(reading_);
        if (auto cached = Current(path, *stamp)) return {kRegistrySuccess, std::move(cached)};
        ReadFile read = ReadFromDisk(path);
        if (read.result != kRegistrySuccess || !read.stamp)
            return {read.result, read.file ? read.file : Empty()};
        Store(path, *read.stamp, read.file);
        return {kRegistrySuccess, std::move(read.file)};
    }

    // The file as it is on disk now, for a change: the cached copy when it
    // is current and nobody else holds it (so it need not be copied or read
    // again), otherwise read anew. The cache lets go of it either way.
    ReadFile TakeForChange(const std::string& path) {
        const std::optional<FileStamp> stamp = FileStamp::Of(path);
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(path);
            if (it != entries_.end()) {
                std::shared_ptr<RegistryFile> file = std::move(it->second.file);
                const FileStamp cached = it->second.stamp;
                entries_.erase(it);
                if (stamp && cached == *stamp && file.use_count() == 1)
                    return {kRegistrySuccess, std::move(file), stamp};
            }
        }
        return ReadFromDisk(path);
    }

    void Store(const std::string& path, const FileStamp& stamp, std::shared_ptr<RegistryFile> file) {
        std::lock_guard lock(mutex_);
        entries_[path] = {stamp, std::move(file)};
    }

    void SetReadOnly(const std::string& path, bool readOnly) {
        std::lock_guard lock(mutex_);
        if (readOnly) {
            readOnly_.insert(path);
        } else {
            readOnly_.erase(path);
        }
    }
    bool IsMarkedReadOnly(const std::string& path) {
        std::lock_guard lock(mutex_);
        return readOnly_.contains(path);
    }

private:
    struct Entry {
        FileStamp stamp;
        std::shared_ptr<RegistryFile> file;
    };

    std::shared_ptr<const RegistryFile> Current(const std::string& path, const FileStamp& stamp) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        if (it == entries_.end() || !(it->second.stamp == stamp)) return nullptr;
        return it->second.file;
    }

    static std::shared_ptr<const RegistryFile> Empty() {
        static const auto empty = std::make_shared<const RegistryFile>(RegistryFile::Parse(""));
        return empty;
    }

    std::mutex mutex_;
    std::mutex reading_;  // held while a file is read from disk; taken before mutex_, never inside it
    std::unordered_map<std::string, Entry> entries_;
    std::set<std::string> readOnly_;
};

FileCache& Cache() {
    static FileCache cache;
    return cache;
}

std::string Folder(const std::string& path) {
    auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Whether the permissions let this process replace the file, or create it
// with the folders it needs.
bool PermissionsAllow(const std::string& path) {
    if (Cache().IsMarkedReadOnly(path)) return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return S_ISREG(info.st_mode) && ::access(path.c_str(), W_OK) == 0 &&
               ::access(Folder(path).c_str(), W_OK | X_OK) == 0;
    }
    // A new file: the first folder above it that exists must take it.
    std::filesystem::path folder = Folder(path);
    while (::stat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT || !folder.has_relative_path()) return false;
        folder = folder.parent_path().empty() ? std::filesystem::path(".") : folder.parent_path();
    }
    return S_ISDIR(info.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Writes `file` beside `path` and moves it over `path`, durably, keeping
// the permissions of the file it replaces.
RegistryResult ReplaceFile(const std::string& path, const RegistryFile& file, FileStamp& stamp) {
    struct stat original {};
    const mode_t mode = ::stat(path.c_str(), &original) == 0 ? (original.st_mode & 07777) : 0644;
    AtomicFile replacement(path, mode);
    if (replacement.error()) return kRegistryAccessDenied;
    std::error_code writeError;
    file.Write([&](std::string_view piece) {
        writeError = replacement.Write(piece);
        return !writeError;
    });
    if (writeError) return kRegistryAccessDenied;
    // The stamp of what was written, before another writer can replace it.
    const std::optional<FileStamp> written = FileStamp::Of(replacement.Descriptor());
    if (!written || replacement.Commit()) return kRegistryAccessDenied;
    stamp = *written;
    return kRegistrySuccess;
}

}  // namespace

LoadedFile Load(const std::string& path) { return Cache().Load(path); }

bool IsWritable(const std::string& path) {
    if (!PermissionsAllow(path)) return false;
    const LoadedFile loaded = Load(path);
    return loaded.result == kRegistrySuccess && loaded.file->IsRegistryFile();
}

RegistryResult Modify(const std::string& path, const std::function<RegistryResult(RegistryFile&)>& change) {
    if (Cache().IsMarkedReadOnly(path)) return kRegistryAccessDenied;
    std::error_code error;
    std::filesystem::create_directories(Folder(path), error);
    if (error) return kRegistryAccessDenied;
    FileDescriptor lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) return kRegistryAccessDenied;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return kRegistryAccessDenied;
    }
    if (!PermissionsAllow(path)) return kRegistryAccessDenied;
    ReadFile current = Cache().TakeForChange(path);
    if (current.result != kRegistrySuccess) return current.result;
    // Never rewritten: the file is not ours (it was reported when read).
    if (!current.file->IsRegistryFile()) {
        if (current.stamp) Cache().Store(path, *current.stamp, std::move(current.file));
        return kRegistryAccessDenied;
    }
    if (auto result = change(*current.file); result != kRegistrySuccess) return result;
    FileStamp stamp;
    if (auto result = ReplaceFile(path, *current.file, stamp); result != kRegistrySuccess) return result;
    Cache().Store(path, stamp, std::move(current.file));
    return kRegistrySuccess;  // the lock ends when `lock` closes
}

void SetReadOnlyForTesting(const std::string& path, bool readOnly) { Cache().SetReadOnly(path, readOnly); }

}  // namespace tallyleaf::platform::registry_files
