// The report as a PDF document: every page drawn by the renderer onto a
// cairo PDF surface, written into a file that appears complete or not at all,
// or kept in memory for the printer and the e-mail attachment.
#pragma once

#include <cstdint>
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
