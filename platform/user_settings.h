// The per-user application settings store: text settings addressed by an
// application name, a section and a key, read with a caller's default. They
// live where the classic Windows run time keeps them, in the per-user
// registry file: key "HKEY_CURRENT_USER\Software\VB and VBA Program
// Settings\<app>\<section>", value <key>. So settings a host saved there are found by
// the Windows build too.
#pragma once

#include <string>
#include <string_view>

namespace tallyleaf::platform {

// The key that holds one section's settings, below HKEY_CURRENT_USER.
std::string UserSettingsKey(std::string_view appName, std::string_view section);

// The setting's text, or `defaultValue` when it is missing or not text.
std::string GetSetting(std::string_view appName, std::string_view section, std::string_view key,
                       std::string_view defaultValue = {});

// Stores a setting. Throws Error 5 naming the file when it cannot be written.
void SaveSetting(std::string_view appName, std::string_view section, std::string_view key,
                 std::string_view value);

}  // namespace tallyleaf::platform
