// UseParameter: which of the host's selectors this report uses. The host asks
// before it passes the values, and offers only the selectors answered true.
#pragma once

#include <string>

namespace tallyleaf::component {

// True exactly for "bTenantEnabled", "bFromEnabled" and "bToEnabled" (case
// significant): the tenant and the two ends of the date range.
bool UseParameter(const std::string& name);

}  // namespace tallyleaf::component
