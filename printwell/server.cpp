// The library's server exports: the class factories of "Printwell.Report"
// and "Printwell.Document", unloading, and self-registration in the
// registry files, over the platform's server plumbing. The engine itself is
// in report.cpp, the document in report_document.cpp.
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/in_process_server.h"
#include "printwell/report.h"
#include "printwell/report_document.h"

namespace {

using namespace tallyleaf::platform;

// An object that is surely inside this library (an inline variable of a
// header may be the executable's copy): its address names the library file.
const char libraryAnchor = 0;

InProcessServer& Server() {
    const auto live = [] {
        return static_cast<long>(printwell::LiveReportCount() + printwell::LiveReportDocumentCount());
    };
    static InProcessServer server(
        std::vector<InProcessServer::ServedClass>{
            {printwell::kReportProgId, printwell::kReportClsid, "Printwell Report Engine",
             [] { return ObjectRef(printwell::CreateReport()); }, live},
            {printwell::kReportDocumentProgId, printwell::kReportDocumentClsid, "Printwell Report Document",
             [] { return ObjectRef(printwell::CreateReportDocument()); }, live}},
        &libraryAnchor);
    return server;
}

}  // namespace

#define PRINTWELL_EXPORT extern "C" __attribute__((visibility("default")))

PRINTWELL_EXPORT HRESULT DllGetClassObject(const Guid& clsid, std::shared_ptr<ClassFactory>& factory) {
    return Server().GetClassObject(clsid, factory);
}
PRINTWELL_EXPORT HRESULT DllCanUnloadNow() { return Server().CanUnloadNow(); }
PRINTWELL_EXPORT HRESULT DllRegisterServer() { return Server().Register(); }
PRINTWELL_EXPORT HRESULT DllUnregisterServer() { return Server().Unregister(); }

static_assert(std::is_same_v<decltype(&DllGetClassObject), DllGetClassObjectFunction>);
static_assert(std::is_same_v<decltype(&DllCanUnloadNow), DllCanUnloadNowFunction>);
static_assert(std::is_same_v<decltype(&DllRegisterServer), DllRegisterServerFunction>);
static_assert(std::is_same_v<decltype(&DllUnregisterServer), DllUnregisterServerFunction>);
