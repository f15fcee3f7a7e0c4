// The engine's document of many reports ("Printwell.Document"): the pages
// other engine objects laid out and handed back are drawn, in the order
// they are added, into one PDF file by one renderer, so the fonts and the
// logo are in the file once, not once per report.
#pragma once

#include <memory>

#include "engines/report_document.h"
#include "platform/activation.h"

namespace printwell {

inline constexpr const char* kReportDocumentProgId = tallyleaf::engines::kReportDocumentProgId;
// {D2D48D18-A038-4E76-A72F-F16E6751D0F1}
inline constexpr tallyleaf::platform::Guid kReportDocumentClsid{
    0xD2D48D18, 0xA038, 0x4E76, {0xA7, 0x2F, 0xF1, 0x6E, 0x67, 0x51, 0xD0, 0xF1}};

std::shared_ptr<tallyleaf::engines::ReportDocument> CreateReportDocument();

// Documents alive in this process (for DllCanUnloadNow).
int LiveReportDocumentCount();

}  // namespace printwell
