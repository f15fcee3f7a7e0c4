// HostTools: what the component offers the tallyleaf command's own tools
// beside the report class, through the same activation (ProgID
// "Tallyleaf.HostTools"), so they see the database and the settings exactly
// as the component's reports do: the tenancies of the database, read
// through the component's own data access on the calling thread's shared
// database. clsReport keeps its one interface; this is a class of its own in
// the same library, on the Linux build only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/activation.h"
#include "platform/variant.h"

namespace tallyleaf::component {

inline constexpr const char* kHostToolsProgId = "Tallyleaf.HostTools";

struct TenancyFilter {
    // Only tenancies running on this day: started on or before it, and not
    // ended (the zero date or Null) or ended on or after it.
    std::optional<platform::Date> activeOn;
};

// One row of the tenancy table, Null texts as "".
struct TenancyRow {
    std::string code;  // "reference"
    std::string name;
    std::string property;       // "property code"
    platform::Variant started;  // "when started": a date, or Null
    platform::Variant ended;    // "when ended": a date (the zero date while it runs), or Null
    std::string email;
};

class HostTools : public platform::Object {
public:
    // The tenancies `filter` keeps, by code. Throws platform::Error 75 when
    // the database cannot be opened or the query fails, after the data access
    // has shown why in its message boxes.
    virtual std::vector<TenancyRow> ListTenancies(const TenancyFilter& filter) = 0;
};

}  // namespace tallyleaf::component
