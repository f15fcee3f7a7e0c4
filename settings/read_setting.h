// Module Registry: the component's configuration. A setting is a text under
// a section and a key, read with a caller's default through ReadSetting, from
// one of two stores: the machine-wide key SOFTWARE\Quillbrook\<section>
// under HKEY_LOCAL_MACHINE, or the per-user application settings of
// "Quillbrook". Each thread decides once which store serves it: it writes a
// time stamp as a test value under the machine-wide key and reads it back;
// only when it comes back unchanged is the machine-wide store used.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace tallyleaf::settings {

// 0: this thread has not tested yet; 1: machine-wide store; 2: per-user store.
extern thread_local std::int32_t RegistryState;

// The setting's value, or `defaultValue`; a result of exactly "vbNullString"
// becomes the empty text. Never signals a missing or unreadable setting.
std::string ReadSetting(const std::string& section, const std::string& key, const std::string& defaultValue);

// True when this thread reads from the machine-wide store (tests once per thread).
bool RegistryIsWritable();

// What this thread's store test did, so the choice can be explained.
struct StoreTest {
    bool ran = false;
    std::string stamp;              // the test value written
    std::int32_t writeResult = -1;  // WriteRegistryValue's result code
    std::string readBack;           // what was read back ("" when nothing)
};
const StoreTest& ThisThreadsStoreTest();

// Reads one REG_SZ, REG_EXPAND_SZ or REG_DWORD value of any length into
// `value` (a DWORD as its signed decimal text). False, with `value` emptied,
// when the key or value is missing, unreadable or of another type.
bool ReadRegistryValue(platform::RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                       std::string& value);

// Stores `text` as a REG_SZ, creating the key and its parents; answers the
// registry's result code (0 on success).
std::int32_t WriteRegistryValue(platform::RegistryRoot root, const std::string& keyPath,
                                const std::string& valueName, const std::string& text);

}  // namespace tallyleaf::settings
