// The parameter store of clsReport: variant values under unique text keys
// that compare without regard to case, in every script
// (platform/text_case.h). The host writes it with SetParam; the report reads
// it only through GetParam and InDateRange.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/variant.h"

namespace tallyleaf::component {

class Parameters {
public:
    // Adds a copy of `value` under `name`. A name already present, in any
    // letter case, is error 457 and the stored value stays; a name that is
    // not valid UTF-8 is error 5.
    void SetParam(const std::string& name, const platform::Variant& value);

    // The value under `name` as text, or `defaultValue` as text when the name
    // is missing or its value cannot be converted (Null, an object). Never
    // fails; the result always holds text.
    platform::Variant GetParam(const std::string& name, const platform::Variant& defaultValue) const;

    // True when DateFrom <= checkDate <= dateto (full date-and-time compare).
    // A bound never set is error 5; a Null bound gives false.
    bool InDateRange(platform::Date checkDate) const;

    // The stored value; error 5 when the name was never set.
    const platform::Variant& Lookup(const std::string& name) const;

private:
    const platform::Variant* Find(const std::string& name) const;

    std::vector<std::pair<std::string, platform::Variant>> objParams_;
};

}  // namespace tallyleaf::component
