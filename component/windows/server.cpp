// The in-process server: the class factory of clsReport and the four
// exports, DllGetClassObject, DllCanUnloadNow, DllRegisterServer and
// DllUnregisterServer (named undecorated in tallyleaf.def), and the entry
// point DllMain, which releases the module state of a thread that ends and
// of every thread when the DLL is unloaded.
//
// Registration writes the type library's entries (LoadTypeLibEx with
// REGKIND_REGISTER, which also registers _clsReport for marshalling through
// the type library) and the class's: HKEY_CLASSES_ROOT\Tallyleaf.clsReport
// with its CLSID, and HKEY_CLASSES_ROOT\CLSID\{...} with its ProgID, the DLL
// as InprocServer32 with ThreadingModel "Apartment", and the type library.
#include <string>

#include "component/cls_report_interface.h"
#include "component/identity.h"
#include "component/windows/cls_report_object.h"
#include "engines/windows/com_engines.h"
#include "platform/module_folder.h"
#include "platform/registry.h"
#include "platform/thread_state.h"
#include "platform/windows/automation.h"
#include "platform/windows/com_object.h"
#include "platform/windows/module_objects.h"
#include "platform/windows/thread_state_windows.h"

namespace tallyleaf::component {
namespace {

GUID ToGuid(const platform::Guid& guid) {
    GUID result{};
    result.Data1 = guid.data1;
    result.Data2 = guid.data2;
    result.Data3 = guid.data3;
    for (int i = 0; i < 8; ++i) result.Data4[i] = guid.data4[i];
    return result;
}

std::string GuidText(const platform::Guid& guid) {
    GUID value = ToGuid(guid);
    wchar_t text[40];
    StringFromGUID2(value, text, 40);
    return platform::Utf8FromWide(text, "a GUID");
}

class ClassFactory final : public platform::ComObject<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return CreateClsReportObject(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? platform::LockModule() : platform::UnlockModule();
        return S_OK;
    }

private:
    ~ClassFactory() = default;

    platform::ModuleObject counted_;
};

std::string ServerPath() { return platform::ModulePath(reinterpret_cast<const void*>(&ServerPath)); }

std::string ClassKey() { return "CLSID\\" + GuidText(kClsReportClassId); }

HRESULT RegisterEntries() {
    const std::string classKey = ClassKey();
    const struct {
        std::string key;
        const char* name;
        std::string text;
    } entries[] = {
        {kClsReportProgId, "", kClsReportProgId},
        {std::string(kClsReportProgId) + "\\CLSID", "", GuidText(kClsReportClassId)},
        {classKey, "", kClsReportProgId},
        {classKey + "\\ProgID", "", kClsReportProgId},
        {classKey + "\\InprocServer32", "", ServerPath()},
        {classKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {classKey + "\\TypeLib", "", GuidText(kTypeLibraryId)},
        {classKey + "\\VERSION", "", "1.0"},
    };
    for (const auto& entry : entries)
        if (platform::SetTextValue(platform::RegistryRoot::ClassesRoot, entry.key, entry.name, entry.text) !=
            platform::kRegistrySuccess)
            return SELFREG_E_CLASS;
    return S_OK;
}

// The type library's entries (and the interfaces registered with it), when
// they are there. UnRegisterTypeLib reads the registered library file to
// find its interfaces: entries whose file is gone answer as not registered.
HRESULT UnregisterTypeLibrary() {
    const GUID library = ToGuid(kTypeLibraryId);
    platform::Bstr path;
    if (FAILED(QueryPathOfRegTypeLib(library, 1, 0, LOCALE_NEUTRAL, path.Put()))) return S_OK;
    HRESULT hr = UnRegisterTypeLib(library, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
    if (SUCCEEDED(hr) || hr == TYPE_E_LIBNOTREGISTERED || hr == TYPE_E_REGISTRYACCESS ||
        hr == TYPE_E_CANTLOADLIBRARY)
        return S_OK;
    return hr;
}

// The class's entries; keys already gone count as removed.
HRESULT UnregisterEntries() {
    for (const std::string& key : {std::string(kClsReportProgId), ClassKey()}) {
        LONG removed = platform::DeleteKeyTree(platform::RegistryRoot::ClassesRoot, key);
        if (removed != platform::kRegistrySuccess && removed != platform::kRegistryNotFound)
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

}  // namespace
}  // namespace tallyleaf::component

using namespace tallyleaf;

extern "C" {

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, component::ToGuid(component::kClsReportClassId)))
        return CLASS_E_CLASSNOTAVAILABLE;
    component::ClassFactory* factory = nullptr;
    try {
        engines::RegisterComReportEngine();
        factory = new component::ClassFactory();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

// The module state of each thread that used the component (module General's
// database engine, workspace and database, the registry state, ...) is
// released by this DLL's own code: when the thread ends, and when the DLL is
// unloaded. The loader holds its lock while it calls DllMain, and a database
// engine may wait for threads of its own when it closes; so the calling
// thread's state is released already here, outside that lock, once the
// answer is yes and COM is about to unload the DLL. A later object on this
// thread starts with fresh module state, as on a new thread.
STDAPI DllCanUnloadNow() {
    if (!platform::ModuleCanUnload()) return S_FALSE;
    platform::ReleaseThreadState();
    return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_THREAD_DETACH:
            platform::ReleaseThreadState();
            break;
        case DLL_PROCESS_DETACH:
            // Unloaded by FreeLibrary (reserved is null): no object of the
            // DLL lives, and its code goes now. At process exit the other
            // threads have already been stopped: nothing is released then.
            if (!reserved) platform::ReleaseEveryThreadState();
            break;
        default:
            break;
    }
    return TRUE;
}

// Nothing may leave an export as an exception: a path that cannot be
// converted, or memory that runs out, fails the registration.
STDAPI DllRegisterServer() {
    try {
        std::wstring path = platform::WideFromUtf8(component::ServerPath(), "the path of Tallyleaf.dll");
        platform::ComPtr<ITypeLib> library;
        if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, library.Put()))) return SELFREG_E_TYPELIB;
        return component::RegisterEntries();
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

// Removing what is not registered succeeds, so `regsvr32 /u` may run twice,
// or after an uninstaller removed part of the entries.
STDAPI DllUnregisterServer() {
    try {
        HRESULT typeLibrary = component::UnregisterTypeLibrary();
        HRESULT classes = component::UnregisterEntries();
        if (FAILED(typeLibrary)) return SELFREG_E_TYPELIB;
        return classes;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

}  // extern "C"
