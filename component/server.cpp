// The in-process server of libtallyleaf.so: the objects the host holds (the
// report class and the host's tools), which hand every failure over as a
// numbered error, and the four exports over the platform's server plumbing.
// No report logic lives here.
#include <atomic>
#include <exception>
#include <memory>

#include "builder/money_format.h"
#include "component/cls_report.h"
#include "component/cls_report_interface.h"
#include "component/configuration.h"
#include "component/host_tools_interface.h"
#include "component/identity.h"
#include "component/tenancy_listing.h"
#include "component/use_parameter.h"
#include "platform/error.h"
#include "platform/in_process_server.h"

namespace tallyleaf::component {
namespace {

// Every failure leaves a public method as a numbered platform::Error.
template <typename Call>
auto Guarded(Call&& call) -> decltype(call()) {
    // An error that already has a number is rethrown as it is, keeping its number and text;
    // anything else is converted from the exception in flight, which current_exception can only
    // see inside a handler. The trailing return type lets the same wrapper serve void calls and
    // calls with a result.
    try {
        return call();
    } catch (const platform::Error&) {
        throw;
    } catch (...) {
        throw platform::NumberedError(std::current_exception());
    }
}

// The host's view of the report class on this platform: each method runs its work inside Guarded.
// Most go to logic_, while the money format and UseParameter are free functions that need no
// instance.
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
        return Guarded([&] { return builder::NumberFormatWithComma(); });
    }
    std::string ExtraChargesGroups() override {
        return Guarded([&] { return logic_->ExtraChargesGroups(); });
    }
    void PrintMemoField(const std::string& sMemo, const std::string& sSection,
                        const std::string& sField) override {
        Guarded([&] { logic_->PrintMemoField(sMemo, sSection, sField); });
    }
    bool UseParameter(const std::string& ParamName) override {
        // The namespace must be written out: inside the class the bare name finds this member
        // first, and the call would not reach the free function.
        return Guarded([&] { return component::UseParameter(ParamName); });
    }

private:
    // Created together with the object, so successive calls on one object, such as SetParam and
    // then PrintReport, reach the same clsReport.
    std::shared_ptr<clsReport> logic_ = std::make_shared<clsReport>();
};

// Counts the HostToolsObject instances alive, for the server's table below. It is atomic because
// objects may be created and released on different threads.
std::atomic<long> liveTools{0};

// Holds no state of its own besides its share in liveTools; each method hands its arguments to the
// free function of the same purpose and returns what that gives.
class HostToolsObject final : public HostTools {
public:
    // Constructor and destructor change the count as a pair, so it returns to zero when the last
    // tools object is gone.
    HostToolsObject() { ++liveTools; }
    ~HostToolsObject() override { --liveTools; }

    std::vector<TenancyRow> ListTenancies(const TenancyFilter& filter) override {
        return Guarded([&] { return component::ListTenancies(filter); });
    }
    std::vector<SettingReport> Settings() override {
        return Guarded([&] { return component::ExplainSettings(); });
    }
    SettingReport SetSetting(const std::string& section, const std::string& key,
                             const std::string& value) override {
        return Guarded([&] { return component::SetSetting(section, key, value); });
    }
    SettingReport UnsetSetting(const std::string& section, const std::string& key) override {
        return Guarded([&] { return component::UnsetSetting(section, key); });
    }
};

// Defined here, so its address names this library's file.
const char libraryAnchor = 0;

platform::InProcessServer& Server() {
    // Built on the first call, and once even when several threads arrive together, so the four
    // exports share one server. Each entry gives the ProgID, the class id, a description, a
    // function that makes an object and one that counts those alive. The report class keeps its
    // count in clsReport itself, the tools in liveTools.
    static platform::InProcessServer server(
        {{kClsReportProgId, kClsReportClassId, "Tallyleaf rent summary report",
          [] { return std::make_shared<ClsReportObject>(); }, [] { return clsReport::LiveInstances(); }},
         {kHostToolsProgId, kHostToolsClassId, "Tallyleaf tools of the tallyleaf command",
          [] { return std::make_shared<HostToolsObject>(); }, [] { return liveTools.load(); }}},
        &libraryAnchor);
    return server;
}

}  // namespace
}  // namespace tallyleaf::component

using namespace tallyleaf;

// C linkage keeps the plain, unmangled names by which the entry points are looked up, and default
// visibility keeps them exported even when the library is built with hidden symbols.
#define TALLYLEAF_EXPORT extern "C" __attribute__((visibility("default")))

TALLYLEAF_EXPORT platform::HRESULT DllGetClassObject(const platform::Guid& clsid,
                                                     std::shared_ptr<platform::ClassFactory>& factory) {
    return component::Server().GetClassObject(clsid, factory);
}
TALLYLEAF_EXPORT platform::HRESULT DllCanUnloadNow() { return component::Server().CanUnloadNow(); }
TALLYLEAF_EXPORT platform::HRESULT DllRegisterServer() { return component::Server().Register(); }
TALLYLEAF_EXPORT platform::HRESULT DllUnregisterServer() { return component::Server().Unregister(); }

// An export found by name arrives as an untyped address, and C linkage records no signature, so
// neither linker nor loader would notice a changed parameter. These checks turn such a mismatch
// into a compile error.
static_assert(std::is_same_v<decltype(&DllGetClassObject), platform::DllGetClassObjectFunction>);
static_assert(std::is_same_v<decltype(&DllCanUnloadNow), platform::DllCanUnloadNowFunction>);
static_assert(std::is_same_v<decltype(&DllRegisterServer), platform::DllRegisterServerFunction>);
static_assert(std::is_same_v<decltype(&DllUnregisterServer), platform::DllUnregisterServerFunction>);
