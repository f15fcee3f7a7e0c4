// PrintMemoField: prints a long text through one field of one section, once
// per piece that fits the field.
#pragma once

#include <string>

#include "engines/report.h"

namespace tallyleaf::component {

// Prints `sMemo` through field `sField` of section `sSection` of `report`.
// An empty memo does nothing (and needs no report); otherwise a missing
// report is error 91. Stops when the engine places nothing in the field.
void PrintMemoField(engines::Report* report, const std::string& sMemo, const std::string& sSection,
                    const std::string& sField);

}  // namespace tallyleaf::component
