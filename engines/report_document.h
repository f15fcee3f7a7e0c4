// The report engine's document of many reports, as the tallyleaf command
// uses it for a whole run in one PDF: the object "Printwell.Document"
// creates. Each report of the run is laid out by its own engine object in
// output mode DocumentPages, which hands its pages back
// (platform/report_pages.h); the host adds them here in the order it wants
// them, and the document draws them into one PDF file, each report on new
// pages with its own page numbers and a bookmark. The file appears complete
// or not at all. Every failing call throws platform::Error.
#pragma once

#include <cstddef>
#include <string>

#include "platform/activation.h"
#include "platform/report_pages.h"

namespace tallyleaf::engines {

inline constexpr const char* kReportDocumentProgId = "Printwell.Document";

class ReportDocument : public platform::Object {
public:
    // Starts the PDF file `path`, titled `title` (the report's name), with
    // the engine's settings for PDF files (their date, whether a file waits
    // for the disk). Fails when the settings are wrong or the file's folder
    // cannot take it.
    virtual void Open(const std::string& path, const std::string& title) = 0;

    // Draws one report's pages after those already added, with an outline
    // entry (bookmark) named `bookmark` on its first page; the pages are
    // taken over.
    virtual void AddReport(platform::ReportPages pages, const std::string& bookmark) = 0;

    // The pages drawn so far.
    virtual std::size_t PageCount() const = 0;

    // Ends the PDF and gives it its name, replacing a file of that name.
    // A document destroyed before it is committed leaves no file.
    virtual void Commit() = 0;
};

}  // namespace tallyleaf::engines
