// The Printwell report engine object: what "Printwell.Report" creates. It
// implements the engine interfaces of engines/report.h over a loaded
// definition, records every printed section in a page model and renders the
// pages when the report ends. This header adds what the engine's own outputs
// and its tests need beyond those interfaces.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engines/report.h"
#include "platform/activation.h"
#include "platform/report_channel.h"
#include "printwell/output_settings.h"
#include "printwell/page_layout.h"
#include "printwell/preview_window.h"

namespace printwell {

inline constexpr const char* kReportProgId = "Printwell.Report";
// {6F1C2B9E-4A53-4E8D-9B27-3C5D8E1A7F42}
inline constexpr tallyleaf::platform::Guid kReportClsid{
    0x6F1C2B9E, 0x4A53, 0x4E8D, {0x9B, 0x27, 0x3C, 0x5D, 0x8E, 0x1A, 0x7F, 0x42}};

class Report : public tallyleaf::engines::Report {
public:
    // Raises PrintToPrinterButton on the connected sink, if it is still alive.
    virtual void RaisePrintToPrinterButton() = 0;

    // The pages recorded since the last LoadDefinition.
    virtual const std::vector<Page>& Pages() const = 0;

    // The preview window's state, once one has been opened.
    virtual std::optional<PreviewWindowState> WindowState() const = 0;
};

// A new engine object for the calling thread: its settings from the
// environment (PRINTWELL_OUTPUT, PRINTWELL_TRACE, PRINTWELL_PREVIEW, ...) and
// the destination of the thread's report channel, to which it reports its
// outcomes.
std::shared_ptr<Report> CreateReport();

// A new engine object with the given settings; it reports to `channel`
// when one is given.
std::shared_ptr<Report> CreateReport(OutputSettings settings,
                                     std::shared_ptr<tallyleaf::platform::ReportChannel> channel = nullptr);

// Engine objects alive in this process (for DllCanUnloadNow).
int LiveReportCount();

}  // namespace printwell
