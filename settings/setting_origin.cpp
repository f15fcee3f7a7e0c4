// ExplainSetting: the same reads as ReadSetting, and where each answer came from.
#include "settings/setting_origin.h"

#include "platform/registry.h"
#include "platform/user_settings.h"
#include "settings/read_setting.h"

namespace tallyleaf::settings {

namespace {

using platform::RegistryRoot;

// Repeats a setting's lookup through ReadSetting itself, so the explained value cannot differ from
// the one callers get, then works out the store and file behind it. ExplainSetting must call
// ReadSetting first: that call settles the thread's RegistryState and fills the store test record,
// which Reason then turns into a sentence. Both are per thread, so an explanation holds for the
// calling thread alone.
constexpr const char* kMachineKey = "SOFTWARE\\Quillbrook";
constexpr const char* kAppName = "Quillbrook";
// Must stay the key RegistryIsWritable writes its stamp under, since Reason asks which file holds
// that very value.
constexpr const char* kTestKey = "SOFTWARE\\Quillbrook\\Test";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Why this thread reads the store it reads, from what its store test did.
std::string Reason(bool machineWide) {
    // Does not run the test itself; the record is filled by RegistryIsWritable, earlier on this
    // thread.
    const StoreTest& test = ThisThreadsStoreTest();
    const std::string machineFile = platform::RegistryFilePath(RegistryRoot::LocalMachine);
    const std::string virtualStore = platform::RegistryVirtualStorePath();
    const std::string testValue = "the store test's value under HKEY_LOCAL_MACHINE\\" + std::string(kTestKey);
    if (!test.ran) {
        return machineWide
                   ? "this thread reads the machine-wide key (its store test ran before it was recorded)"
                   : "this thread reads the per-user store (its store test ran before it was recorded)";
    }
    if (machineWide) {
        const auto heldIn = platform::RegistryValueFile(RegistryRoot::LocalMachine, kTestKey, "Test");
        // The second comparison matters when both paths are the same file: the first alone would
        // then report a redirected write that did not happen.
        if (heldIn && *heldIn == virtualStore && virtualStore != machineFile) {
            return machineFile + " cannot be written by this user, so " + testValue +
                   " went to the user's virtual store " + virtualStore +
                   " and was read back unchanged: settings are read from the machine-wide key, and a value "
                   "in the virtual store wins over the one in " +
                   machineFile;
        }
        return testValue + " was written to " + machineFile +
               " and read back unchanged, so settings are read from the machine-wide key";
    }
    // A write that threw leaves writeResult at -1, so it is explained here as registry error -1.
    if (test.writeResult != 0) {
        const std::string where = platform::RegistryIsVirtualized(RegistryRoot::LocalMachine, kTestKey)
                                      ? "neither " + machineFile + " nor the virtual store " + virtualStore +
                                            " can be written by this user"
                                      : machineFile + " cannot be written";
        return testValue + " could not be written (registry error " + std::to_string(test.writeResult) +
               ": " + where + "), so settings are read from the per-user store";
    }
    // Reached when the write reported success but the texts differ; the quotes make an empty
    // read-back visible as "".
    return testValue + " was written as " + Quoted(test.stamp) + " but read back as " +
           Quoted(test.readBack) +
           " (another writer changed it), so settings are read from the per-user store";
}

}  // namespace

std::string_view SettingStoreName(SettingStore store) {
    switch (store) {
        case SettingStore::MachineWide:
            return "machine-wide";
        case SettingStore::VirtualStore:
            return "virtual store";
        case SettingStore::PerUser:
            return "per-user";
        // Leaves the switch for the return below, which also answers for a value outside the enum.
        case SettingStore::Default:
            break;
    }
    return "default";
}

SettingOrigin ExplainSetting(const std::string& section, const std::string& key,
                             const std::string& defaultValue) {
    SettingOrigin origin;
    origin.value = ReadSetting(section, key, defaultValue);  // runs the store test when it is due
    // Read after ReadSetting: on a fresh thread the state is still 0 before it, which would pass
    // for the per-user store.
    const bool machineWide = RegistryState == 1;
    origin.readFrom = machineWide ? SettingStore::MachineWide : SettingStore::PerUser;
    origin.reason = Reason(machineWide);
    if (machineWide) {
        const std::string keyPath = std::string(kMachineKey) + "\\" + section;
        origin.keyPath = "HKEY_LOCAL_MACHINE\\" + keyPath;
        std::string found;
        // Asks for the file only if ReadRegistryValue accepts the value. One of another type, such
        // as binary, made ReadSetting fall back to the default, so it must not be named as the
        // origin.
        const auto file = ReadRegistryValue(RegistryRoot::LocalMachine, keyPath, key, found)
                              ? platform::RegistryValueFile(RegistryRoot::LocalMachine, keyPath, key)
                              : std::nullopt;
        if (file) {
            origin.file = *file;
            origin.store = *file == platform::RegistryVirtualStorePath() ? SettingStore::VirtualStore
                                                                         : SettingStore::MachineWide;
        } else {
            // origin.store keeps its initial Default here.
            origin.file = platform::RegistryFilePath(RegistryRoot::LocalMachine);
        }
        return origin;
    }
    const std::string keyPath = platform::UserSettingsKey(kAppName, section);
    origin.keyPath = "HKEY_CURRENT_USER\\" + keyPath;
    origin.file = platform::RegistryFilePath(RegistryRoot::CurrentUser);
    // Without a stored value the store stays Default, while file and keyPath still tell where one
    // would be.
    if (platform::GetTextValue(RegistryRoot::CurrentUser, keyPath, key)) origin.store = SettingStore::PerUser;
    return origin;
}

}  // namespace tallyleaf::settings
