// The batch summary: counts, then the refused and failed tenants grouped by
// their reason, wrapped at 100 columns.
#include "host/batch_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "host/error_text.h"

namespace tallyleaf::host {
namespace {

using Status = TenantResult::Status;

// Why a report was refused or failed: its error, then its boxes.
std::string Reason(const TenantResult& r) {
    std::string reason;
    if (r.status == Status::Failed) reason = ErrorText(r.errorNumber, OneLine(r.errorDescription));
    for (const auto& box : r.boxes) reason += (reason.empty() ? "" : "; ") + BoxText(box);
    return reason.empty() ? std::string("the report produced no output") : reason;
}

std::string Named(const std::string& code) { return code.empty() ? std::string("(no code)") : code; }

// The tenants whose result `belongs`, under a heading with their count; those
// with the same reason are listed under it once, in the order they were
// listed, their names wrapped at 100 columns.
void ListByReason(std::ostream& out, const char* heading, const BatchRun& run,
                  const std::function<bool(const TenantResult&)>& belongs) {
    std::vector<std::pair<std::string, std::vector<std::string>>> reasons;
    std::size_t count = 0;
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        if (!belongs(run.results[i])) continue;
        ++count;
        const std::string reason = Reason(run.results[i]);
        auto it =
            std::find_if(reasons.begin(), reasons.end(), [&](const auto& r) { return r.first == reason; });
        if (it == reasons.end()) it = reasons.insert(reasons.end(), {reason, {}});
        it->second.push_back(Named(run.codes[i]));
    }
    if (count == 0) return;
    out << fmt::format("{} {}:\n", heading, count);
    for (const auto& [reason, tenants] : reasons) {
        out << "  " << reason << "\n    ";
        std::size_t column = 4;
        for (std::size_t t = 0; t < tenants.size(); ++t) {
            const std::string item = tenants[t] + (t + 1 < tenants.size() ? "," : "");
            if (column > 4 && column + item.size() + 1 > 100) {
                out << "\n    ";
                column = 4;
            }
            out << (column > 4 ? " " : "") << item;
            column += item.size() + 1;
        }
        out << "\n";
    }
}

}  // namespace

std::string OneLine(const std::string& text) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += text[i];
        }
    }
    return line;
}

std::string BoxText(const ShownBox& box) { return box.title + ": " + OneLine(box.text); }

int WriteBatchSummary(std::ostream& out, const BatchRun& run) {
    std::size_t printed = 0, refused = 0, failed = 0, notStarted = 0;
    for (const auto& r : run.results) {
        switch (r.status) {
            case Status::Printed:
                ++printed;
                break;
            case Status::Refused:
                ++refused;
                break;
            case Status::Failed:
                ++failed;
                break;
            case Status::NotStarted:
                ++notStarted;
                break;
        }
    }
    out << fmt::format("Printed {} of {} statements to {} in {:.1f}s ({:.1f}/s, {} jobs).\n", printed,
                       run.codes.size(), run.where, run.seconds,
                       run.seconds > 0 ? static_cast<double>(printed + refused + failed) / run.seconds : 0.0,
                       run.jobs);
    ListByReason(out, "Refused", run, [](const TenantResult& r) { return r.status == Status::Refused; });
    ListByReason(out, "Failed", run, [](const TenantResult& r) { return r.status == Status::Failed; });
    ListByReason(out, "Printed with messages", run,
                 [](const TenantResult& r) { return r.status == Status::Printed && !r.boxes.empty(); });
    if (notStarted > 0) out << fmt::format("Interrupted: {} tenants were not started.\n", notStarted);
    out.flush();
    if (failed > 0) return 1;
    return notStarted > 0 ? 130 : 0;
}

}  // namespace tallyleaf::host
