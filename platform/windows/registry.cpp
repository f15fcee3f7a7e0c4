// The registry over advapi32's Unicode functions: RegOpenKeyExW,
// RegCreateKeyW, RegQueryValueExW, RegSetValueExW, RegCloseKey (and the
// delete and enumerate functions registration needs). A RegistryKey holds
// the system's key handle, closed by CloseKey or when the key goes. Result
// codes are the system's own, so they are the ones registry.h names.
//
// The registry keeps its texts in UTF-16: a value the host wrote through
// the ANSI functions was converted when it was written, so the W functions
// read it as the host meant it, and also read what no ANSI code page can
// hold, which the A functions would turn into other characters. Key paths,
// value names and the data of the text types (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ) cross in UTF-8 as the component holds them: sizes are those
// of the UTF-8 data, terminating zeros included, as the Linux build's files
// have them. Other types pass as the bytes they are.
#include "platform/registry.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::platform {

struct RegistryKeyAccess {
    static void Fill(RegistryKey& k, RegistryRoot root, std::string path, std::uint32_t access, HKEY handle);
    static HKEY Handle(const RegistryKey& k) { return static_cast<HKEY>(k.handle_.get()); }
    static std::shared_ptr<void>& HandleHolder(RegistryKey& k) { return k.handle_; }
    static bool IsOpen(const RegistryKey& k) { return k.open_; }
};

namespace {

// Closes the key when the last holder goes, unless CloseKey closed it.
struct KeyCloser {
    bool closed = false;
    void operator()(void* handle) const {
        if (!closed && handle) RegCloseKey(static_cast<HKEY>(handle));
    }
};

HKEY RootHandle(RegistryRoot root) {
    // The predefined keys are sign-extended 32-bit values.
    return reinterpret_cast<HKEY>(
        static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(root))));
}

bool IsKnownRoot(RegistryRoot root) {
    return root == RegistryRoot::ClassesRoot || root == RegistryRoot::CurrentUser ||
           root == RegistryRoot::LocalMachine;
}

// Zero-terminated UTF-16, as the W functions take names.
std::wstring Wide(std::string_view text, std::string_view purpose) { return WideFromUtf8(text, purpose); }

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

void RegistryKeyAccess::Fill(RegistryKey& k, RegistryRoot root, std::string path, std::uint32_t access,
                             HKEY handle) {
    k.open_ = true;
    k.root_ = root;
    k.path_ = std::move(path);
    k.access_ = access;
    k.handle_ = std::shared_ptr<void>(handle, KeyCloser{});
}

RegistryResult OpenKey(RegistryRoot root, std::string_view subKey, std::uint32_t access, RegistryKey& key) {
    CloseKey(key);
    if (!IsKnownRoot(root)) return kRegistryInvalidHandle;
    HKEY handle = nullptr;
    LONG result =
        RegOpenKeyExW(RootHandle(root), Wide(subKey, "a registry key path").c_str(), 0, access, &handle);
    if (result != ERROR_SUCCESS) return result;
    RegistryKeyAccess::Fill(key, root, std::string(subKey), access, handle);
    return kRegistrySuccess;
}

RegistryResult CreateKey(RegistryRoot root, std::string_view subKey, RegistryKey& key) {
    CloseKey(key);
    if (!IsKnownRoot(root)) return kRegistryInvalidHandle;
    HKEY handle = nullptr;
    LONG result = RegCreateKeyW(RootHandle(root), Wide(subKey, "a registry key path").c_str(), &handle);
    if (result != ERROR_SUCCESS) return result;
    RegistryKeyAccess::Fill(key, root, std::string(subKey), kKeyAllAccess, handle);
    return kRegistrySuccess;
}

RegistryResult QueryValue(const RegistryKey& key, std::string_view valueName, RegistryType& type,
                          std::span<std::uint8_t> buffer, std::uint32_t& size) {
    if (!RegistryKeyAccess::IsOpen(key)) return kRegistryInvalidHandle;
    const HKEY handle = RegistryKeyAccess::Handle(key);
    const std::wstring name = Wide(valueName, "a registry value name");
    // The whole value first (it may grow between two calls), then its form
    // as the component holds it.
    std::vector<BYTE> data(256);
    DWORD valueType = 0;
    LONG result;
    for (;;) {
        DWORD length = static_cast<DWORD>(data.size());
        result = RegQueryValueExW(handle, name.c_str(), nullptr, &valueType, data.data(), &length);
        if (result == ERROR_MORE_DATA) {
            data.resize(std::max<std::size_t>(length, data.size() * 2));
            continue;
        }
        if (result != ERROR_SUCCESS) return result;
        data.resize(length);
        break;
    }
    std::string text;
    if (IsTextType(valueType)) {
        std::wstring wide(data.size() / sizeof(wchar_t), L'\0');
        std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
        text = Utf8FromWide(wide, "the registry value \"" + std::string(valueName) + "\"");
    } else {
        text.assign(data.begin(), data.end());
    }
    type = static_cast<RegistryType>(valueType);
    size = static_cast<std::uint32_t>(text.size());
    if (buffer.empty()) return kRegistrySuccess;
    if (text.size() > buffer.size()) return kRegistryMoreData;
    std::memcpy(buffer.data(), text.data(), text.size());
    return kRegistrySuccess;
}

RegistryResult SetValue(const RegistryKey& key, std::string_view valueName, RegistryType type,
                        std::span<const std::uint8_t> data) {
    if (!RegistryKeyAccess::IsOpen(key)) return kRegistryInvalidHandle;
    const std::wstring name = Wide(valueName, "a registry value name");
    if (!IsTextType(static_cast<DWORD>(type)))
        return RegSetValueExW(RegistryKeyAccess::Handle(key), name.c_str(), 0, static_cast<DWORD>(type),
                              data.data(), static_cast<DWORD>(data.size()));
    const std::wstring wide =
        WideFromUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                     "the registry value \"" + std::string(valueName) + "\"");
    return RegSetValueExW(RegistryKeyAccess::Handle(key), name.c_str(), 0, static_cast<DWORD>(type),
                          reinterpret_cast<const BYTE*>(wide.data()),
                          static_cast<DWORD>(wide.size() * sizeof(wchar_t)));
}

RegistryResult DeleteValue(const RegistryKey& key, std::string_view valueName) {
    if (!RegistryKeyAccess::IsOpen(key)) return kRegistryInvalidHandle;
    return RegDeleteValueW(RegistryKeyAccess::Handle(key), Wide(valueName, "a registry value name").c_str());
}

RegistryResult EnumerateSubKeys(const RegistryKey& key, std::vector<std::string>& names) {
    if (!RegistryKeyAccess::IsOpen(key)) return kRegistryInvalidHandle;
    names.clear();
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];  // key names hold at most 255 characters
        DWORD length = static_cast<DWORD>(std::size(name));
        LONG result = RegEnumKeyExW(RegistryKeyAccess::Handle(key), index, name, &length, nullptr, nullptr,
                                    nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) return kRegistrySuccess;
        if (result != ERROR_SUCCESS) return result;
        names.push_back(Utf8FromWide(std::wstring_view(name, length), "a registry key name"));
    }
}

RegistryResult DeleteKeyTree(RegistryRoot root, std::string_view subKey) {
    if (!IsKnownRoot(root)) return kRegistryInvalidHandle;
    if (subKey.empty()) return kRegistryAccessDenied;  // roots stay
    // Removes the key itself too, with everything below it.
    return RegDeleteTreeW(RootHandle(root), Wide(subKey, "a registry key path").c_str());
}

RegistryResult CloseKey(RegistryKey& key) {
    if (!RegistryKeyAccess::IsOpen(key)) return kRegistryInvalidHandle;
    auto& holder = RegistryKeyAccess::HandleHolder(key);
    LONG result = ERROR_SUCCESS;
    if (auto* closer = std::get_deleter<KeyCloser>(holder)) {
        closer->closed = true;
        result = RegCloseKey(static_cast<HKEY>(holder.get()));
    }
    key = RegistryKey();
    return result;
}

// The registry is the system's, not a file: its root's name stands in.
std::string RegistryFilePath(RegistryRoot root) { return std::string(RegistryRootName(root)); }

// The system virtualizes a 32-bit program's machine-wide writes itself.
std::string RegistryVirtualStorePath() { return "HKEY_CURRENT_USER\\Software\\Classes\\VirtualStore"; }

bool RegistryIsVirtualized(RegistryRoot, std::string_view) { return false; }

std::optional<std::string> RegistryValueFile(RegistryRoot root, std::string_view subKey,
                                             std::string_view valueName) {
    RegistryKey key;
    if (OpenKey(root, subKey, kKeyQueryValue, key) != kRegistrySuccess) return std::nullopt;
    RegistryType type{};
    std::uint32_t size = 0;
    if (QueryValue(key, valueName, type, {}, size) != kRegistrySuccess) return std::nullopt;
    return RegistryFilePath(root);
}

void SetRegistryFileReadOnlyForTesting(const std::string&, bool) {}

}  // namespace tallyleaf::platform
