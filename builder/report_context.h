// What a rent summary run needs from the instance that starts it: the engine
// object, the parameters, the logo and the extra-charge GL codes. clsReport
// provides it; tests provide their own.
#pragma once

#include <memory>
#include <string>

#include "engines/report.h"
#include "platform/variant.h"

namespace tallyleaf::builder {

class ReportContext {
public:
    virtual ~ReportContext() = default;
    // The engine object the run drives (the instance's objReport).
    virtual std::shared_ptr<engines::Report> Report() = 0;
    virtual platform::Variant GetParam(const std::string& name, const platform::Variant& defaultValue) = 0;
    virtual bool InDateRange(platform::Date checkDate) = 0;
    virtual std::string ReportLogoFilename() = 0;
    virtual std::string ExtraChargesGroups() = 0;
    // Where report definitions lie.
    virtual std::string DefinitionFolder() = 0;
};

}  // namespace tallyleaf::builder
