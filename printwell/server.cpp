// The library's server exports: the class factory of "Printwell.Report",
// unloading, and self-registration in the registry files. Plumbing only;
// the engine itself is in report.cpp.
#include <atomic>
#include <memory>
#include <type_traits>

#include "platform/activation.h"
#include "platform/module_folder.h"
#include "printwell/report.h"

namespace {

using namespace tallyleaf::platform;

std::atomic<int> serverLocks{0};

// An object that is surely inside this library (an inline variable of a
// header may be the executable's copy): its address names the library file.
const char libraryAnchor = 0;

class ReportFactory final : public ClassFactory {
public:
    ObjectRef CreateInstance() override { return printwell::CreateReport(); }
    void LockServer(bool lock) override { serverLocks += lock ? 1 : -1; }
};

}  // namespace

#define PRINTWELL_EXPORT extern "C" __attribute__((visibility("default")))

PRINTWELL_EXPORT HRESULT DllGetClassObject(const Guid& clsid, std::shared_ptr<ClassFactory>& factory) {
    if (!(clsid == printwell::kReportClsid)) return CLASS_E_CLASSNOTAVAILABLE;
    try {
        factory = std::make_shared<ReportFactory>();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

PRINTWELL_EXPORT HRESULT DllCanUnloadNow() {
    return printwell::LiveReportCount() == 0 && serverLocks.load() == 0 ? S_OK : S_FALSE;
}

PRINTWELL_EXPORT HRESULT DllRegisterServer() {
    try {
        return RegisterClass(printwell::kReportProgId, printwell::kReportClsid, ModulePath(&libraryAnchor),
                             "Printwell Report Engine");
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

PRINTWELL_EXPORT HRESULT DllUnregisterServer() {
    try {
        return UnregisterClass(printwell::kReportProgId, printwell::kReportClsid);
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

static_assert(std::is_same_v<decltype(&DllGetClassObject), DllGetClassObjectFunction>);
static_assert(std::is_same_v<decltype(&DllCanUnloadNow), DllCanUnloadNowFunction>);
static_assert(std::is_same_v<decltype(&DllRegisterServer), DllRegisterServerFunction>);
static_assert(std::is_same_v<decltype(&DllUnregisterServer), DllUnregisterServerFunction>);
