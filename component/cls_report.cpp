// clsReport: the print entry points, the logo answer and the parameter
// readers the runs use.
#include "component/cls_report.h"

#include <atomic>

#include "builder/build_report.h"
#include "builder/extra_charges_groups.h"
#include "component/memo_printing.h"
#include "component/report_definition.h"
#include "general/component_folder.h"
#include "general/database_connection.h"
#include "platform/activation.h"
#include "platform/error.h"
#include "platform/file_search.h"
#include "platform/path_separator.h"
#include "settings/read_setting.h"

namespace tallyleaf::component {
namespace {

// Turns a print request into a run of the builder. PrintReport keeps the name, checks it, opens
// the database, creates an engine object, subscribes to its events and starts the run, which reads
// parameters, date range and logo back through this instance. The print button repeats the run on
// the same engine object with the kept name and the parameters as they stand then.
std::atomic<long> liveInstances{0};

}  // namespace

clsReport::clsReport() { ++liveInstances; }

clsReport::~clsReport() {
    // Ends the event subscription, since others may still share the engine object after this
    // instance is gone.
    if (objReport_) objReport_->Unadvise();
    --liveInstances;
}

long clsReport::LiveInstances() { return liveInstances.load(); }

void clsReport::SetParam(const std::string& ParamName, const platform::Variant& ParamValue) {
    objParams_.SetParam(ParamName, ParamValue);
}

platform::Variant clsReport::GetParam(const std::string& name, const platform::Variant& defaultValue) {
    return objParams_.GetParam(name, defaultValue);
}

bool clsReport::InDateRange(platform::Date checkDate) { return objParams_.InDateRange(checkDate); }

void clsReport::PrintReport(const std::string& ReportFilename) {
    sReportFilename_ = ReportFilename;
    if (!IsUsableReportName(ReportFilename))
        throw platform::Error::Runtime(platform::errors::kInvalidProcedureCall,
                                       "Invalid procedure call or argument: the report name holds a NUL "
                                       "character, which no file name can hold. Give the name of a "
                                       "report definition in the component folder, such as RentSummary.");
    const std::string definition = DefinitionPath(general::ComponentFolder(), ReportFilename);
    // A name without a definition file ends the request quietly, before the database or an engine
    // object is touched.
    if (!platform::FileExists(definition)) return;

    general::StartDatabase();

    // Created into a local first: if this throws, the previous report and its subscription stay as
    // they were.
    auto report = platform::CreateObjectAs<engines::Report>(engines::kReportProgId);
    if (objReport_) objReport_->Unadvise();
    objReport_ = std::move(report);
    // The engine gets a weak reference, because this instance already owns the engine and a strong
    // one back would keep both alive for good.
    objReport_->Advise(weak_from_this());

    BuildReport(ReportFilename);
}

void clsReport::objReport_PrintToPrinterButton() {
    // Null until a PrintReport has got as far as creating its engine object.
    std::shared_ptr<engines::Report> report = objReport_;
    if (!report) return;
    report->SetOutputMode(engines::kOutputPrinter);
    BuildReport(sReportFilename_);
}

std::string clsReport::ReportLogoFilename() {
    const std::string defaultLogo = general::ComponentFolder() + platform::kPathSeparator + "reportlogo.bmp";
    try {
        std::string logo = settings::ReadSetting("Configure", "ReportLogo", defaultLogo);
        if (logo == "<Default>") logo = defaultLogo;
        // The default is returned without a check that it exists, so the answer may name a missing
        // file.
        return platform::FileExists(logo) ? logo : defaultLogo;
    } catch (...) {
        return defaultLogo;
    }
}

std::string clsReport::ExtraChargesGroups() { return builder::ExtraChargesGroups(); }

void clsReport::PrintMemoField(const std::string& sMemo, const std::string& sSection,
                               const std::string& sField) {
    component::PrintMemoField(objReport_.get(), sMemo, sSection, sField);
}

void clsReport::BuildReport(const std::string& ReportFilename) {
    // Hold this instance for the run: a nested run from the print button
    // must not outlive it.
    auto self = shared_from_this();
    builder::BuildReport(*this, DefinitionPath(general::ComponentFolder(), ReportFilename));
}

}  // namespace tallyleaf::component
