// The tenancies of the database, read through the component's own data
// access: the database StartDatabase opens from this thread's settings, and
// one query through DataCreateSet. A batch run lists the tenants it prints
// with it, and `tallyleaf tenants` shows them, through HostTools.
#pragma once

#include <string>
#include <vector>

#include "component/host_tools_interface.h"

namespace tallyleaf::component {

// The query text for `filter`, before SqlAdjust.
std::string TenancyListingSql(const TenancyFilter& filter);

// See HostTools::ListTenancies.
std::vector<TenancyRow> ListTenancies(const TenancyFilter& filter);

}  // namespace tallyleaf::component
