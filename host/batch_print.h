// tallyleaf print REPORT --all-tenants: one report for every tenancy of the
// database, on worker threads. Each worker thread has its own module state
// in the component (settings store test, database connection), and each
// report is a new "Tallyleaf.clsReport" instance made on the worker's
// thread, as the host protocol has it: one instance per report request.
#pragma once

#include <optional>
#include <string>

#include "host/batch_output.h"
#include "host/report_request.h"
#include "host/tenant_shard.h"
#include "platform/variant.h"

namespace tallyleaf::host {

struct BatchPrintOptions {
    ReportRequest request;                   // each tenant's, its tenant left out
    std::optional<platform::Date> activeOn;  // --where-active-on
    unsigned jobs = 0;                       // 0: one per core
    BatchOutput output;                      // --output
    std::optional<TenantShard> shard;        // --shard: only this part of the tenancies
};

// Runs the batch and prints its summary. The exit status: 1 when a report
// failed or the batch could not start; else 130 or 143 when SIGINT or
// SIGTERM stopped it before every tenant was started; else 3 when a report
// was refused; else 0. 4 when the report has no definition. A parameter
// given twice raises UsageError before any report runs.
int RunBatchPrint(const BatchPrintOptions& options);

}  // namespace tallyleaf::host
