// The registry's operations over its files: which file holds a root, the
// cache of parsed files, and the locked read-change-rename write.
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/atomic_file.h"
#include "platform/file_stamp.h"

namespace tallyleaf::platform {

struct RegistryKeyAccess {
    static bool& open(RegistryKey& k) { return k.open_; }
    static const RegistryKey& Fill(RegistryKey& k, RegistryRoot root, std::string path, std::string storePath,
                                   std::uint32_t access) {
        k.open_ = true;
        k.root_ = root;
        k.path_ = std::move(path);
        k.storePath_ = std::move(storePath);
        k.access_ = access;
        return k;
    }
    static const std::string& path(const RegistryKey& k) { return k.path_; }
    static const std::string& storePath(const RegistryKey& k) { return k.storePath_; }
    static std::uint32_t access(const RegistryKey& k) { return k.access_; }
    static bool isOpen(const RegistryKey& k) { return k.open_; }
};

namespace {

// Rights that change a key; asking for any of them needs a writable file.
constexpr std::uint32_t kWriteRights = kKeySetValue | kKeyCreateSubKey | kKeyCreateLink |
                                       0x00010000u /* DELETE */ | 0x00040000u /* WRITE_DAC */ |
                                       0x00080000u /* WRITE_OWNER */;

// A file descriptor that closes itself.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

struct LoadedFile {
    RegistryResult result = kRegistrySuccess;
    std::shared_ptr<const RegistryFile> file;
};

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
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(path);
            if (it != entries_.end() && it->second.stamp == *stamp)
                return {kRegistrySuccess, it->second.file};
        }
        return Read(path);
    }

    void Store(const std::string& path, const FileStamp& stamp, std::shared_ptr<const RegistryFile> file) {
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
        std::shared_ptr<const RegistryFile> file;
    };

    static std::shared_ptr<const RegistryFile> Empty() {
        static const auto empty = std::make_shared<const RegistryFile>(RegistryFile::Parse(""));
        return empty;
    }

    LoadedFile Read(const std::string& path) {
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) {
            if (errno == ENOENT) return {kRegistrySuccess, Empty()};
            return {kRegistryAccessDenied, nullptr};
        }
        const std::optional<FileStamp> stamp = FileStamp::Of(fd.get());
        if (!stamp) return {kRegistryAccessDenied, nullptr};
        std::string bytes;
        char chunk[16384];
        while (true) {
            ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return {kRegistryAccessDenied, nullptr};
            if (n == 0) break;
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        auto file = std::make_shared<const RegistryFile>(RegistryFile::Parse(bytes));
        Store(path, *stamp, file);
        return {kRegistrySuccess, std::move(file)};
    }

    std::mutex mutex_;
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

// Whether an existing file may be replaced (the folder takes the new file).
bool IsWritable(const std::string& path) {
    if (Cache().IsMarkedReadOnly(path)) return false;
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) return false;
    return ::access(Folder(path).c_str(), W_OK) == 0 || ::access(path.c_str(), F_OK) != 0;
}

// Writes `file` beside `path` and moves it over `path`, durably, keeping
// the permissions of the file it replaces.
RegistryResult ReplaceFile(const std::string& path, const RegistryFile& file, FileStamp& stamp) {
    struct stat original {};
    const mode_t mode = ::stat(path.c_str(), &original) == 0 ? (original.st_mode & 07777) : 0644;
    AtomicFile replacement(path, mode);
    if (replacement.error() || replacement.Write(file.Serialize())) return kRegistryAccessDenied;
    // The stamp of what was written, before another writer can replace it.
    const std::optional<FileStamp> written = FileStamp::Of(replacement.Descriptor());
    if (!written || replacement.Commit()) return kRegistryAccessDenied;
    stamp = *written;
    return kRegistrySuccess;
}

// The one way the files change: lock, re-read, apply `change`, replace.
// `change` answers a result code; nothing is written unless it is success.
RegistryResult ModifyFile(const std::string& path,
                          const std::function<RegistryResult(RegistryFile&)>& change) {
    if (Cache().IsMarkedReadOnly(path)) return kRegistryAccessDenied;
    std::error_code error;
    std::filesystem::create_directories(Folder(path), error);
    if (error) return kRegistryAccessDenied;
    FileDescriptor lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) return kRegistryAccessDenied;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return kRegistryAccessDenied;
    }
    if (!IsWritable(path)) return kRegistryAccessDenied;
    auto loaded = Cache().Load(path);
    if (loaded.result != kRegistrySuccess) return loaded.result;
    RegistryFile updated = *loaded.file;
    if (auto result = change(updated); result != kRegistrySuccess) return result;
    FileStamp stamp;
    if (auto result = ReplaceFile(path, updated, stamp); result != kRegistrySuccess) return result;
    Cache().Store(path, stamp, std::make_shared<const RegistryFile>(std::move(updated)));
    return kRegistrySuccess;  // the lock ends when `lock` closes
}

bool IsKnownRoot(RegistryRoot root) {
    return root == RegistryRoot::ClassesRoot || root == RegistryRoot::CurrentUser ||
           root == RegistryRoot::LocalMachine;
}

std::string FullPath(RegistryRoot root, std::string_view subKey) {
    while (subKey.starts_with('\\')) subKey.remove_prefix(1);
    while (subKey.ends_with('\\')) subKey.remove_suffix(1);
    std::string path(RegistryRootName(root));
    if (!subKey.empty()) {
        path += '\\';
        path += subKey;
    }
    return path;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
    if (auto home = Environment("HOME"); !home.empty()) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return ".";
}

}  // namespace

std::string RegistryFilePath(RegistryRoot root) {
    if (root == RegistryRoot::CurrentUser) {
        if (auto path = Environment("TALLYLEAF_USER_REGISTRY"); !path.empty()) return path;
        auto config = Environment("XDG_CONFIG_HOME");
        if (config.empty()) config = HomeFolder() + "/.config";
        return config + "/tallyleaf/user.reg";
    }
    if (auto path = Environment("TALLYLEAF_REGISTRY"); !path.empty()) return path;
    return "/etc/tallyleaf/registry.reg";
}

void SetRegistryFileReadOnlyForTesting(const std::string& path, bool readOnly) {
    Cache().SetReadOnly(path, readOnly);
}

RegistryResult OpenKey(RegistryRoot root, std::string_view subKey, std::uint32_t access, RegistryKey& key) {
    CloseKey(key);
    if (!IsKnownRoot(root)) return kRegistryInvalidHandle;
    auto storePath = RegistryFilePath(root);
    auto path = FullPath(root, subKey);
    auto loaded = Cache().Load(storePath);
    if (loaded.result != kRegistrySuccess) return loaded.result;
    bool isRoot = path == RegistryRootName(root);
    if (!isRoot && !loaded.file->HasKey(path)) return kRegistryNotFound;
    if ((access & kWriteRights) != 0 && !IsWritable(storePath)) return kRegistryAccessDenied;
    RegistryKeyAccess::Fill(key, root, std::move(path), std::move(storePath), access);
    return kRegistrySuccess;
}

RegistryResult CreateKey(RegistryRoot root, std::string_view subKey, RegistryKey& key) {
    CloseKey(key);
    if (!IsKnownRoot(root)) return kRegistryInvalidHandle;
    auto storePath = RegistryFilePath(root);
    auto path = FullPath(root, subKey);
    auto loaded = Cache().Load(storePath);
    if (loaded.result != kRegistrySuccess) return loaded.result;
    if (path == RegistryRootName(root) || loaded.file->HasKey(path)) {
        if (!IsWritable(storePath)) return kRegistryAccessDenied;
    } else {
        auto result = ModifyFile(storePath, [&](RegistryFile& file) {
            file.CreateKey(path);
            return kRegistrySuccess;
        });
        if (result != kRegistrySuccess) return result;
    }
    RegistryKeyAccess::Fill(key, root, std::move(path), std::move(storePath), kKeyAllAccess);
    return kRegistrySuccess;
}

RegistryResult QueryValue(const RegistryKey& key, std::string_view valueName, RegistryType& type,
                          std::span<std::uint8_t> buffer, std::uint32_t& size) {
    if (!RegistryKeyAccess::isOpen(key)) return kRegistryInvalidHandle;
    if ((RegistryKeyAccess::access(key) & kKeyQueryValue) == 0) return kRegistryAccessDenied;
    auto loaded = Cache().Load(RegistryKeyAccess::storePath(key));
    if (loaded.result != kRegistrySuccess) return loaded.result;
    auto value = loaded.file->FindValue(RegistryKeyAccess::path(key), valueName);
    if (!value) return kRegistryNotFound;
    type = value->type;
    size = static_cast<std::uint32_t>(value->data.size());
    if (buffer.empty()) return kRegistrySuccess;
    if (value->data.size() > buffer.size()) return kRegistryMoreData;
    std::copy(value->data.begin(), value->data.end(), buffer.begin());
    return kRegistrySuccess;
}

RegistryResult SetValue(const RegistryKey& key, std::string_view valueName, RegistryType type,
                        std::span<const std::uint8_t> data) {
    if (!RegistryKeyAccess::isOpen(key)) return kRegistryInvalidHandle;
    if ((RegistryKeyAccess::access(key) & kKeySetValue) == 0) return kRegistryAccessDenied;
    const auto& path = RegistryKeyAccess::path(key);
    return ModifyFile(RegistryKeyAccess::storePath(key), [&](RegistryFile& file) {
        file.SetValue(path, RegistryValue{std::string(valueName), type, {data.begin(), data.end()}});
        return kRegistrySuccess;
    });
}

RegistryResult DeleteValue(const RegistryKey& key, std::string_view valueName) {
    if (!RegistryKeyAccess::isOpen(key)) return kRegistryInvalidHandle;
    if ((RegistryKeyAccess::access(key) & kKeySetValue) == 0) return kRegistryAccessDenied;
    const auto& path = RegistryKeyAccess::path(key);
    auto loaded = Cache().Load(RegistryKeyAccess::storePath(key));
    if (loaded.result != kRegistrySuccess) return loaded.result;
    if (!loaded.file->FindValue(path, valueName)) return kRegistryNotFound;
    return ModifyFile(RegistryKeyAccess::storePath(key), [&](RegistryFile& file) {
        return file.DeleteValue(path, valueName) ? kRegistrySuccess : kRegistryNotFound;
    });
}

RegistryResult EnumerateSubKeys(const RegistryKey& key, std::vector<std::string>& names) {
    if (!RegistryKeyAccess::isOpen(key)) return kRegistryInvalidHandle;
    if ((RegistryKeyAccess::access(key) & kKeyEnumerateSubKeys) == 0) return kRegistryAccessDenied;
    auto loaded = Cache().Load(RegistryKeyAccess::storePath(key));
    if (loaded.result != kRegistrySuccess) return loaded.result;
    names = loaded.file->SubKeyNames(RegistryKeyAccess::path(key));
    return kRegistrySuccess;
}

RegistryResult DeleteKeyTree(RegistryRoot root, std::string_view subKey) {
    if (!IsKnownRoot(root)) return kRegistryInvalidHandle;
    auto storePath = RegistryFilePath(root);
    auto path = FullPath(root, subKey);
    if (path == RegistryRootName(root)) return kRegistryAccessDenied;  // roots stay
    auto loaded = Cache().Load(storePath);
    if (loaded.result != kRegistrySuccess) return loaded.result;
    if (!loaded.file->HasKey(path)) return kRegistryNotFound;
    return ModifyFile(storePath, [&](RegistryFile& file) {
        return file.DeleteKeyTree(path) ? kRegistrySuccess : kRegistryNotFound;
    });
}

RegistryResult CloseKey(RegistryKey& key) {
    if (!RegistryKeyAccess::isOpen(key)) return kRegistryInvalidHandle;
    key = RegistryKey();
    return kRegistrySuccess;
}

}  // namespace tallyleaf::platform
