// Where a setting comes from, for a user who asks why a value is what it
// is: the value ReadSetting gives, the store and the file it came from, and
// why this thread reads that store. The host's configuration command shows
// it; to change a setting where the component will read it, write under
// `keyPath` (a machine-wide key through WriteRegistryValue, which takes a
// user's write to the virtual store by itself; a per-user one through
// platform::SaveSetting).
#pragma once

#include <string>
#include <string_view>

namespace tallyleaf::settings {

enum class SettingStore {
    MachineWide,   // HKEY_LOCAL_MACHINE\SOFTWARE\Quillbrook\<section>, in the machine-wide file
    VirtualStore,  // the same key, as this user's virtual store holds it over the machine-wide file
    PerUser,       // HKEY_CURRENT_USER\Software\VB and VBA Program Settings\Quillbrook\<section>
    Default,       // no store holds it: the caller's default
};

struct SettingOrigin {
    std::string value;  // what ReadSetting answers
    SettingStore store = SettingStore::Default;
    SettingStore readFrom = SettingStore::MachineWide;  // the store this thread reads (never Default)
    std::string file;     // the file the value came from; for Default, the file that was asked
    std::string keyPath;  // the key with its root: where the value is, or would be
    std::string reason;   // why this thread reads that store, in words
};

// Runs the store test first when this thread has not (as ReadSetting does).
SettingOrigin ExplainSetting(const std::string& section, const std::string& key,
                             const std::string& defaultValue);

// "machine-wide", "virtual store", "per-user", "default".
std::string_view SettingStoreName(SettingStore store);

}  // namespace tallyleaf::settings
