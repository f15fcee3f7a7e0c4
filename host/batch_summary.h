// What a batch run tells at its end: the outcome of each tenant's report
// (printed, refused, failed or never started, with the message boxes it
// showed), summed up on standard output with the tenants grouped by reason,
// and the command's exit status.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tallyleaf::host {

struct ShownBox {
    std::string title;
    std::string text;
};

struct TenantResult {
    enum class Status { NotStarted, Printed, Refused, Failed };
    Status status = Status::NotStarted;
    std::vector<ShownBox> boxes;
    std::int32_t errorNumber = 0;  // of a failed report
    std::string errorDescription;
};

// A message on one line: its line breaks become one blank.
std::string OneLine(const std::string& text);

// "TITLE: TEXT" on one line.
std::string BoxText(const ShownBox& box);

struct BatchRun {
    const std::vector<std::string>& codes;     // the tenants, in the order listed
    const std::vector<TenantResult>& results;  // one for each code
    std::string where;                         // the folder or output written to
    double seconds = 0;
    unsigned jobs = 0;
};

// Writes the summary to `out`: the count printed, then the tenants refused,
// failed and printed with messages, each group under its reason once, and
// how many were not started. Returns the exit status: 1 when a report
// failed, 130 when some were not started, 0 otherwise.
int WriteBatchSummary(std::ostream& out, const BatchRun& run);

}  // namespace tallyleaf::host
