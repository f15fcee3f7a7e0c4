// When a batch stops trying: after 3 failures of the output in a row; a
// report that got through or failed for a reason of its own starts the
// count again, one that never reached the output leaves it as it is.
#include "host/output_failure_stop.h"

#include <gtest/gtest.h>

namespace tallyleaf::host {
namespace {

using platform::FailureCause;
using platform::ReportOutcome;
using platform::ReportStatus;

ReportOutcome Outcome(char kind) {
    ReportOutcome outcome;
    switch (kind) {
        case 'S':  // sent
            outcome.status = ReportStatus::Sent;
            break;
        case 'O':  // the output failed
            outcome.status = ReportStatus::Failed;
            outcome.failureCause = FailureCause::Output;
            break;
        case 'R':  // the report failed on its own (a refused recipient)
            outcome.status = ReportStatus::Failed;
            outcome.failureCause = FailureCause::Report;
            break;
        case 'N':  // no address
            outcome.status = ReportStatus::Failed;
            outcome.failureCause = FailureCause::NoRecipient;
            break;
        default:  // refused by the component
            outcome.status = ReportStatus::Cancelled;
            break;
    }
    return outcome;
}

TEST(OutputFailureStopTest, StopsAfterThreeFailuresOfTheOutputInARow) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},      {"OO", false},    {"OOO", true},   {"SOOO", true},
        {"OOSOO", false}, {"OOROO", false}, {"OONOC", true}, {"OOCNO", true},
        {"OOOS", true},   {"ROOOR", true},  {"NNNN", false}, {"SSSRRR", false},
    };
    for (const auto& [sequence, stopped] : cases) {
        OutputFailureStop stop;
        for (const char* kind = sequence; *kind; ++kind) stop.Record(Outcome(*kind));
        EXPECT_EQ(stop.Stopped(), stopped) << sequence;
    }
}

}  // namespace
}  // namespace tallyleaf::host
