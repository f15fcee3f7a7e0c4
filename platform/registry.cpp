// The registry's operations over its files (Linux): which file holds a
// root, and the virtual store that takes a user's machine-wide writes when
// the machine-wide file cannot be written. The files themselves (cache,
// lock, replacement) are registry_files.cpp's.
#include "platform/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/registry_files.h"
#include "platform/unicode_text.h"

namespace tallyleaf::platform {

namespace files = registry_files;

// The one friend of RegistryKey: the operations below read and set its private fields through
// these functions, so callers of the header see no more than isOpen().
struct RegistryKeyAccess {
    // OpenKey and CreateKey call this as their last step, once nothing can fail any more, so a key
    // is either closed or completely filled. handle_ is not set and stays null here.
    static const RegistryKey& Fill(RegistryKey& k, RegistryRoot root, std::string path, std::string storePath,
                                   std::string virtualStorePath, std::uint32_t access) {
        k.open_ = true;
        k.root_ = root;
        k.path_ = std::move(path);
        k.storePath_ = std::move(storePath);
        k.virtualStorePath_ = std::move(virtualStorePath);
        k.access_ = access;
        return k;
    }
    static const std::string& path(const RegistryKey& k) { return k.path_; }
    static const std::string& storePath(const RegistryKey& k) { return k.storePath_; }
    static const std::string& virtualStorePath(const RegistryKey& k) { return k.virtualStorePath_; }
    static std::uint32_t access(const RegistryKey& k) { return k.access_; }
    static bool isOpen(const RegistryKey& k) { return k.open_; }
};

namespace {

// Rights that change a key; asking for any of them needs a writable file.
constexpr std::uint32_t kWriteRights = kKeySetValue | kKeyCreateSubKey | kKeyCreateLink |
                                       0x00010000u /* DELETE */ | 0x00040000u /* WRITE_DAC */ |
                                       0x00080000u /* WRITE_OWNER */;

// Where Windows keeps a user's virtualized machine-wide keys; the path
// after HKEY_LOCAL_MACHINE follows.
constexpr std::string_view kVirtualStoreKey = "HKEY_CURRENT_USER\\Software\\Classes\\VirtualStore\\MACHINE";
// VirtualKeyPath cuts exactly this many characters (18) off a full path, so the text has to match
// the root name that FullPath puts in front.
constexpr std::string_view kMachineRoot = "HKEY_LOCAL_MACHINE";
// Compared with a path that has gone through FoldRegistryName, so this and the names below must be
// written in folded form to match at all.
constexpr std::string_view kVirtualized = "hkey_local_machine\\software";
// Each entry covers whole key names only: "windows nt" needs its own line because after "windows"
// it continues with a space, not a backslash.
constexpr std::string_view kNeverVirtualized[] = {"hkey_local_machine\\software\\classes",
                                                  "hkey_local_machine\\software\\microsoft\\windows",
                                                  "hkey_local_machine\\software\\microsoft\\windows nt"};

// An enum class can hold any 32-bit number. The operations test the root before they ask for its
// file, because RegistryFilePath treats everything but CurrentUser as machine-wide.
bool IsKnownRoot(RegistryRoot root) {
    return root == RegistryRoot::ClassesRoot || root == RegistryRoot::CurrentUser ||
           root == RegistryRoot::LocalMachine;
}

// Backslashes around the subkey are dropped, so "\Software\Acme\" under CurrentUser gives
// "HKEY_CURRENT_USER\Software\Acme". A subkey that is empty or only backslashes gives the bare
// root name, which is how the callers recognise a root.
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

// An unset variable and an empty one both come back as "", so either makes the callers use their
// default.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// HOME wins over the password database, and the current folder is the last resort. The entry from
// getpwuid lies in storage the C library may reuse, so it is copied into the returned string at
// once.
std::string HomeFolder() {
    if (auto home = Environment("HOME"); !home.empty()) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return ".";
}

// `path` (folded) is `key` or a key below it.
bool IsAtOrBelow(std::string_view path, std::string_view key) {
    // The backslash test keeps "...\software\classes2" from counting as below
    // "...\software\classes". The size test before it keeps the index inside the path.
    return path == key || (path.size() > key.size() && path.starts_with(key) && path[key.size()] == '\\');
}

// The keys Windows virtualizes for a 32-bit program: HKEY_LOCAL_MACHINE\SOFTWARE and below, less a few.
bool IsVirtualizedKey(std::string_view fullPath) {
    // Folded once here, so the spelling of the caller's path ("SOFTWARE" or "Software") does not
    // decide where a write goes.
    const std::string folded = FoldRegistryName(fullPath);
    if (!IsAtOrBelow(folded, kVirtualized)) return false;
    return std::none_of(std::begin(kNeverVirtualized), std::end(kNeverVirtualized),
                        [&](std::string_view key) { return IsAtOrBelow(folded, key); });
}

// The path must begin with the machine root's name; the callers make sure by asking only when
// there is a virtual store. "HKEY_LOCAL_MACHINE\SOFTWARE\Acme" becomes
// "HKEY_CURRENT_USER\Software\Classes\VirtualStore\MACHINE\SOFTWARE\Acme".
std::string VirtualKeyPath(std::string_view fullPath) {
    return std::string(kVirtualStoreKey) + std::string(fullPath.substr(kMachineRoot.size()));
}

// The virtual store over the key `path` of `root` for this user: when the
// machine-wide file cannot be written, "" otherwise.
std::string VirtualStoreFor(RegistryRoot root, std::string_view path, const std::string& storePath) {
    // The file is asked about last, so only keys that can be virtualized at all cost a check of
    // its permissions.
    if (root != RegistryRoot::LocalMachine || !IsVirtualizedKey(path) || files::IsWritable(storePath))
        return {};
    return RegistryVirtualStorePath();
}

// Where a change to a key goes: the virtual store when there is one.
struct Target {
    // The two fields belong together: the same key has a different path in the virtual store than
    // in the machine-wide file, so neither may be replaced alone.
    std::string file;
    std::string keyPath;
};
Target WriteTarget(const std::string& path, const std::string& storePath, const std::string& virtualStore) {
    if (virtualStore.empty()) return {storePath, path};
    return {virtualStore, VirtualKeyPath(path)};
}

// A file that cannot be loaded counts as not having the key, so use this only where the caller
// needs no separate error.
bool HasKeyIn(const std::string& file, const std::string& keyPath) {
    const auto loaded = files::Load(file);
    return loaded.result == kRegistrySuccess && loaded.file->HasKey(keyPath);
}

// As with HasKeyIn, a failed load looks the same as a missing value.
std::optional<RegistryValue> FindValueIn(const std::string& file, const std::string& keyPath,
                                         std::string_view valueName) {
    const auto loaded = files::Load(file);
    if (loaded.result != kRegistrySuccess) return std::nullopt;
    return loaded.file->FindValue(keyPath, valueName);
}

}  // namespace

std::string RegistryFilePath(RegistryRoot root) {
    if (root == RegistryRoot::CurrentUser) {
        if (auto path = Environment("TALLYLEAF_USER_REGISTRY"); !path.empty()) return path;
        auto config = Environment("XDG_CONFIG_HOME");
        // An empty XDG_CONFIG_HOME is treated like an unset one; otherwise the path would start at
        // "/tallyleaf".
        if (config.empty()) config = HomeFolder() + "/.config";
        return config + "/tallyleaf/user.reg";
    }
    if (auto path = Environment("TALLYLEAF_REGISTRY"); !path.empty()) return path;
    return "/etc/tallyleaf/registry.reg";
}

// Built from the per-user file, so an override of that file moves the virtual store with it:
// "/tmp/my.user.reg" gives "/tmp/my.user.virtual-store.reg", since only the last extension is
// split off.
std::string RegistryVirtualStorePath() {
    const std::filesystem::path user = RegistryFilePath(RegistryRoot::CurrentUser);
    return (user.parent_path() / (user.stem().string() + ".virtual-store" + user.extension().string()))
        .string();
}

void SetRegistryFileReadOnlyForTesting(const std::string& path, bool readOnly) {
    files::SetReadOnlyForTesting(path, readOnly);
}

RegistryResult OpenKey(RegistryRoot root, std::string_view subKey, std::uint32_t access, RegistryKey& key) {
    // Closing first means every failure below leaves the caller with a closed key, not the one it
    // held before. The result is ignored because a key that was not open is fine here.
    CloseKey(key);
    if (!IsKnownRoot(root)) return kRegistryInvalidHandle;
    auto storePath = RegistryFilePath(root);
    auto path = FullPath(root, subKey);
    auto loaded = files::Load(storePath);
    // The machine-wide file has to load even if the key turns out to exist only in the virtual
    // store.
    if (loaded.result != kRegistrySuccess) return loaded.result;
    // Decided once and kept in the key: later reads and writes through it use these paths even if
    // the environment or the file's permissions change meanwhile.
    auto virtualStore = VirtualStoreFor(root, path, storePath);
    // A root exists even when its file holds nothing. Other keys may be in either file, so a key
    // that only this user created is found too.
    const bool exists = path == RegistryRootName(root) || loaded.file->HasKey(path) ||
                        (!virtualStore.empty() && HasKeyIn(virtualStore, VirtualKeyPath(path)));
    if (!exists) return kRegistryNotFound;
    // The write rights add up to 0xD0026. kKeyRead (0x20019) shares no bit with them and opens on
    // a read-only file, while kKeyAllAccess (0xF003F) does and needs the file that takes the
    // writes to be writable.
    if ((access & kWriteRights) != 0 && !files::IsWritable(virtualStore.empty() ? storePath : virtualStore))
        return kRegistryAccessDenied;
    RegistryKeyAccess::Fill(key, root, std::move(path), std::move(storePath), std::move(virtualStore),
                            access);
    return kRegistrySuccess;
}

RegistryResult CreateKey(RegistryRoot root, std::string_view subKey, RegistryKey& key) {
    CloseKey(key);
    if (!IsKnownRoot(root)) return kRegistryInvalidHandle;
    auto storePath = RegistryFilePath(root);
    auto path = FullPath(root, subKey);
    auto loaded = files::Load(storePath);
    if (loaded.result != kRegistrySuccess) return loaded.result;
    auto virtualStore = VirtualStoreFor(root, path, storePath);
    const Target target = WriteTarget(path, storePath, virtualStore);
    // A key found only in the machine-wide file also counts as existing and is not copied to the
    // virtual store; a later SetValue names its full path there.
    const bool exists = path == RegistryRootName(root) || loaded.file->HasKey(path) ||
                        (!virtualStore.empty() && HasKeyIn(virtualStore, target.keyPath));
    loaded = {};  // a change takes the cached file when nobody else holds it
    if (exists) {
        // No change is made for an existing key, so nothing else would report an unwritable file,
        // yet the key is about to be handed out with all rights.
        if (!files::IsWritable(target.file)) return kRegistryAccessDenied;
    } else {
        auto result = files::Modify(target.file, [&](RegistryFile& file) {
            // A path the file refuses is reported as an exception, not as a result code.
            if (!file.CreateKey(target.keyPath)) throw NotUnicodeText("a registry key path", "UTF-8");
            return kRegistrySuccess;
        });
        if (result != kRegistrySuccess) return result;
    }
    RegistryKeyAccess::Fill(key, root, std::move(path), std::move(storePath), std::move(virtualStore),
                            kKeyAllAccess);
    return kRegistrySuccess;
}

RegistryResult QueryValue(const RegistryKey& key, std::string_view valueName, RegistryType& type,
                          std::span<std::uint8_t> buffer, std::uint32_t& size) {
    if (!RegistryKeyAccess::isOpen(key)) return kRegistryInvalidHandle;
    if ((RegistryKeyAccess::access(key) & kKeyQueryValue) == 0) return kRegistryAccessDenied;
    const auto& path = RegistryKeyAccess::path(key);
    const auto& virtualStore = RegistryKeyAccess::virtualStorePath(key);
    std::optional<RegistryValue> value;
    // The user's own value wins over the machine-wide one.
    if (!virtualStore.empty()) value = FindValueIn(virtualStore, VirtualKeyPath(path), valueName);
    // The fallback works value by value: under one key, one value can come from the virtual store
    // and the next from the machine-wide file.
    if (!value) {
        auto loaded = files::Load(RegistryKeyAccess::storePath(key));
        if (loaded.result != kRegistrySuccess) return loaded.result;
        value = loaded.file->FindValue(path, valueName);
    }
    if (!value) return kRegistryNotFound;
    // Type and size are set before the buffer is looked at, so a caller whose buffer is too short
    // still learns both. For 12 bytes of data and a buffer of 8, the answer is 234 with `size` 12
    // and the buffer untouched.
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
    // The target follows from the paths fixed when the key was opened. With a virtual store, the
    // machine-wide value stays as it is and is merely hidden from this user's reads.
    const Target target = WriteTarget(RegistryKeyAccess::path(key), RegistryKeyAccess::storePath(key),
                                      RegistryKeyAccess::virtualStorePath(key));
    return files::Modify(target.file, [&](RegistryFile& file) {
        // A UTF-16 file cannot hold a text that is not UTF-8, as the Windows registry cannot.
        if (!file.SetValue(target.keyPath,
                           RegistryValue{std::string(valueName), type, {data.begin(), data.end()}}))
            throw NotUnicodeText("the registry value \"" + std::string(valueName) + "\"", "UTF-8");
        return kRegistrySuccess;
    });
}

RegistryResult DeleteValue(const RegistryKey& key, std::string_view valueName) {
    if (!RegistryKeyAccess::isOpen(key)) return kRegistryInvalidHandle;
    if ((RegistryKeyAccess::access(key) & kKeySetValue) == 0) return kRegistryAccessDenied;
    const auto& path = RegistryKeyAccess::path(key);
    const auto& virtualStore = RegistryKeyAccess::virtualStorePath(key);
    const Target target = WriteTarget(path, RegistryKeyAccess::storePath(key), virtualStore);
    // Only the file that takes the user's writes is searched for something to delete. Once a
    // virtual value is gone, a machine-wide one of the same name shows through again.
    if (!FindValueIn(target.file, target.keyPath, valueName)) {
        // A machine-wide value is not the user's to remove.
        if (!virtualStore.empty() && FindValueIn(RegistryKeyAccess::storePath(key), path, valueName))
            return kRegistryAccessDenied;
        return kRegistryNotFound;
    }
    return files::Modify(target.file, [&](RegistryFile& file) {
        // The file is read again under the lock, so another writer may have removed the value
        // since the check above; that too answers "not found".
        return file.DeleteValue(target.keyPath, valueName) ? kRegistrySuccess : kRegistryNotFound;
    });
}

RegistryResult EnumerateSubKeys(const RegistryKey& key, std::vector<std::string>& names) {
    if (!RegistryKeyAccess::isOpen(key)) return kRegistryInvalidHandle;
    if ((RegistryKeyAccess::access(key) & kKeyEnumerateSubKeys) == 0) return kRegistryAccessDenied;
    auto loaded = files::Load(RegistryKeyAccess::storePath(key));
    if (loaded.result != kRegistrySuccess) return loaded.result;
    // Replaces whatever the caller's list held; on the failures above the list is left alone.
    names = loaded.file->SubKeyNames(RegistryKeyAccess::path(key));
    const auto& virtualStore = RegistryKeyAccess::virtualStorePath(key);
    if (virtualStore.empty()) return kRegistrySuccess;
    auto virtualFile = files::Load(virtualStore);
    // The virtual store only adds names, so when it cannot be loaded the machine-wide names still
    // make a valid answer.
    if (virtualFile.result != kRegistrySuccess) return kRegistrySuccess;
    for (auto& name : virtualFile.file->SubKeyNames(VirtualKeyPath(RegistryKeyAccess::path(key)))) {
        // Names are compared folded, so a key present in both files as "Acme" and "ACME" is listed
        // once, in the machine-wide spelling.
        const auto folded = FoldRegistryName(name);
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return FoldRegistryName(n) == folded; }))
            names.push_back(std::move(name));
    }
    return kRegistrySuccess;
}

RegistryResult DeleteKeyTree(RegistryRoot root, std::string_view subKey) {
    if (!IsKnownRoot(root)) return kRegistryInvalidHandle;
    auto storePath = RegistryFilePath(root);
    auto path = FullPath(root, subKey);
    // An empty subkey would otherwise ask for everything under the root to be removed.
    if (path == RegistryRootName(root)) return kRegistryAccessDenied;  // roots stay
    auto loaded = files::Load(storePath);
    if (loaded.result != kRegistrySuccess) return loaded.result;
    const auto virtualStore = VirtualStoreFor(root, path, storePath);
    // Refused even when the user has a virtual part of the same key, which then stays as well:
    // deleting only that part would leave the key visible.
    if (!virtualStore.empty() && loaded.file->HasKey(path)) return kRegistryAccessDenied;  // the machine's
    // Released before the change for the same reason as in CreateKey. The check below loads the
    // file again, but lets go of it when it returns.
    loaded = {};
    const Target target = WriteTarget(path, storePath, virtualStore);
    if (!HasKeyIn(target.file, target.keyPath)) return kRegistryNotFound;
    return files::Modify(target.file, [&](RegistryFile& file) {
        return file.DeleteKeyTree(target.keyPath) ? kRegistrySuccess : kRegistryNotFound;
    });
}

RegistryResult CloseKey(RegistryKey& key) {
    if (!RegistryKeyAccess::isOpen(key)) return kRegistryInvalidHandle;
    // Assigning a fresh key clears the paths and rights along with the open flag, so a second
    // close answers "invalid handle".
    key = RegistryKey();
    return kRegistrySuccess;
}

// Depends on whether the machine-wide file is writable now, not on whether a virtual store file
// exists yet.
bool RegistryIsVirtualized(RegistryRoot root, std::string_view subKey) {
    return IsKnownRoot(root) &&
           !VirtualStoreFor(root, FullPath(root, subKey), RegistryFilePath(root)).empty();
}

// Searches in the same order as QueryValue, so it names the file that a read would be answered
// from. It opens no key and checks no access rights, and a file that cannot be loaded counts as
// not holding the value.
std::optional<std::string> RegistryValueFile(RegistryRoot root, std::string_view subKey,
                                             std::string_view valueName) {
    if (!IsKnownRoot(root)) return std::nullopt;
    const auto storePath = RegistryFilePath(root);
    const auto path = FullPath(root, subKey);
    const auto virtualStore = VirtualStoreFor(root, path, storePath);
    if (!virtualStore.empty() && FindValueIn(virtualStore, VirtualKeyPath(path), valueName))
        return virtualStore;
    if (FindValueIn(storePath, path, valueName)) return storePath;
    return std::nullopt;
}

}  // namespace tallyleaf::platform
