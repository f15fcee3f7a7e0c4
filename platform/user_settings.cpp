// GetSetting/SaveSetting over the HKEY_CURRENT_USER registry file.
#include "platform/user_settings.h"

#include "platform/error.h"
#include "platform/registry.h"

namespace tallyleaf::platform {

// Maps settings onto text values below the current user's registry root. Reading and saving build
// the key with this one function, so a saved setting is found again under the same names. The
// parts are joined as given: "Ledger" and "Window" end the path in \Ledger\Window.
std::string UserSettingsKey(std::string_view appName, std::string_view section) {
    std::string key = "Software\\VB and VBA Program Settings\\";
    key += appName;
    key += '\\';
    key += section;
    return key;
}

std::string GetSetting(std::string_view appName, std::string_view section, std::string_view key,
                       std::string_view defaultValue) {
    auto text = GetTextValue(RegistryRoot::CurrentUser, UserSettingsKey(appName, section), key);
    // A stored empty text counts as found and is returned; the default stands in only when there
    // is no value at all.
    return text ? *text : std::string(defaultValue);
}

void SaveSetting(std::string_view appName, std::string_view section, std::string_view key,
                 std::string_view value) {
    auto result = SetTextValue(RegistryRoot::CurrentUser, UserSettingsKey(appName, section), key, value);
    // Failure arrives as a result code, so without this test a lost setting would go unnoticed.
    if (result != kRegistrySuccess) {
        throw Error::Runtime(errors::kInvalidProcedureCall,
                             "Cannot save the setting '" + std::string(section) + "\\" + std::string(key) +
                                 "': the settings file '" + RegistryFilePath(RegistryRoot::CurrentUser) +
                                 "' cannot be written (registry error " + std::to_string(result) +
                                 "). Check that its folder exists and may be written, or set "
                                 "TALLYLEAF_USER_REGISTRY to a file that can.");
    }
}

}  // namespace tallyleaf::platform
