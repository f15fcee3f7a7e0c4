// What the registry offers on top of its key and value operations, the same
// over the registry files of Linux and the system registry of Windows: a root's
// name, and reading or writing one text value in a single call.
#include <vector>

#include "platform/registry.h"

namespace tallyleaf::platform {

std::string_view RegistryRootName(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
        case RegistryRoot::CurrentUser:
            return "HKEY_CURRENT_USER";
        case RegistryRoot::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
    }
    return {};
}

std::optional<std::string> GetTextValue(RegistryRoot root, std::string_view subKey,
                                        std::string_view valueName) {
    RegistryKey key;
    if (OpenKey(root, subKey, kKeyQueryValue, key) != kRegistrySuccess) return std::nullopt;
    RegistryType type{};
    std::uint32_t size = 0;
    if (QueryValue(key, valueName, type, {}, size) != kRegistrySuccess) return std::nullopt;
    if (type != RegistryType::String && type != RegistryType::ExpandString) return std::nullopt;
    std::vector<std::uint8_t> data(size);
    if (size > 0 && QueryValue(key, valueName, type, data, size) != kRegistrySuccess) return std::nullopt;
    data.resize(size);
    if (!data.empty() && data.back() == 0) data.pop_back();
    return std::string(data.begin(), data.end());
}

RegistryResult SetTextValue(RegistryRoot root, std::string_view subKey, std::string_view valueName,
                            std::string_view text) {
    RegistryKey key;
    if (auto result = CreateKey(root, subKey, key); result != kRegistrySuccess) return result;
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    auto result = SetValue(key, valueName, RegistryType::String, data);
    CloseKey(key);
    return result;
}

}  // namespace tallyleaf::platform
