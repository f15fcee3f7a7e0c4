// ReadSetting and the registry reads and writes behind it.
#include "settings/read_setting.h"

#include <exception>
#include <mutex>
#include <vector>

#include "platform/conversions.h"
#include "platform/thread_state.h"
#include "platform/user_settings.h"

namespace tallyleaf::settings {

namespace {

constexpr const char* kMachineKey = "SOFTWARE\\Quillbrook";
constexpr const char* kAppName = "Quillbrook";
constexpr const char* kNullMarker = "vbNullString";
// Enough for nearly every setting in one query; a longer value is read
// with a buffer of its own size.
constexpr std::size_t kValueBufferSize = 1024;

}  // namespace

thread_local std::int32_t RegistryState = 0;

namespace {

// In the module's per-thread store, not a thread_local: the record holds
// texts, whose release must not outlive the DLL.
StoreTest& StoreTestRecord() {
    static const platform::PerThread<StoreTest> record;
    return record.Get();
}

// Goes with the rest of the thread's module state (ReleaseThreadState, or
// the thread's end) and takes the test's result with it, so the thread's
// next read tests the store again as a new thread's first read does.
struct RegistryStateRelease {
    ~RegistryStateRelease() { RegistryState = 0; }
};

void KeepRegistryStateWithTheThreadState() {
    static const platform::PerThread<RegistryStateRelease> release;
    release.Get();
}

}  // namespace

const StoreTest& ThisThreadsStoreTest() { return StoreTestRecord(); }

std::string ReadSetting(const std::string& section, const std::string& key, const std::string& defaultValue) {
    std::string result;
    if (RegistryIsWritable()) {
        if (!ReadRegistryValue(platform::RegistryRoot::LocalMachine,
                               std::string(kMachineKey) + "\\" + section, key, result)) {
            result = defaultValue;
        }
    } else {
        result = platform::GetSetting(kAppName, section, key, defaultValue);
    }
    if (result == kNullMarker) result.clear();
    return result;
}

bool RegistryIsWritable() {
    if (RegistryState == 1) return true;
    if (RegistryState != 0) return false;
    // Threads of this process test one at a time: the stamp has a resolution
    // of one second, so two threads crossing a second boundary would read
    // back each other's stamp and one would take the per-user store wrongly.
    static std::mutex testInProgress;
    std::lock_guard oneTestAtATime(testInProgress);
    // Each step goes on whatever the one before did; the comparison decides.
    const std::string testKey = std::string(kMachineKey) + "\\Test";
    std::string stamp;
    try {
        stamp = platform::Format(platform::Now(), "dd/mm/yy hh:nn:ss");
    } catch (const std::exception&) {
    }
    std::int32_t written = -1;
    try {
        written = WriteRegistryValue(platform::RegistryRoot::LocalMachine, testKey, "Test", stamp);
    } catch (const std::exception&) {
    }
    std::string readBack;
    try {
        if (!ReadRegistryValue(platform::RegistryRoot::LocalMachine, testKey, "Test", readBack)) {
            readBack.clear();
        }
    } catch (const std::exception&) {
        readBack.clear();
    }
    RegistryState = readBack == stamp ? 1 : 2;
    KeepRegistryStateWithTheThreadState();
    StoreTestRecord() = {true, stamp, written, readBack};
    return RegistryState == 1;
}

bool ReadRegistryValue(platform::RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       std::string& value) {
    // Read access only: a key the user may read but not change is still found.
    platform::RegistryKey key;
    if (platform::OpenKey(root, keyPath, platform::kKeyQueryValue, key) != platform::kRegistrySuccess) {
        value.clear();
        return false;
    }
    // A setting of any length is read: when the value is longer than the
    // buffer, the registry answers "more data" with the size it needs, and
    // the query is made again with that much room (again if another writer
    // made it longer meanwhile).
    std::vector<std::uint8_t> buffer(kValueBufferSize);
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    platform::RegistryType type{};
    platform::RegistryResult result = platform::QueryValue(key, valueName, type, buffer, size);
    while (result == platform::kRegistryMoreData && size > buffer.size()) {
        buffer.resize(size);
        result = platform::QueryValue(key, valueName, type, buffer, size);
    }
    if (result != platform::kRegistrySuccess) {
        value.clear();
        platform::CloseKey(key);
        return false;
    }
    // A trailing zero byte is the text's terminator, not data.
    if (size > 0 && buffer[size - 1] == 0) --size;
    switch (type) {
        case platform::RegistryType::String:
        case platform::RegistryType::ExpandString:
            value.assign(reinterpret_cast<const char*>(buffer.data()), size);
            break;
        case platform::RegistryType::Dword: {
            // Little-endian; missing bytes (the dropped zero) count as zero.
            std::uint32_t number = 0;
            for (std::uint32_t i = 0; i < size && i < 4; ++i) number |= std::uint32_t{buffer[i]} << (8 * i);
            value = std::to_string(static_cast<std::int32_t>(number));
            break;
        }
        default:
            value.clear();
            platform::CloseKey(key);
            return false;
    }
    platform::CloseKey(key);
    return true;
}

std::int32_t WriteRegistryValue(platform::RegistryRoot root, const std::string& keyPath,
                                const std::string& valueName, const std::string& text) {
    platform::RegistryKey key;
    if (auto result = platform::CreateKey(root, keyPath, key); result != platform::kRegistrySuccess) {
        return result;
    }
    // The text with its terminating zero, the length counting it.
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    auto setResult = platform::SetValue(key, valueName, platform::RegistryType::String, data);
    auto closeResult = platform::CloseKey(key);
    return setResult != platform::kRegistrySuccess ? setResult : closeResult;
}

}  // namespace tallyleaf::settings
