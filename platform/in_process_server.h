// The plumbing every in-process server library shares: the class factories
// of its classes (with the count of server locks), and the answers of the
// four exports a client calls (DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer, DllUnregisterServer). A library defines one
// InProcessServer and writes each export as a one-line call to it; the
// exports themselves must be defined in the library, since the loader looks
// them up there.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/activation.h"

namespace tallyleaf::platform {

class InProcessServer {
public:
    struct ServedClass {
        std::string progId;
        Guid clsid;
        std::string description;  // the class's friendly name in the registry
        // Makes one object of the class.
        std::function<ObjectRef()> create;
        // How many objects of the library are alive.
        std::function<long()> liveObjects;
    };

    // `anchor`: the address of a function or object defined in the serving
    // library (not in a header, whose copy may be another module's); its file
    // is what registration records.
    InProcessServer(ServedClass served, const void* anchor);
    // A library that serves several classes.
    InProcessServer(std::vector<ServedClass> served, const void* anchor);

    // DllGetClassObject: the factory for a served class;
    // CLASS_E_CLASSNOTAVAILABLE for any other.
    HRESULT GetClassObject(const Guid& clsid, std::shared_ptr<ClassFactory>& factory);

    // DllCanUnloadNow: S_OK when no object of any class is alive and no lock
    // is held.
    HRESULT CanUnloadNow() const;

    // DllRegisterServer and DllUnregisterServer (see RegisterClass), for
    // every class; a failure of any kind answers SELFREG_E_CLASS (the
    // classes that could be done are done).
    HRESULT Register() const;
    HRESULT Unregister() const;

    // The library file, as registration records it.
    std::string LibraryPath() const;

private:
    class Factory;

    std::vector<ServedClass> served_;
    const void* anchor_;
    std::shared_ptr<std::atomic<long>> locks_ = std::make_shared<std::atomic<long>>(0);
};

}  // namespace tallyleaf::platform
