// The registry: keys and values under three roots, kept in two files in the
// registry export format (see registry_file.h). The machine-wide file holds
// HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT (TALLYLEAF_REGISTRY, default
// /etc/tallyleaf/registry.reg); the per-user file holds HKEY_CURRENT_USER
// (TALLYLEAF_USER_REGISTRY, default $XDG_CONFIG_HOME/tallyleaf/user.reg, with
// ~/.config when XDG_CONFIG_HOME is unset). The paths are looked up on every
// open, so a change of the environment takes effect at once.
//
// The operations are those of the registry's own interface: open, create,
// query, set, delete, close, each answering the registry's result code.
// Reads come from a parsed copy of the file that is re-read when the file
// changes. Every write takes an exclusive lock on "<file>.lock", re-reads the
// file, applies its change and replaces the file by rename, so concurrent
// writers, in this process or others, never lose each other's values.
//
// A user who cannot write the machine-wide file gets what Windows gives a
// 32-bit program: the registry is virtualized. Writes under
// HKEY_LOCAL_MACHINE\SOFTWARE (less \Classes, \Microsoft\Windows and
// \Microsoft\Windows NT, which Windows keeps out) go to the user's virtual
// store, a file beside the per-user file, under Windows' own key
// HKEY_CURRENT_USER\Software\Classes\VirtualStore\MACHINE\SOFTWARE\...;
// that user's reads there see the virtual store over the machine-wide file.
// An administrator's settings so reach every user, and a value a user writes
// wins for that user only.
// Text is UTF-8, as everywhere in the component (the Windows build keeps
// the same interface over the registry's UTF-16 W functions).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_file.h"

namespace tallyleaf::platform {

// Root keys, with the registry's own handle values.
enum class RegistryRoot : std::uint32_t {
    ClassesRoot = 0x80000000u,
    CurrentUser = 0x80000001u,
    LocalMachine = 0x80000002u,
};

// The registry's result codes.
using RegistryResult = std::int32_t;
inline constexpr RegistryResult kRegistrySuccess = 0;
inline constexpr RegistryResult kRegistryNotFound = 2;
inline constexpr RegistryResult kRegistryAccessDenied = 5;
inline constexpr RegistryResult kRegistryInvalidHandle = 6;
inline constexpr RegistryResult kRegistryMoreData = 234;

// Access rights asked for when a key is opened.
inline constexpr std::uint32_t kKeyQueryValue = 0x0001;
inline constexpr std::uint32_t kKeySetValue = 0x0002;
inline constexpr std::uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr std::uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr std::uint32_t kKeyCreateLink = 0x0020;
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;

// An open key. It holds no system resource; CloseKey (or destruction) ends it.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(RegistryKey&&) noexcept = default;
    RegistryKey& operator=(RegistryKey&&) noexcept = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool isOpen() const { return open_; }

private:
    friend struct RegistryKeyAccess;
    bool open_ = false;
    RegistryRoot root_ = RegistryRoot::LocalMachine;
    std::string path_;              // full path with the root's name
    std::string storePath_;         // the file it lives in, fixed when opened
    std::string virtualStorePath_;  // the user's virtual store over it, when virtualized
    std::uint32_t access_ = 0;
    std::shared_ptr<void> handle_;  // the system's open key, where there is one (Windows)
};

// Opens an existing key (subKey "" is the root itself). 2 when it does not
// exist; 5 when write rights are asked for and its file cannot be written.
RegistryResult OpenKey(RegistryRoot root, std::string_view subKey, std::uint32_t access, RegistryKey& key);

// Opens a key with all rights, creating it and any missing parents first.
// 5 when its file (or the folder for it) cannot be written.
RegistryResult CreateKey(RegistryRoot root, std::string_view subKey, RegistryKey& key);

// Reads a value: `type` gets its type and `size` the length of its data.
// The data is copied into `buffer`; when it is longer: 234 with `size` the
// length needed. An empty `buffer` asks for type and size only. 2 when the
// value is missing; 5 when the key was opened without kKeyQueryValue.
RegistryResult QueryValue(const RegistryKey& key, std::string_view valueName, RegistryType& type,
                          std::span<std::uint8_t> buffer, std::uint32_t& size);

// Stores a value (created or replaced). 5 when the key was opened without
// kKeySetValue or its file cannot be written.
RegistryResult SetValue(const RegistryKey& key, std::string_view valueName, RegistryType type,
                        std::span<const std::uint8_t> data);

// Removes a value: 2 when there is none.
RegistryResult DeleteValue(const RegistryKey& key, std::string_view valueName);

// Names of the keys directly below an open key (needs kKeyEnumerateSubKeys).
RegistryResult EnumerateSubKeys(const RegistryKey& key, std::vector<std::string>& names);

// Removes a key with everything below it: 2 when it does not exist.
RegistryResult DeleteKeyTree(RegistryRoot root, std::string_view subKey);

// Ends an open key: 6 when it was not open.
RegistryResult CloseKey(RegistryKey& key);

// Conveniences over the operations above, for text values:
// The text of a REG_SZ or REG_EXPAND_SZ value, its terminating zero dropped;
// nullopt when the key or value is missing or of another type.
std::optional<std::string> GetTextValue(RegistryRoot root, std::string_view subKey,
                                        std::string_view valueName);
// Stores a REG_SZ (with its terminating zero), creating the key.
RegistryResult SetTextValue(RegistryRoot root, std::string_view subKey, std::string_view valueName,
                            std::string_view text);

// The file that holds a root's keys, from the environment as it is now.
std::string RegistryFilePath(RegistryRoot root);

// The file that takes this user's writes under HKEY_LOCAL_MACHINE\SOFTWARE
// when the machine-wide file cannot be written: the per-user file's name
// with ".virtual-store" before its extension (user.virtual-store.reg). On
// Windows, the key the system keeps it in.
std::string RegistryVirtualStorePath();

// Whether this user's writes to the key go to the virtual store (on
// Windows the system decides, and this answers false).
bool RegistryIsVirtualized(RegistryRoot root, std::string_view subKey);

// Where a read of the value is answered from: the file that holds it (the
// virtual store when it holds a value there for this user; on Windows the
// root's name). nullopt when the key or the value is missing.
std::optional<std::string> RegistryValueFile(RegistryRoot root, std::string_view subKey,
                                             std::string_view valueName);

// The root's name as it appears in the file ("HKEY_LOCAL_MACHINE").
std::string_view RegistryRootName(RegistryRoot root);

// For tests, which run as root and so cannot use file permissions: makes the
// registry treat the file at `path` as one the user may read but not change.
void SetRegistryFileReadOnlyForTesting(const std::string& path, bool readOnly);

}  // namespace tallyleaf::platform
