// clsReport: one report request of the host. It keeps the parameters, the
// report name of the latest PrintReport and the engine object that report
// drives, receives that engine's print button event, and answers the
// interface's questions. The COM plumbing (the object the host holds, its
// factory, the error handover) is in server.cpp, and in windows/ for the
// Windows build.
#pragma once

#include <memory>
#include <string>

#include "builder/report_context.h"
#include "component/parameters.h"
#include "engines/report.h"

namespace tallyleaf::component {

class clsReport : public engines::ReportEvents,
                  public builder::ReportContext,
                  public std::enable_shared_from_this<clsReport> {
public:
    clsReport();
    ~clsReport() override;

    void PrintReport(const std::string& ReportFilename);
    void SetParam(const std::string& ParamName, const platform::Variant& ParamValue);
    std::string ReportLogoFilename() override;
    std::string ExtraChargesGroups();
    void PrintMemoField(const std::string& sMemo, const std::string& sSection, const std::string& sField);

    // The engine's PrintToPrinterButton event: the same report again, to the printer.
    void PrintToPrinterButton() override { objReport_PrintToPrinterButton(); }
    void objReport_PrintToPrinterButton();

    // ReportContext, for the runs this instance starts.
    std::shared_ptr<engines::Report> Report() override { return objReport_; }
    platform::Variant GetParam(const std::string& name, const platform::Variant& defaultValue) override;
    bool InDateRange(platform::Date checkDate) override;

    // The name of the latest PrintReport, as the print button's run uses it.
    const std::string& sReportFilename() const { return sReportFilename_; }

    // Instances alive in this process (for DllCanUnloadNow).
    static long LiveInstances();

private:
    void BuildReport(const std::string& ReportFilename);

    Parameters objParams_;
    std::string sReportFilename_;
    std::shared_ptr<engines::Report> objReport_;
};

}  // namespace tallyleaf::component
