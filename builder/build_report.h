// BuildReport: one rent summary run for one tenant, from the database through
// the report engine: the tenant header, every rent period with its receipts
// and a running balance, the totals, the extra charges with their second
// footer, and the finish (e-mail route, or EndReport and the wait).
//
// The run traps no errors: anything raised ends it and reaches the caller.
#pragma once

#include <string>

#include "builder/report_context.h"

namespace tallyleaf::builder {

// `definitionPath`: the definition file of the report the host named.
void BuildReport(ReportContext& context, const std::string& definitionPath);

}  // namespace tallyleaf::builder
