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
    bool discard = false;  // the file is given up on: nothing more is written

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
    if (state->discard) return CAIRO_STATUS_SUCCESS;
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

// The cairo PDF surface and context the pages of a document are drawn on,
// a report at a time.
class PdfPages {
public:
    PdfPages(cairo_write_func_t write, void* closure, const PdfDocumentInfo& info,
             const std::optional<PdfCreationDate>& date, double widthPoints, double heightPoints)
        : surface_(cairo_pdf_surface_create_for_stream(write, closure, widthPoints, heightPoints)),
          widthPoints_(widthPoints),
          heightPoints_(heightPoints) {
        cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_TITLE,
                                       DrawableUtf8(info.title).c_str());
        cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATOR, "Printwell");
        // The creation date is the one thing in cairo's PDF that changes from
        // run to run; everything else follows from the pages.
        if (date)
            cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATE_DATE,
                                           date->ForCairo().c_str());
        cr_.reset(cairo_create(surface_.get()));
    }

    // Draws the pages of one report; the status of the drawing.
    cairo_status_t Draw(Renderer& renderer, const std::vector<Page>& pages, const std::string& outline) {
        if (renderer.PageWidthPoints() != widthPoints_ || renderer.PageHeightPoints() != heightPoints_) {
            widthPoints_ = renderer.PageWidthPoints();
            heightPoints_ = renderer.PageHeightPoints();
            cairo_pdf_surface_set_size(surface_.get(), widthPoints_, heightPoints_);
        }
        if (!outline.empty() && !pages.empty())
            cairo_pdf_surface_add_outline(surface_.get(), CAIRO_PDF_OUTLINE_ROOT,
                                          DrawableUtf8(outline).c_str(),
                                          fmt::format("page={} pos=[0 0]", drawn_ + 1).c_str(),
                                          static_cast<cairo_pdf_outline_flags_t>(0));
        for (std::size_t page = 0; page < pages.size(); ++page) {
            renderer.DrawPage(cr_.get(), pages, page);
            cairo_show_page(cr_.get());
        }
        drawn_ += pages.size();
        return cairo_status(cr_.get());
    }

    std::size_t Drawn() const { return drawn_; }

    // Ends the document: the status at the end.
    cairo_status_t Finish() {
        const cairo_status_t drawing = cairo_status(cr_.get());
        cr_.reset();
        if (drawing != CAIRO_STATUS_SUCCESS) return drawing;
        cairo_surface_finish(surface_.get());
        return cairo_surface_status(surface_.get());
    }

private:
    CairoSurfacePtr surface_;
    CairoPtr cr_;
    double widthPoints_, heightPoints_;
    std::size_t drawn_ = 0;
};

// Draws every page onto a PDF surface writing through `write`; returns the
// cairo status at the end.
cairo_status_t RenderPdf(cairo_write_func_t write, void* closure, const PdfDocumentInfo& info,
                         const std::optional<PdfCreationDate>& date, Renderer& renderer,
                         const std::vector<Page>& pages) {
    PdfPages pdf(write, closure, info, date, renderer.PageWidthPoints(), renderer.PageHeightPoints());
    const cairo_status_t drawn = pdf.Draw(renderer, pages, {});
    if (drawn != CAIRO_STATUS_SUCCESS) return drawn;
    return pdf.Finish();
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

struct PdfFileWriter::State {
    explicit State(const std::string& target, PdfDocumentInfo documentInfo)
        : path(target), info(std::move(documentInfo)), file(target) {
        if (info.created) date.emplace(*info.created);
        stream.fd = file.Descriptor();
        stream.date = date ? &*date : nullptr;
    }
    ~State() {
        // A file given up on is removed: cairo's last writes need not reach it.
        stream.discard = true;
        pdf.reset();
    }

    // Fails when a write has failed (cairo does not always pass a failed
    // write on to its status: a full disk during the last writes of
    // finish), or cairo has.
    void Check(cairo_status_t status) {
        if (stream.outOfMemory) throw std::bad_alloc();
        if (stream.error != 0) PdfFailed(path, std::strerror(stream.error));
        if (status != CAIRO_STATUS_SUCCESS) PdfFailed(path, cairo_status_to_string(status));
    }

    std::string path;
    PdfDocumentInfo info;
    std::optional<PdfCreationDate> date;
    tallyleaf::platform::AtomicFile file;
    StreamState stream{-1, nullptr, 0, {}, false};
    std::optional<PdfPages> pdf;  // from the first report on
};

PdfFileWriter::PdfFileWriter(const std::string& path, PdfDocumentInfo info)
    : state_(std::make_unique<State>(path, std::move(info))) {
    if (state_->file.error()) PdfFailed(path, state_->file.error().message());
}

PdfFileWriter::~PdfFileWriter() = default;

void PdfFileWriter::Add(Renderer& renderer, const std::vector<Page>& pages, const std::string& outline) {
    State& state = *state_;
    if (!state.pdf)
        state.pdf.emplace(&WriteToDescriptor, &state.stream, state.info, state.date,
                          renderer.PageWidthPoints(), renderer.PageHeightPoints());
    state.Check(state.pdf->Draw(renderer, pages, outline));
}

std::size_t PdfFileWriter::PageCount() const { return state_->pdf ? state_->pdf->Drawn() : 0; }

void PdfFileWriter::Commit(bool sync) {
    State& state = *state_;
    if (!state.pdf || state.pdf->Drawn() == 0) PdfFailed(state.path, "it has no pages");
    cairo_status_t status = state.pdf->Finish();
    if (status == CAIRO_STATUS_SUCCESS && !state.stream.Flush(true)) status = CAIRO_STATUS_WRITE_ERROR;
    state.Check(status);
    if (const std::error_code error = state.file.Commit({.sync = sync, .replace = true}))
        PdfFailed(state.path, error.message());
}

void WritePdfFile(const std::string& path, const PdfDocumentInfo& info, Renderer& renderer,
                  const std::vector<Page>& pages, bool sync) {
    PdfFileWriter writer(path, info);
    writer.Add(renderer, pages);
    writer.Commit(sync);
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
