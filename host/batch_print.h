// tallyleaf print REPORT --all-tenants: one report for every tenancy of the
// database, on worker threads. Each worker thread has its own module state
// in the component (settings store test, database connection), and each
// report is a new "Tallyleaf.clsReport" instance made on the worker's
// thread, as the host protocol has it: one instance per report request.
#pragma once

#include <optional>
#include <string>

#include "host/report_request.h"
#include "platform/variant.h"

namespace tallyleaf::host {

struct BatchPrintOptions {
    ReportRequest request;                   // each tenant's, its tenant left out
    std::optional<platform::Date> activeOn;  // --where-active-on
    unsigned jobs = 0;                       // 0: one per core
    std::string output;                      // --output
};

// Runs the batch and prints its summary; the exit status: 0 when every
// report was printed or refused, 1 when one failed or the batch could not
// start, 130 when it was interrupted (and nothing failed).
int RunBatchPrint(const BatchPrintOptions& options);

}  // namespace tallyleaf::host
