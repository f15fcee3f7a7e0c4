// The channel between a host and the report engine objects made on its
// thread. The host does not hold the engine object: the component creates
// it by ProgID inside PrintReport. So the host opens a channel on its
// thread before it calls PrintReport, with the destination it chose (or
// none, to leave the engine to its own settings); each engine object made
// on that thread while the channel is open takes the channel, sends its
// report there, and records there what became of it at EndReport. After
// PrintReport the host reads the outcomes.
//
// The channels of a thread nest, the innermost in force; a thread without
// one makes engine objects with their own settings that record nothing.
// The current channel is thread state of this library, so the host, the
// component and the engine, each a module of its own, see the same one.
//
// A host that sends the printer jobs of many reports in an order of its own
// (a batch, in the order it lists them) opens the channel with a holder:
// the engine then hands the finished job over instead of sending it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/report_destination.h"
#include "platform/report_outcome.h"

namespace tallyleaf::platform {

// A printer job the engine has made and not sent. Calling it sends it (once,
// on any thread, after the engine object may be gone) and fills in the
// outcome's printer queue and job number; it throws the output's error
// (platform::Error) when the job cannot be sent.
using HeldPrintJob = std::function<void(ReportOutcome&)>;
using PrintJobHolder = std::function<void(HeldPrintJob)>;

class ReportChannel {
public:
    explicit ReportChannel(std::optional<ReportDestination> destination, PrintJobHolder holder = {})
        : destination_(std::move(destination)), holder_(std::move(holder)) {}

    // The host's destination; nullopt: the engine's own settings.
    const std::optional<ReportDestination>& Destination() const { return destination_; }

    // Whether the host sends the printer jobs itself; the engine then gives
    // each to HoldPrintJob, records the report as printed without a job
    // number, and leaves the sending, and its failure, to the host.
    bool HoldsPrintJobs() const { return static_cast<bool>(holder_); }
    void HoldPrintJob(HeldPrintJob job) const { holder_(std::move(job)); }

    // One outcome for each EndReport, in order (a print from a preview
    // adds its own after the preview's).
    void Record(ReportOutcome outcome);
    std::vector<ReportOutcome> Outcomes() const;

private:
    const std::optional<ReportDestination> destination_;
    const PrintJobHolder holder_;
    mutable std::mutex mutex_;  // an engine may end a report on another thread
    std::vector<ReportOutcome> outcomes_;
};

// The innermost channel open on the calling thread; null when none is.
std::shared_ptr<ReportChannel> ThreadReportChannel();

// Opens a channel on the calling thread for as long as it lives; it must
// end on that thread.
class ScopedReportChannel {
public:
    explicit ScopedReportChannel(std::optional<ReportDestination> destination = std::nullopt,
                                 PrintJobHolder holder = {});
    ~ScopedReportChannel();
    ScopedReportChannel(const ScopedReportChannel&) = delete;
    ScopedReportChannel& operator=(const ScopedReportChannel&) = delete;

    std::vector<ReportOutcome> Outcomes() const { return channel_->Outcomes(); }

private:
    std::shared_ptr<ReportChannel> channel_;
    std::shared_ptr<ReportChannel> previous_;
};

}  // namespace tallyleaf::platform
