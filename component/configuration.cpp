// The component's settings explained, written and removed where it reads
// them, over settings/ (ExplainSetting, the store test) and the registry.
#include "component/configuration.h"

#include <fmt/format.h>

#include <functional>

#include "general/component_folder.h"
#include "general/database_connection.h"
#include "platform/ascii_case.h"
#include "platform/conversions.h"
#include "platform/error.h"
#include "platform/path_separator.h"
#include "platform/registry.h"
#include "platform/user_settings.h"
#include "settings/read_setting.h"
#include "settings/setting_origin.h"

namespace tallyleaf::component {
namespace {

using platform::RegistryRoot;

// Serves three requests on a fixed table of settings: explain them all, set one, or unset one. Set
// and unset first look the names up in the table, then take the place to change from StoreKey,
// which picks the machine's or the user's branch by whether the registry is writable. Both end by
// reading the setting again, so the caller gets the value now in force and where it comes from.
constexpr const char* kMachineKey = "SOFTWARE\\Quillbrook";
constexpr const char* kAppName = "Quillbrook";

// A setting the component reads, with the default its reader gives it.
struct KnownSetting {
    const char* section;
    const char* key;
    std::function<std::string()> defaultValue;
};

const std::vector<KnownSetting>& KnownSettings() {
    // Built once, on first use, and kept until the process ends, so references into it stay valid.
    // The defaults are functions so that each report works them out afresh instead of freezing the
    // first answer.
    static const std::vector<KnownSetting> known{
        {"Settings", "apppath", [] { return general::ComponentFolder(); }},
        {"Settings", "Networkable", [] { return std::string("0"); }},
        // StartDatabase's local file: the application folder as read.
        {"Settings", "DatabaseLocation",
         [] {
             // Follows the apppath setting: once that names another folder, the default database
             // file is looked for there and no longer in the component folder.
             return settings::ReadSetting("Settings", "apppath", general::ComponentFolder()) +
                    platform::kPathSeparator + general::kDatabaseFileName;
         }},
        {"Configure", "ReportLogo",
         [] { return general::ComponentFolder() + platform::kPathSeparator + "reportlogo.bmp"; }},
    };
    return known;
}

// The setting the component reads under these names (in any letter case,
// as the registry compares names).
const KnownSetting& Find(const std::string& section, const std::string& key) {
    for (const auto& known : KnownSettings())
        if (platform::EqualsIgnoringAsciiCase(section, known.section) &&
            platform::EqualsIgnoringAsciiCase(key, known.key))
            return known;
    // Nothing matched, so the error lists what would: the separator is empty only for the first
    // entry, giving "Settings/apppath, Settings/Networkable" and so on.
    std::string names;
    for (const auto& known : KnownSettings())
        names += fmt::format("{}{}/{}", names.empty() ? "" : ", ", known.section, known.key);
    throw platform::Error::Runtime(
        platform::errors::kInvalidProcedureCall,
        fmt::format("The component reads no setting {}/{}. It reads {}.", section, key, names));
}

SettingReport Report(const KnownSetting& known) {
    const settings::SettingOrigin origin =
        settings::ExplainSetting(known.section, known.key, known.defaultValue());
    SettingReport report;
    report.section = known.section;
    report.key = known.key;
    report.value = origin.value;
    // Goes by where the value came from, not by its text: a stored value that equals the default
    // still counts as set.
    report.isDefault = origin.store == settings::SettingStore::Default;
    report.store = std::string(settings::SettingStoreName(origin.store));
    report.readFrom = std::string(settings::SettingStoreName(origin.readFrom));
    report.file = origin.file;
    report.keyPath = origin.keyPath;
    report.reason = origin.reason;
    return report;
}

// Where `known` lives in the store this thread reads: a root and a key path.
std::pair<RegistryRoot, std::string> StoreKey(const KnownSetting& known) {
    // SetSetting and UnsetSetting both take their place from here, so a value is removed from the
    // same branch it would be written to.
    if (settings::RegistryIsWritable())
        return {RegistryRoot::LocalMachine, std::string(kMachineKey) + "\\" + known.section};
    return {RegistryRoot::CurrentUser, platform::UserSettingsKey(kAppName, known.section)};
}

}  // namespace

std::vector<SettingReport> ExplainSettings() {
    std::vector<SettingReport> reports;
    for (const auto& known : KnownSettings()) reports.push_back(Report(known));
    return reports;
}

SettingReport SetSetting(const std::string& section, const std::string& key, const std::string& value) {
    const KnownSetting& known = Find(section, key);
    // An exact comparison is enough, because Find returns the table's own spelling even when the
    // caller wrote "networkable".
    if (std::string_view(known.key) == "Networkable") {
        try {
            // Only tests that the text converts; the number is dropped and the text is stored as
            // given. "1" passes, "yes please" is refused before anything is written.
            platform::ToInteger16(platform::Variant(value));
        } catch (const platform::Error&) {
            throw platform::Error::Runtime(
                platform::errors::kInvalidProcedureCall,
                fmt::format("Settings/Networkable takes a number, not \"{}\": 0 to use the database in "
                            "apppath, 1 to use DatabaseLocation.",
                            value));
        }
    }
    const auto [root, keyPath] = StoreKey(known);
    if (root == RegistryRoot::LocalMachine) {
        // This writer reports failure by a non-zero result while SaveSetting throws; both end as
        // the same path/file access error.
        if (const std::int32_t result = settings::WriteRegistryValue(root, keyPath, known.key, value);
            result != 0)
            throw platform::Error::Runtime(
                platform::errors::kPathFileAccess,
                fmt::format(
                    "Cannot write {}/{} under HKEY_LOCAL_MACHINE\\{} in {} (registry error {}). Check "
                    "that the file and its folder can be written.",
                    known.section, known.key, keyPath, platform::RegistryFilePath(RegistryRoot::LocalMachine),
                    result));
    } else {
        try {
            platform::SaveSetting(kAppName, known.section, known.key, value);
        } catch (const platform::Error& e) {
            // Error 5 is for a setting or value the component does not take.
            throw platform::Error::Runtime(platform::errors::kPathFileAccess, e.description());
        }
    }
    // Read back instead of echoing the argument, so the report shows what the component will
    // really use.
    return Report(known);
}

SettingReport UnsetSetting(const std::string& section, const std::string& key) {
    const KnownSetting& known = Find(section, key);
    const auto [root, keyPath] = StoreKey(known);
    platform::RegistryKey handle;
    if (platform::OpenKey(root, keyPath, platform::kKeySetValue, handle) == platform::kRegistrySuccess) {
        const platform::RegistryResult result = platform::DeleteValue(handle, known.key);
        // Closed before the result is looked at, since the branches below throw and would leave
        // the key open.
        platform::CloseKey(handle);
        if (result == platform::kRegistryAccessDenied) {
            // Asked for again to learn which file holds the value in force, as the message has to
            // name it.
            const SettingReport now = Report(known);
            throw platform::Error::Runtime(
                platform::errors::kPathFileAccess,
                fmt::format("Cannot remove {}/{}: its value is in {}, which this user may not change. An "
                            "administrator can remove it there; a value of your own, once set, wins for you.",
                            known.section, known.key, now.file));
        }
        // A value that was not there counts as removed, so unsetting twice is no error.
        if (result != platform::kRegistrySuccess && result != platform::kRegistryNotFound)
            throw platform::Error::Runtime(
                platform::errors::kPathFileAccess,
                fmt::format("Cannot remove {}/{} from {} (registry error {}). Check that the file and its "
                            "folder can be written.",
                            known.section, known.key, platform::RegistryFilePath(root), result));
    }
    // After a removal this shows what takes over, which is the default if no other store holds a
    // value.
    return Report(known);
}

}  // namespace tallyleaf::component
