// Object activation over the registry files and dlopen: GUID text, class
// registration, lookup by ProgID (per-user classes first, as Windows merges
// HKEY_CURRENT_USER\Software\Classes over the machine's), library loading
// and creation through a library's class factory.
#include "platform/activation.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "platform/registry.h"

namespace tallyleaf::platform {

namespace {

// Where classes are registered, in lookup order.
struct ClassStore {
    RegistryRoot root;
    // Either empty or ending in a backslash, because the key functions below append the key name
    // directly to it.
    const char* prefix;
};
constexpr ClassStore kUserClasses{RegistryRoot::CurrentUser, "Software\\Classes\\"};
constexpr ClassStore kMachineClasses{RegistryRoot::ClassesRoot, ""};
// FindClsid and FindServer stop at the first usable entry, so a per-user class hides a
// machine-wide one of the same name.
constexpr ClassStore kLookupOrder[] = {kUserClasses, kMachineClasses};

// For "Demo.Thing" this gives "Software\Classes\Demo.Thing" in the per-user store and plain
// "Demo.Thing" in the machine-wide one.
std::string ProgIdKey(const ClassStore& store, const std::string& progId) {
    return std::string(store.prefix) + progId;
}
std::string ClsidKey(const ClassStore& store, const Guid& clsid) {
    return std::string(store.prefix) + "CLSID\\" + clsid.ToString();
}

// A ProgID names one key; a backslash would reach another one.
bool IsValidProgId(const std::string& progId) {
    return !progId.empty() && progId.find('\\') == std::string::npos;
}

// Stops at the first value that cannot be written and returns that result; RegisterClass takes
// anything but success as the sign to try the next store.
RegistryResult WriteClassEntries(const ClassStore& store, const std::string& progId, const Guid& clsid,
                                 const std::string& libraryPath, const std::string& description) {
    const std::string clsidKey = ClsidKey(store, clsid);
    const std::string friendlyName = description.empty() ? progId : description;
    // An empty value name is the key's default value, which is where FindClsid looks for the CLSID
    // text and FindServer for the library path. Changing a key or name here means changing those
    // lookups and RemoveClassEntries too.
    const struct {
        std::string key;
        const char* name;
        std::string text;
    } entries[] = {
        {ProgIdKey(store, progId), "", friendlyName},
        {ProgIdKey(store, progId) + "\\CLSID", "", clsid.ToString()},
        {clsidKey, "", friendlyName},
        {clsidKey + "\\ProgID", "", progId},
        {clsidKey + "\\InprocServer32", "", libraryPath},
        {clsidKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
    };
    for (const auto& entry : entries) {
        if (auto result = SetTextValue(store.root, entry.key, entry.name, entry.text);
            result != kRegistrySuccess) {
            return result;
        }
    }
    return kRegistrySuccess;
}

// Removes one store's entries of the class; false when an existing entry stays.
bool RemoveClassEntries(const ClassStore& store, const std::string& progId, const Guid& clsid) {
    bool removed = true;
    // The ProgID only when it still names this class: it may have been taken over.
    auto named = GetTextValue(store.root, ProgIdKey(store, progId) + "\\CLSID", "");
    // The comparison is between parsed GUIDs, so letter case in the stored text does not matter.
    // Malformed text parses to nullopt, which equals no GUID, and the ProgID key is then left
    // alone.
    if (named && Guid::Parse(*named) == clsid) {
        auto result = DeleteKeyTree(store.root, ProgIdKey(store, progId));
        // A key that is already gone counts as removed, which lets unregistering be repeated
        // without an error.
        removed = removed && (result == kRegistrySuccess || result == kRegistryNotFound);
    }
    // The CLSID key is deleted whatever happened to the ProgID, and a failure above is kept in the
    // combined result.
    auto result = DeleteKeyTree(store.root, ClsidKey(store, clsid));
    removed = removed && (result == kRegistrySuccess || result == kRegistryNotFound);
    return removed;
}

std::optional<Guid> FindClsid(const std::string& progId) {
    if (!IsValidProgId(progId)) return std::nullopt;
    for (const auto& store : kLookupOrder) {
        if (auto text = GetTextValue(store.root, ProgIdKey(store, progId) + "\\CLSID", "")) {
            // Text that is not a GUID does not end the search: a malformed per-user entry falls
            // through to the machine-wide one.
            if (auto clsid = Guid::Parse(*text)) return clsid;
        }
    }
    return std::nullopt;
}

// Searches both stores afresh, independent of where FindClsid found the ProgID, so a per-user
// ProgID can be served by a library registered machine-wide. An empty path counts as no entry.
std::optional<std::string> FindServer(const Guid& clsid) {
    for (const auto& store : kLookupOrder) {
        auto path = GetTextValue(store.root, ClsidKey(store, clsid) + "\\InprocServer32", "");
        if (path && !path->empty()) return path;
    }
    return std::nullopt;
}

// Loaded server libraries. They stay loaded for the life of the process, as
// objects they made may be alive anywhere; so the handles are never closed.
class LoadedLibraries {
public:
    // A plain copyable pair, so Load can return it by value and callers can use it after the lock
    // is released.
    struct Library {
        void* handle = nullptr;
        DllGetClassObjectFunction getClassObject = nullptr;  // null: not a class server
    };

    // The library, or a null handle with the loader's message in `error`.
    Library Load(const std::string& path, std::string& error) {
        // Held across dlopen as well, so two threads asking for the same path load it once. The
        // mutex is not recursive, so a library's static initialisers must not create objects
        // through this code.
        std::lock_guard lock(mutex_);
        // The key is the path text exactly as given. Only successful loads are stored, so a
        // library that failed is tried again on the next call, for instance after the file has
        // been put in place.
        if (auto it = libraries_.find(path); it != libraries_.end()) return it->second;
        // RTLD_NOW resolves every undefined function at load time, so a missing one is reported
        // here and not in the middle of a later call. RTLD_LOCAL keeps the library's symbols from
        // resolving references in other libraries, which matters as servers export the same names.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror describes the latest failure and clears it, so it is read before any other
            // loader call; it may return null.
            const char* message = ::dlerror();
            error = message ? message : "unknown error";
            return {};
        }
        // Looked up once: the loader's lookups take its process-wide lock.
        Library library{handle,
                        reinterpret_cast<DllGetClassObjectFunction>(::dlsym(handle, "DllGetClassObject"))};
        libraries_.emplace(path, library);
        return library;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, Library> libraries_;
};

LoadedLibraries& Libraries() {
    // Constructed on first use, with concurrent first calls synchronised by the language.
    // Destroying the map at exit closes no handle.
    static LoadedLibraries libraries;
    return libraries;
}

std::string HresultText(HRESULT result) {
    char text[16];
    // The cast to unsigned prints the bit pattern: CLASS_E_CLASSNOTAVAILABLE gives "0x80040111".
    // That is 10 characters and a terminator, within the 16 of the buffer.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

// Builds the error without throwing it; the throw stays in CreateObject, where each failing step
// supplies its own cause.
Error CannotCreate(const std::string& progId, const std::string& cause) {
    return Error::Runtime(errors::kCannotCreateObject,
                          "ActiveX component can't create object '" + progId + "': " + cause);
}

// Starts with a space because it is appended to a cause that already ends in a full stop.
constexpr const char* kRegisterHint = " Register its library with 'tallyleaf register LIBRARY'.";

// A server export by name: the library is loaded (and kept loaded) first.
void* ServerExport(const std::string& libraryPath, const char* name, const std::string& action) {
    std::string loadError;
    // Only the handle is used: whether the library exports DllGetClassObject plays no part in
    // calling its registration functions.
    void* library = Libraries().Load(libraryPath, loadError).handle;
    if (!library) {
        throw Error::Runtime(errors::kCannotCreateObject, "Cannot " + action + " library '" + libraryPath +
                                                              "': it cannot be loaded: " + loadError +
                                                              ". Check the library's path.");
    }
    void* function = ::dlsym(library, name);
    if (!function) {
        throw Error::Runtime(errors::kCannotCreateObject, "Cannot " + action + " library '" + libraryPath +
                                                              "': it does not export " + name +
                                                              ", so it is not a class server.");
    }
    return function;
}

HRESULT CallServerFunction(const std::string& libraryPath, const char* name, const std::string& action) {
    // DllRegisterServer and DllUnregisterServer have the same signature, so one pointer type
    // serves for both names. The export's HRESULT is returned as it is, even when it reports a
    // failure.
    auto function = reinterpret_cast<DllRegisterServerFunction>(ServerExport(libraryPath, name, action));
    return function();
}

}  // namespace

std::string Guid::ToString() const {
    // 38 characters of text, braces and dashes included, and the terminating zero.
    char text[39];
    // The fourth group is the first two bytes of data4 and the last group the other six, in array
    // order, so Parse can read them back as one run.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(data1), static_cast<unsigned>(data2), static_cast<unsigned>(data3),
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return text;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters, dashes fixed.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    std::string digits;
    for (std::size_t i = 1; i < 37; ++i) {
        char c = text[i];
        // Positions count the opening brace as 0: eight digits fill 1 to 8, so the first dash is
        // at 9, and each group of four moves the next one on by five.
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash) {
            if (c != '-') return std::nullopt;
            continue;
        }
        // Checked by hand because std::stoul would accept a sign or leading spaces and would throw
        // on text without digits. After this loop `digits` holds exactly 32 hex digits.
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return std::nullopt;
        digits += c;
    }
    auto field = [&](std::size_t at, std::size_t length) {
        // At most eight digits are read at a time, which fits 32 bits, so the conversion cannot
        // overflow.
        return static_cast<std::uint32_t>(std::stoul(digits.substr(at, length), nullptr, 16));
    };
    Guid guid;
    guid.data1 = field(0, 8);
    guid.data2 = static_cast<std::uint16_t>(field(8, 4));
    guid.data3 = static_cast<std::uint16_t>(field(12, 4));
    // The first three fields used 16 digits; byte i takes the two at 16 + 2 * i, ending with
    // digits 30 and 31 for i = 7.
    for (std::size_t i = 0; i < 8; ++i) guid.data4[i] = static_cast<std::uint8_t>(field(16 + 2 * i, 2));
    return guid;
}

HRESULT RegisterClass(const std::string& progId, const Guid& clsid, const std::string& libraryPath,
                      const std::string& description) {
    // Refused before anything is written. An empty path would be useless anyway, as FindServer
    // skips it.
    if (!IsValidProgId(progId) || libraryPath.empty()) return SELFREG_E_CLASS;
    if (WriteClassEntries(kMachineClasses, progId, clsid, libraryPath, description) == kRegistrySuccess) {
        // Per-user entries are looked up first; left behind, they would hide
        // this registration.
        RemoveClassEntries(kUserClasses, progId, clsid);
        // The outcome of the per-user cleanup does not affect the result; the machine-wide entries
        // are written by now.
        return S_OK;
    }
    // Reached when any of the machine-wide values could not be written, as for a user without
    // write access to that file.
    if (WriteClassEntries(kUserClasses, progId, clsid, libraryPath, description) == kRegistrySuccess) {
        return S_OK;
    }
    return SELFREG_E_CLASS;
}

HRESULT UnregisterClass(const std::string& progId, const Guid& clsid) {
    if (!IsValidProgId(progId)) return SELFREG_E_CLASS;
    bool removed = true;
    // The call stands to the left of && so that it runs for both stores; with `removed` first, a
    // failure in the per-user store would skip the machine-wide one.
    for (const auto& store : kLookupOrder) removed = RemoveClassEntries(store, progId, clsid) && removed;
    return removed ? S_OK : SELFREG_E_CLASS;
}

// Only reads the registry and loads nothing, so a result does not mean that the library exists. A
// ProgID whose class has no library path also gives nullopt.
std::optional<ClassRegistration> FindClass(const std::string& progId) {
    auto clsid = FindClsid(progId);
    if (!clsid) return std::nullopt;
    auto path = FindServer(*clsid);
    if (!path) return std::nullopt;
    return ClassRegistration{*clsid, *path};
}

ObjectRef CreateObject(const std::string& progId) {
    auto clsid = FindClsid(progId);
    // Each step below throws its own cause, so the message tells a missing registration from a
    // library that fails to load or does not serve the class.
    if (!clsid) throw CannotCreate(progId, std::string("the class is not registered.") + kRegisterHint);
    auto libraryPath = FindServer(*clsid);
    if (!libraryPath) {
        throw CannotCreate(
            progId, "no library is registered for its class " + clsid->ToString() + "." + kRegisterHint);
    }
    std::string loadError;
    const LoadedLibraries::Library library = Libraries().Load(*libraryPath, loadError);
    if (!library.handle) {
        throw CannotCreate(progId, "library '" + *libraryPath + "' cannot be loaded: " + loadError +
                                       ". Check that the file exists, or register the library again.");
    }
    const DllGetClassObjectFunction getClassObject = library.getClassObject;
    // Tested apart from the handle: a library can load well and still lack the export, and Load
    // keeps it with a null function.
    if (!getClassObject) {
        throw CannotCreate(progId, "library '" + *libraryPath +
                                       "' does not export DllGetClassObject, so it is not a class server." +
                                       kRegisterHint);
    }
    std::shared_ptr<ClassFactory> factory;
    HRESULT result = getClassObject(*clsid, factory);
    // Failure HRESULTs have the top bit set and so are negative; other success codes than S_OK
    // pass. The factory is tested as well, since a server may report success and leave it null.
    if (result < 0 || !factory) {
        throw CannotCreate(progId, "library '" + *libraryPath + "' does not serve the class " +
                                       clsid->ToString() + " (" + HresultText(result) + ")." + kRegisterHint);
    }
    // The factory reference is dropped on return while the object lives on. Its code stays mapped
    // because LoadedLibraries never closes a handle, so no LockServer call is needed here.
    ObjectRef object = factory->CreateInstance();
    if (!object) {
        throw CannotCreate(progId, "the class factory of library '" + *libraryPath + "' made no object.");
    }
    return object;
}

HRESULT CallRegisterServer(const std::string& libraryPath) {
    return CallServerFunction(libraryPath, "DllRegisterServer", "register");
}

HRESULT CallUnregisterServer(const std::string& libraryPath) {
    return CallServerFunction(libraryPath, "DllUnregisterServer", "unregister");
}

}  // namespace tallyleaf::platform
