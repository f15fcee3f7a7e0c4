// The list of tenancies a batch run prints, read through the component's own
// data access: the database StartDatabase opens from this thread's settings,
// and one query through DataCreateSet. libtallyleaf.so exports it beside its
// server functions as TallyleafListTenancies, so a host that creates the
// class by ProgID lists the tenants of the very database the reports read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/variant.h"

namespace tallyleaf::component {

inline constexpr const char* kListTenanciesExport = "TallyleafListTenancies";

struct TenancyFilter {
    // Only tenancies running on this day: started on or before it, and not
    // ended (the zero date or Null) or ended on or after it.
    std::optional<platform::Date> activeOn;
};

// Fills `codes` with the tenancy references in order (a Null reference as
// ""). S_OK when the query ran; E_FAIL when the database or the query
// failed, which the data access has shown in message boxes already.
using ListTenanciesFunction = platform::HRESULT (*)(const TenancyFilter& filter,
                                                    std::vector<std::string>& codes);

// The query text for `filter`, before SqlAdjust.
std::string TenancyListingSql(const TenancyFilter& filter);

}  // namespace tallyleaf::component
