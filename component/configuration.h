// The settings the component reads, for the host's configuration command:
// each one's value with its origin (settings/setting_origin.h), and writing
// or removing one in the store the component reads. The defaults are those
// the reading code uses (general/database_connection.cpp,
// component/cls_report.cpp).
#pragma once

#include <string>
#include <vector>

#include "component/host_tools_interface.h"

namespace tallyleaf::component {

// See HostTools.
std::vector<SettingReport> ExplainSettings();
SettingReport SetSetting(const std::string& section, const std::string& key, const std::string& value);
SettingReport UnsetSetting(const std::string& section, const std::string& key);

}  // namespace tallyleaf::component
