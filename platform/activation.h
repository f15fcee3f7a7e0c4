// Object activation: what COM gives an in-process server and its clients, in
// a small form. A library that serves classes exports the four functions
// below (extern "C", unmangled); registration records its classes in the
// registry files (HKEY_CLASSES_ROOT, or HKEY_CURRENT_USER\Software\Classes for
// a user who cannot write the machine-wide file); a client creates an object
// by ProgID, which finds the class, loads the library and asks its factory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/variant.h"

namespace tallyleaf::platform {

// A class, interface or type library identity, written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    // Upper-case, with braces, as the registry stores it.
    std::string ToString() const;
    // Accepts the braced form, any letter case; nullopt when malformed.
    static std::optional<Guid> Parse(std::string_view text);

    friend bool operator==(const Guid&, const Guid&) = default;
};

inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// Makes the objects of one class.
class ClassFactory {
public:
    virtual ~ClassFactory() = default;
    virtual ObjectRef CreateInstance() = 0;
    // Keeps the server loaded while a client holds a lock (counted).
    virtual void LockServer(bool lock) = 0;
};

// The exports of a server library.
extern "C" {
using DllGetClassObjectFunction = HRESULT (*)(const Guid& clsid, std::shared_ptr<ClassFactory>& factory);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();
}

// Registers a class for a server: ProgID -> CLSID, CLSID -> ProgID and
// InprocServer32 (libraryPath, ThreadingModel "Apartment"). Writes the
// machine-wide file; when that cannot be written, the per-user classes.
// Returns S_OK or SELFREG_E_CLASS.
HRESULT RegisterClass(const std::string& progId, const Guid& clsid, const std::string& libraryPath,
                      const std::string& description = {});

// Removes what RegisterClass wrote, from both files where present.
HRESULT UnregisterClass(const std::string& progId, const Guid& clsid);

// The registered class of a ProgID and its library, per-user classes first,
// then machine-wide; nullopt when the ProgID is not registered.
struct ClassRegistration {
    Guid clsid;
    std::string libraryPath;
};
std::optional<ClassRegistration> FindClass(const std::string& progId);

// Creates an object by ProgID: finds the class, loads its library (kept loaded
// for the life of the process), asks DllGetClassObject and the factory.
// Throws error 429 whose description names the ProgID and the cause.
ObjectRef CreateObject(const std::string& progId);

// Creates an object and takes one of its interfaces; a missing interface is
// error 13 ("Type mismatch"), as a failed QueryInterface reaches a client.
template <typename Interface>
std::shared_ptr<Interface> CreateObjectAs(const std::string& progId) {
    auto object = CreateObject(progId);
    auto typed = std::dynamic_pointer_cast<Interface>(object);
    if (!typed) throw Error::Runtime(errors::kTypeMismatch);
    return typed;
}

// Loads a server library and calls its DllRegisterServer/DllUnregisterServer
// (what `tallyleaf register` and regsvr32 do). Throws error 429 when the
// library cannot be loaded or lacks the export; returns the export's result.
HRESULT CallRegisterServer(const std::string& libraryPath);
HRESULT CallUnregisterServer(const std::string& libraryPath);

}  // namespace tallyleaf::platform
