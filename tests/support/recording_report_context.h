// The instance side of a rent summary run for builder tests: a recording
// engine, a parameter store the test fills and a fixed logo path. The run's
// definition path is "/definitions/RentSummary.rdn" (kDefinitionPath).
#pragma once

#include <memory>
#include <string>

#include "builder/report_context.h"
#include "component/parameters.h"
#include "support/recording_report.h"

namespace tallyleaf::testing {

inline constexpr const char* kDefinitionPath = "/definitions/RentSummary.rdn";

class RecordingReportContext : public builder::ReportContext {
public:
    std::shared_ptr<engines::Report> Report() override { return report; }
    platform::Variant GetParam(const std::string& name, const platform::Variant& defaultValue) override {
        return params.GetParam(name, defaultValue);
    }
    bool InDateRange(platform::Date date) override { return params.InDateRange(date); }
    std::string ReportLogoFilename() override { return "/logos/logo.png"; }

    std::shared_ptr<RecordingReport> report = std::make_shared<RecordingReport>();
    component::Parameters params;
};

}  // namespace tallyleaf::testing
