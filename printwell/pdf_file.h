// The report as a PDF document: every page drawn by the renderer onto a
// cairo PDF surface, written into a file that appears complete or not at all,
// or kept in memory for the printer and the e-mail attachment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printwell/page_layout.h"
#include "printwell/renderer.h"

namespace printwell {

// What a PDF says about itself besides its pages.
struct PdfDocumentInfo {
    std::string title;
    // Its creation date, in seconds since 1970-01-01 UTC; unset, the time it
    // is made. With it set, the same pages always give the same bytes.
    std::optional<std::int64_t> created;
};

// A PDF file made of the pages of one report or of many, appended a report
// at a time: each report starts on a new page and keeps its own page
// numbers ("Page 1 of 2" counts its pages alone), and may have an outline
// entry (a bookmark) on its first page. Like WritePdfFile's, the file
// appears complete or not at all: a writer destroyed before Commit leaves
// nothing. The pages go to the file as they are drawn, so what the writer
// holds does not grow with the pages already written (beyond cairo's own
// record of fonts and pages). One thread at a time.
class PdfFileWriter {
public:
    // Starts the file; throws platform::Error kOutputFailed naming it when
    // its folder cannot take it.
    PdfFileWriter(const std::string& path, PdfDocumentInfo info);
    ~PdfFileWriter();
    PdfFileWriter(const PdfFileWriter&) = delete;
    PdfFileWriter& operator=(const PdfFileWriter&) = delete;

    // Draws the pages of one report after those already there, each
    // report's page size its own; `outline`, when not empty, is the title of
    // an outline entry for its first page. Throws kOutputFailed when the
    // file cannot be written.
    void Add(Renderer& renderer, const std::vector<Page>& pages, const std::string& outline = {});

    // The pages drawn so far.
    std::size_t PageCount() const;

    // Ends the PDF and gives it its name, replacing a file of that name,
    // once it is on the disk unless `sync` is false. Throws kOutputFailed,
    // also when no page was added.
    void Commit(bool sync);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Renders every page into a PDF file. The file appears complete or not at
// all: it is written under a temporary name beside `path` and renamed, once
// it is on the disk unless `sync` is false (the caller then flushes it).
// Throws platform::Error kOutputFailed naming the file and the cause.
void WritePdfFile(const std::string& path, const PdfDocumentInfo& info, Renderer& renderer,
                  const std::vector<Page>& pages, bool sync = true);

// Makes a new empty file "<folder>/<stem>-XXXXXX<extension>" under a name
// no other file has (the X's become letters and digits), for a PDF to be
// written over, and answers its path. Throws platform::Error kOutputFailed
// when the folder cannot take it.
std::string CreateUniqueFile(const std::string& folder, const std::string& stem,
                             const std::string& extension);

// The PDF document in memory (for the printer and e-mail).
std::string RenderPdfDocument(const PdfDocumentInfo& info, Renderer& renderer,
                              const std::vector<Page>& pages);

}  // namespace printwell
