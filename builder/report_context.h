// What a rent summary run needs from the instance that starts it, and only
// the instance knows: the engine object, the parameters and the logo.
// clsReport provides it; tests provide their own. What is the same for every
// instance (the definition's folder, the money format, the extra-charge GL
// codes) the builder finds for itself.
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
};

}  // namespace tallyleaf::builder
