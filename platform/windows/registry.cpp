// The registry over advapi32's ANSI functions: RegOpenKeyExA, RegCreateKeyA,
// RegQueryValueExA, RegSetValueExA, RegCloseKey (and the delete and
// enumerate functions registration needs). A RegistryKey holds the system's
// key handle, closed by CloseKey or when the key goes. Result codes are the
// system's own, so they are the ones registry.h names.
#include "platform/registry.h"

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

// The ANSI functions take zero-terminated texts.
std::string Terminated(std::string_view text) { return std::string(text); }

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
    LONG result = RegOpenKeyExA(RootHandle(root), Terminated(subKey).c_str(), 0, access, &handle);
    if (result != ERROR_SUCCESS) return result;
    RegistryKeyAccess::Fill(key, root, std::string(subKey), access, handle);
    return kRegistrySuccess;
}

RegistryResult CreateKey(RegistryRoot root, std::string_view subKey, RegistryKey& key) {
    CloseKey(key);
    if (!IsKnownRoot(root)) return kRegistryInvalidHandle;
    HKEY handle = nullptr;
    LONG result = RegCreateKeyA(RootHandle(root), Terminated(subKey).c_str(), &handle);
    if (result != ERROR_SUCCESS) return result;
    RegistryKeyAccess::Fill(key, root, std::string(subKey), kKeyAllAccess, handle);
    return kRegistrySuccess;
}

RegistryResult QueryValue(const RegistryKey& key, std::string_view valueName, RegistryType& type,
                          std::span<std::uint8_t> buffer, std::uint32_t& size) {
    if (!RegistryKeyAccess::IsOpen(key)) return kRegistryInvalidHandle;
    DWORD valueType = 0;
    DWORD length = static_cast<DWORD>(buffer.size());
    LONG result = RegQueryValueExA(RegistryKeyAccess::Handle(key), Terminated(valueName).c_str(), nullptr,
                                   &valueType, buffer.empty() ? nullptr : buffer.data(), &length);
    if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
        type = static_cast<RegistryType>(valueType);
        size = length;
    }
    return result;
}

RegistryResult SetValue(const RegistryKey& key, std::string_view valueName, RegistryType type,
                        std::span<const std::uint8_t> data) {
    if (!RegistryKeyAccess::IsOpen(key)) return kRegistryInvalidHandle;
    return RegSetValueExA(RegistryKeyAccess::Handle(key), Terminated(valueName).c_str(), 0,
                          static_cast<DWORD>(type), data.data(), static_cast<DWORD>(data.size()));
}

RegistryResult DeleteValue(const RegistryKey& key, std::string_view valueName) {
    if (!RegistryKeyAccess::IsOpen(key)) return kRegistryInvalidHandle;
    return RegDeleteValueA(RegistryKeyAccess::Handle(key), Terminated(valueName).c_str());
}

RegistryResult EnumerateSubKeys(const RegistryKey& key, std::vector<std::string>& names) {
    if (!RegistryKeyAccess::IsOpen(key)) return kRegistryInvalidHandle;
    names.clear();
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        LONG result = RegEnumKeyExA(RegistryKeyAccess::Handle(key), index, name, &length, nullptr, nullptr,
                                    nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) return kRegistrySuccess;
        if (result != ERROR_SUCCESS) return result;
        names.emplace_back(name, length);
    }
}

RegistryResult DeleteKeyTree(RegistryRoot root, std::string_view subKey) {
    if (!IsKnownRoot(root)) return kRegistryInvalidHandle;
    if (subKey.empty()) return kRegistryAccessDenied;  // roots stay
    // Removes the key itself too, with everything below it.
    return RegDeleteTreeA(RootHandle(root), Terminated(subKey).c_str());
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

void SetRegistryFileReadOnlyForTesting(const std::string&, bool) {}

}  // namespace tallyleaf::platform
