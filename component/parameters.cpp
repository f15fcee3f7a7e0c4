// Parameters: the case-insensitive parameter collection and its readers.
#include "component/parameters.h"

#include "platform/conversions.h"
#include "platform/error.h"
#include "platform/text_case.h"
#include "platform/unicode_text.h"

namespace tallyleaf::component {

// A linear scan over the pairs. The pointer it returns points into objParams_, so it holds only
// until the next SetParam, whose append may move the elements.
const platform::Variant* Parameters::Find(const std::string& name) const {
    for (const auto& [key, value] : objParams_)
        if (platform::EqualIgnoringCase(key, name)) return &value;
    return nullptr;
}

void Parameters::SetParam(const std::string& name, const platform::Variant& value) {
    // A key that is not text could never be compared as one.
    platform::RequireUtf8(name, "the parameter name");
    // Checking before the append keeps the keys unique, so Find's first match is the only one:
    // once "DateFrom" is stored, "datefrom" throws and the collection is unchanged.
    if (Find(name)) throw platform::Error::Runtime(platform::errors::kKeyInUse);
    objParams_.emplace_back(name, value);
}

const platform::Variant& Parameters::Lookup(const std::string& name) const {
    const platform::Variant* value = Find(name);
    if (!value)
        throw platform::Error::Runtime(platform::errors::kInvalidProcedureCall,
                                       "Invalid procedure call or argument: the parameter '" + name +
                                           "' was never set. The host must pass it with SetParam "
                                           "(tallyleaf print: --from and --to).");
    return *value;
}

platform::Variant Parameters::GetParam(const std::string& name, const platform::Variant& defaultValue) const {
    std::string text;
    // One handler covers both a missing name, thrown by Lookup, and a value ToText refuses. The
    // default is converted under a try of its own, so a Null default ends as "".
    try {
        text = platform::ToText(Lookup(name));
    } catch (...) {
        try {
            text = platform::ToText(defaultValue);
        } catch (...) {
            text.clear();
        }
    }
    return platform::Variant(std::move(text));
}

bool Parameters::InDateRange(platform::Date checkDate) const {
    // Both bounds are looked up before either is tested for Null, so a missing dateto is error 5
    // even when DateFrom is Null.
    const platform::Variant& from = Lookup("DateFrom");
    const platform::Variant& to = Lookup("dateto");
    if (from.isNull() || to.isNull()) return false;
    // Both ends are inclusive to the moment: with dateto at 31 March midnight, 31 March 08:00 is
    // outside the range.
    return checkDate >= platform::ToDate(from) && checkDate <= platform::ToDate(to);
}

}  // namespace tallyleaf::component
