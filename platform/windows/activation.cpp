// CreateObject over COM: the class from the ProgID, an in-process or local
// server's object, then the registered adapter for its ProgID.
#include "platform/activation.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/windows/com_activation.h"

namespace tallyleaf::platform {
namespace {

// Creates COM objects by ProgID and hands them out as ObjectRef. CreateObject gets the IDispatch
// from CreateDispatchObject, then passes it to the adapter registered for that ProgID, or wraps it
// in a plain DispatchObject when there is none. The adapters share one table guarded by its mutex,
// and an adapter serves only the CreateObject calls that come after its registration.
struct Adapters {
    std::mutex mutex;
    std::map<std::string, LateBoundAdapter> byProgId;
};

Adapters& AdapterTable() {
    // Built on first use, so registering from another file's static initialiser does not depend on
    // initialisation order.
    static Adapters adapters;
    return adapters;
}

Error CannotCreate(const std::string& progId, const char* cause, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return Error::Runtime(errors::kCannotCreateObject,
                          "ActiveX component can't create object: '" + progId + "' " + cause + " (" + code +
                              "). Install the component and register it (regsvr32).");
}

}  // namespace

void RegisterLateBoundAdapter(const std::string& progId, LateBoundAdapter adapter) {
    Adapters& adapters = AdapterTable();
    std::lock_guard lock(adapters.mutex);
    // A second registration for the same ProgID replaces the first.
    adapters.byProgId[progId] = std::move(adapter);
}

ComPtr<IDispatch> CreateDispatchObject(const std::string& progId) {
    std::wstring wide = WideFromUtf8(progId, "the ProgID");
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
    if (FAILED(hr)) throw CannotCreate(progId, "is not registered", hr);
    ComPtr<IDispatch> object;
    // IDispatch is asked for at once, so a server without it fails here, not at its first call.
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                          object.PutVoid());
    if (FAILED(hr)) throw CannotCreate(progId, "could not be created", hr);
    return object;
}

ObjectRef CreateObject(const std::string& progId) {
    ComPtr<IDispatch> object = CreateDispatchObject(progId);
    // Copied out under the lock and called after its release, so an adapter may itself call
    // CreateObject without deadlocking. The lookup takes the ProgID's exact spelling, letter case
    // included.
    LateBoundAdapter adapter;
    {
        Adapters& adapters = AdapterTable();
        std::lock_guard lock(adapters.mutex);
        if (auto found = adapters.byProgId.find(progId); found != adapters.byProgId.end())
            adapter = found->second;
    }
    if (adapter) return adapter(std::move(object));
    return std::make_shared<DispatchObject>(ComPtr<IUnknown>(object.Get()));
}

}  // namespace tallyleaf::platform
