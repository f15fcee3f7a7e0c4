// The COM plumbing of libtallyleaf.so: the object the host holds, which hands
// every failure over as a numbered error; the class factory; and the four
// exports of an in-process server. No report logic lives here.
#include <atomic>
#include <new>

#include "component/cls_report.h"
#include "component/cls_report_interface.h"
#include "component/identity.h"
#include "platform/error.h"
#include "platform/module_folder.h"

namespace tallyleaf::component {
namespace {

// Connects the host to the report logic. DllGetClassObject answers the one known class id with a
// factory, the factory makes objects, and each object passes its calls through Guarded to a
// clsReport of its own or to a free function. This lock count and the count of living clsReport
// instances together decide whether the library may be unloaded.
std::atomic<long> serverLocks{0};

// Every failure leaves a public method as a platform::Error.
template <typename Call>
auto Guarded(Call&& call) -> decltype(call()) {
    // For a call that yields nothing the return type is void, and returning a void expression is
    // allowed, so one template serves both kinds of method.
    try {
        return call();
    } catch (const platform::Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to stand before the general
        // one; after it, running out of memory would come out as error 51 instead of 7.
        throw platform::Error(7, platform::kRuntimeSource, "Out of memory");
    } catch (const std::exception& e) {
        throw platform::Error(51, platform::kRuntimeSource, std::string("Internal error: ") + e.what());
    }
}

class ClsReportObject final : public _clsReport {
public:
    void PrintReport(const std::string& ReportFilename) override {
        Guarded([&] { logic_->PrintReport(ReportFilename); });
    }
    void SetParam(const std::string& ParamName, const platform::Variant& ParamValue) override {
        Guarded([&] { logic_->SetParam(ParamName, ParamValue); });
    }
    std::string ReportLogoFilename() override {
        return Guarded([&] { return logic_->ReportLogoFilename(); });
    }
    std::string NumberFormatWithComma() override {
        return Guarded([&] { return component::NumberFormatWithComma(); });
    }
    std::string ExtraChargesGroups() override {
        return Guarded([&] { return logic_->ExtraChargesGroups(); });
    }
    void PrintMemoField(const std::string& sMemo, const std::string& sSection,
                        const std::string& sField) override {
        Guarded([&] { logic_->PrintMemoField(sMemo, sSection, sField); });
    }
    bool UseParameter(const std::string& ParamName) override {
        return Guarded([&] { return component::UseParameter(ParamName); });
    }

private:
    // Has to be held by a shared_ptr: clsReport calls shared_from_this when it runs a report,
    // which throws for an object no shared_ptr owns.
    std::shared_ptr<clsReport> logic_ = std::make_shared<clsReport>();
};

class ClsReportFactory final : public platform::ClassFactory {
public:
    platform::ObjectRef CreateInstance() override { return std::make_shared<ClsReportObject>(); }
    void LockServer(bool lock) override { lock ? ++serverLocks : --serverLocks; }
};

// The address of a function compiled into this library lets ModulePath find the library's own
// file, not that of the host program.
std::string LibraryPath() { return platform::ModulePath(reinterpret_cast<const void*>(&LibraryPath)); }

}  // namespace
}  // namespace tallyleaf::component

using namespace tallyleaf;

extern "C" {

__attribute__((visibility("default"))) platform::HRESULT DllGetClassObject(
    const platform::Guid& clsid, std::shared_ptr<platform::ClassFactory>& factory) {
    if (!(clsid == component::kClsReportClassId)) return platform::CLASS_E_CLASSNOTAVAILABLE;
    // The caller reads a result code, so no exception may pass this C boundary; whatever is thrown
    // while making the factory becomes E_OUTOFMEMORY.
    try {
        factory = std::make_shared<component::ClsReportFactory>();
        return platform::S_OK;
    } catch (...) {
        return platform::E_OUTOFMEMORY;
    }
}

__attribute__((visibility("default"))) platform::HRESULT DllCanUnloadNow() {
    // Counts clsReport instances, not the host's objects: a running report holds its instance, so
    // the answer stays S_FALSE until that run ends, even if the host has let go.
    return component::clsReport::LiveInstances() == 0 && component::serverLocks.load() == 0
               ? platform::S_OK
               : platform::S_FALSE;
}

__attribute__((visibility("default"))) platform::HRESULT DllRegisterServer() {
    return platform::RegisterClass(component::kClsReportProgId, component::kClsReportClassId,
                                   component::LibraryPath(), "Tallyleaf rent summary report");
}

__attribute__((visibility("default"))) platform::HRESULT DllUnregisterServer() {
    return platform::UnregisterClass(component::kClsReportProgId, component::kClsReportClassId);
}

}  // extern "C"
