// WritePdfFile and RenderPdfDocument: the renderer's pages on a cairo PDF
// surface, streamed into a file that appears only when complete, or into
// memory.
#include "printwell/pdf_file.h"

#include <cairo-pdf.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/write_all.h"
#include "printwell/drawable_text.h"
#include "printwell/errors.h"
#include "printwell/pdf_creation_date.h"

namespace printwell {
namespace {

// Cairo hands the PDF over in pieces of a few bytes; they are gathered and
// written in large blocks, since a system call per piece costs more than
// drawing a short report.
struct StreamState {
    static constexpr std::size_t kBlock = 64 * 1024;
    int fd;
    const PdfCreationDate* date = nullptr;
    int error = 0;
    std::string pending;
    bool outOfMemory = false;

    // Writes what is pending, except, before the end, the bytes that may be
    // the start of the creation date still to be corrected.
    bool Flush(bool end) {
        std::size_t keep = 0;
        if (date) {
            date->Correct(pending);
            if (!end) keep = std::min(date->Overlap(), pending.size());
        }
        const std::string_view ready = std::string_view(pending).substr(0, pending.size() - keep);
        if (const std::error_code failed = tallyleaf::platform::WriteAll(fd, ready)) {
            error = failed.value();
            return false;
        }
        pending.erase(0, ready.size());
        return true;
    }
};

// cairo calls the write functions from C: nothing may be thrown through it,
// or its objects are left half changed (the pictures drawn among them too).
// A failed allocation is told to cairo as such, and thrown again once cairo
// has returned.
cairo_status_t WriteToDescriptor(void* closure, const unsigned char* data, unsigned int length) {
    auto* state = static_cast<StreamState*>(closure);
    try {
        state->pending.append(reinterpret_cast<const char*>(data), length);
        if (state->pending.size() >= StreamState::kBlock && !state->Flush(false))
            return CAIRO_STATUS_WRITE_ERROR;
    } catch (const std::bad_alloc&) {
        state->outOfMemory = true;
        return CAIRO_STATUS_NO_MEMORY;
    }
    return CAIRO_STATUS_SUCCESS;
}

[[noreturn]] void PdfFailed(const std::string& path, const std::string& reason) {
    Raise(errors::kOutputFailed,
          fmt::format("Cannot write the PDF file {}: {}. Check that its folder exists and "
                      "can be written, and that the disk is not full.",
                      path, reason));
}

}  // namespace

namespace {

// Draws every page onto a PDF surface writing through `write`; returns the
// cairo status at the end.
cairo_status_t RenderPdf(cairo_write_func_t write, void* closure, const PdfDocumentInfo& info,
                         const std::optional<PdfCreationDate>& date, Renderer& renderer,
                         const std::vector<Page>& pages) {
    CairoSurfacePtr surface(cairo_pdf_surface_create_for_stream(write, closure, renderer.PageWidthPoints(),
                                                                renderer.PageHeightPoints()));
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, DrawableUtf8(info.title).c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Printwell");
    // The creation date is the one thing in cairo's PDF that changes from
    // run to run; everything else follows from the pages.
    if (date)
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE,
                                       date->ForCairo().c_str());
    {
        CairoPtr cr(cairo_create(surface.get()));
        for (std::size_t page = 0; page < pages.size(); ++page) {
            renderer.DrawPage(cr.get(), pages, page);
            cairo_show_page(cr.get());
        }
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return cairo_status(cr.get());
    }
    cairo_surface_finish(surface.get());
    return cairo_surface_status(surface.get());
}

struct Document {
    std::string bytes;
    bool outOfMemory = false;
};

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
    auto* document = static_cast<Document*>(closure);
    try {
        document->bytes.append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        document->outOfMemory = true;
        return CAIRO_STATUS_NO_MEMORY;
    }
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void WritePdfFile(const std::string& path, const PdfDocumentInfo& info, Renderer& renderer,
                  const std::vector<Page>& pages, bool sync) {
    tallyleaf::platform::AtomicFile file(path);
    if (file.error()) PdfFailed(path, file.error().message());
    std::optional<PdfCreationDate> date;
    if (info.created) date.emplace(*info.created);
    StreamState state{file.Descriptor(), date ? &*date : nullptr, 0, {}, false};
    cairo_status_t status = RenderPdf(&WriteToDescriptor, &state, info, date, renderer, pages);
    if (state.outOfMemory) throw std::bad_alloc();
    if (status == CAIRO_STATUS_SUCCESS && !state.Flush(true)) status = CAIRO_STATUS_WRITE_ERROR;
    // cairo does not always pass a failed write on to the surface's status
    // (a full disk during the last writes of finish), so our own record of
    // the write errors decides as well.
    if (state.error != 0) PdfFailed(path, std::strerror(state.error));
    if (status != CAIRO_STATUS_SUCCESS) PdfFailed(path, cairo_status_to_string(status));
    if (const std::error_code error = file.Commit({.sync = sync, .replace = true}))
        PdfFailed(path, error.message());
}

std::string CreateUniqueFile(const std::string& folder, const std::string& stem,
                             const std::string& extension) {
    std::string path = (folder.empty() ? std::string(".") : folder) + "/" + stem + "-XXXXXX" + extension;
    const int fd = ::mkstemps(path.data(), static_cast<int>(extension.size()));
    if (fd < 0)
        Raise(errors::kOutputFailed,
              fmt::format(
                  "Cannot make a file in the folder {}: {}. Set TMPDIR to a folder that can be written, "
                  "or name the file with PRINTWELL_OUTPUT=preview:PATH.",
                  folder, std::strerror(errno)));
    ::fchmod(fd, 0644);
    ::close(fd);
    return path;
}

std::string RenderPdfDocument(const PdfDocumentInfo& info, Renderer& renderer,
                              const std::vector<Page>& pages) {
    std::optional<PdfCreationDate> date;
    if (info.created) date.emplace(*info.created);
    Document document;
    const cairo_status_t status = RenderPdf(&AppendToString, &document, info, date, renderer, pages);
    if (document.outOfMemory) throw std::bad_alloc();
    if (status != CAIRO_STATUS_SUCCESS)
        Raise(errors::kOutputFailed,
              fmt::format("Cannot make the PDF of the report: {}.", cairo_status_to_string(status)));
    if (date) date->Correct(document.bytes);
    return std::move(document.bytes);
}

}  // namespace printwell
