// Renderer and WritePdfFile: cairo drawing of the page model, pictures
// through gdk-pixbuf, and the PDF surface written atomically.
#include "printwell/renderer.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "printwell/errors.h"
#include "printwell/lossless_jp2.h"
#include "printwell/thread_file_cache.h"

namespace printwell {
namespace {

double Pt(double mm) { return mm * kPointsPerMillimetre; }

void SetColor(cairo_t* cr, const Color& color) {
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
}

std::string ReplaceAll(std::string text, std::string_view from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A gdk-pixbuf image as a cairo image surface (premultiplied ARGB32).
CairoSurfacePtr SurfaceFromPixbuf(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS || channels < 3) return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* out = cairo_image_surface_get_data(surface.get());
    const int outStride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        const guchar* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * outStride);
        for (int x = 0; x < width; ++x, in += channels) {
            const unsigned a = alpha ? in[3] : 255u;
            auto premultiply = [a](unsigned c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (premultiply(in[0]) << 16) | (premultiply(in[1]) << 8) | premultiply(in[2]);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// An opaque picture also carries its lossless JPEG 2000 file, which the PDF
// surface embeds as it is instead of compressing the pixels again for every
// document that shows the picture.
void AttachLosslessJp2(cairo_surface_t* surface) {
    auto file = std::make_unique<std::vector<unsigned char>>(EncodeOpaqueLosslessJp2(
        cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
        cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface)));
    if (file->empty()) return;
    const unsigned char* bytes = file->data();
    const unsigned long length = file->size();
    auto release = [](void* data) { delete static_cast<std::vector<unsigned char>*>(data); };
    if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JP2, bytes, length, release, file.get()) ==
        CAIRO_STATUS_SUCCESS)
        file.release();  // now owned by the surface, freed through `release`
}

}  // namespace

Renderer::Renderer(const Definition& definition, DefinitionTextBoxes& boxes)
    : definition_(definition), boxes_(boxes) {}

cairo_surface_t* Renderer::Picture(const std::string& text) {
    auto found = pictures_.find(text);
    if (found != pictures_.end()) return found->second.get();
    // A relative path is taken from the definition's folder.
    std::filesystem::path path(text);
    if (path.is_relative()) path = std::filesystem::path(definition_.path).parent_path() / path;
    // Decoded once per thread while the file stays the same: every report of
    // a batch shows the same logo.
    std::shared_ptr<cairo_surface_t> decoded = ThreadFileCache<std::shared_ptr<cairo_surface_t>>::Get(
        path.string(), [&]() -> std::shared_ptr<cairo_surface_t> {
            GError* error = nullptr;
            GObjectPtr<GdkPixbuf> loaded(gdk_pixbuf_new_from_file(path.c_str(), &error));
            if (error) g_error_free(error);
            if (!loaded) return nullptr;
            GObjectPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
            CairoSurfacePtr surface = SurfaceFromPixbuf(upright ? upright.get() : loaded.get());
            if (!surface) return nullptr;
            AttachLosslessJp2(surface.get());
            return std::shared_ptr<cairo_surface_t>(surface.release(), &cairo_surface_destroy);
        });
    CairoSurfacePtr surface(decoded ? cairo_surface_reference(decoded.get()) : nullptr);
    return pictures_.emplace(text, std::move(surface)).first->second.get();
}

void Renderer::DrawImage(cairo_t* cr, const std::string& path, const FieldDefinition& field, double xPt,
                         double yPt) {
    if (path.empty()) return;
    cairo_surface_t* picture = Picture(path);
    if (!picture) return;  // missing or unreadable: the box stays empty
    const double width = cairo_image_surface_get_width(picture),
                 height = cairo_image_surface_get_height(picture);
    const double boxWidth = Pt(field.box.width), boxHeight = Pt(field.box.height);
    const double scale = std::min(boxWidth / width, boxHeight / height);
    const double drawnWidth = width * scale, drawnHeight = height * scale;
    double x = xPt;
    if (field.style.align == Align::Center) x += (boxWidth - drawnWidth) / 2;
    if (field.style.align == Align::Right) x += boxWidth - drawnWidth;
    const double y = yPt + (boxHeight - drawnHeight) / 2;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Renderer::DrawSection(cairo_t* cr, const PlacedSection& placed) {
    const SectionDefinition& section = definition_.sections[placed.section];
    const double left = definition_.page.marginLeft, top = placed.top;

    for (const BoxDefinition& box : section.boxes) {
        cairo_rectangle(cr, Pt(left + box.box.x), Pt(top + box.box.y), Pt(box.box.width), Pt(box.box.height));
        if (box.fill) {
            SetColor(cr, *box.fill);
            cairo_fill_preserve(cr);
        }
        if (box.thickness > 0) {
            SetColor(cr, box.color);
            cairo_set_line_width(cr, box.thickness);
            cairo_stroke(cr);
        }
        cairo_new_path(cr);
    }
    for (const LineDefinition& line : section.lines) {
        SetColor(cr, line.color);
        cairo_set_line_width(cr, line.thickness);
        cairo_move_to(cr, Pt(left + line.x1), Pt(top + line.y1));
        cairo_line_to(cr, Pt(left + line.x2), Pt(top + line.y2));
        cairo_stroke(cr);
    }
    for (std::size_t i = 0; i < section.labels.size(); ++i) {
        const LabelDefinition& label = section.labels[i];
        boxes_.Label(placed.section, i)
            .Draw(cr, label.text, Pt(left + label.box.x), Pt(top + label.box.y), label.box.height);
    }
    for (std::size_t i = 0; i < section.fields.size() && i < placed.texts.size(); ++i) {
        const FieldDefinition& field = section.fields[i];
        const double x = Pt(left + field.box.x), y = Pt(top + field.box.y);
        if (field.kind == FieldKind::Image) {
            DrawImage(cr, placed.texts[i], field, x, y);
        } else {
            // In a grown section a wrapping field may use the height it grew to.
            double height = field.box.height;
            if (section.grows && field.style.wrap) height = std::max(height, placed.height - field.box.y);
            boxes_.Field(placed.section, i).Draw(cr, placed.texts[i], x, y, height);
        }
    }
}

void Renderer::DrawPage(cairo_t* cr, const std::vector<Page>& pages, std::size_t index) {
    for (const PlacedSection& placed : pages[index].sections) DrawSection(cr, placed);
    if (definition_.footer) {
        std::string text = ReplaceAll(definition_.footer->text, "{page}", std::to_string(index + 1));
        text = ReplaceAll(std::move(text), "{pages}", std::to_string(pages.size()));
        boxes_.Footer()->Draw(cr, text, Pt(definition_.page.marginLeft), Pt(definition_.ContentBottom()),
                              definition_.footer->height);
    }
}

namespace {

// A file under a temporary name that is removed unless committed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) : name_(target + ".tmp-XXXXXX") {
        fd_ = ::mkstemp(name_.data());
        created_ = fd_ >= 0;
        if (created_) ::fchmod(fd_, 0644);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (created_ && !committed_) ::unlink(name_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Opened() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    const std::string& Name() const { return name_; }

    // Flushes to disk (when `sync`) and renames over `target`; errno tells
    // why on false.
    bool Commit(const std::string& target, bool sync) {
        if (sync && ::fsync(fd_) != 0) return false;
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return false;
        if (::rename(name_.c_str(), target.c_str()) != 0) return false;
        committed_ = true;
        return true;
    }

private:
    std::string name_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

// Cairo hands the PDF over in pieces of a few bytes; they are gathered and
// written in large blocks, since a system call per piece costs more than
// drawing a short report.
struct StreamState {
    static constexpr std::size_t kBlock = 64 * 1024;
    int fd;
    int error = 0;
    std::string pending;

    bool Flush() {
        const char* data = pending.data();
        std::size_t length = pending.size();
        while (length > 0) {
            ssize_t written = ::write(fd, data, length);
            if (written < 0) {
                if (errno == EINTR) continue;
                error = errno;
                return false;
            }
            data += written;
            length -= static_cast<std::size_t>(written);
        }
        pending.clear();
        return true;
    }
};

cairo_status_t WriteToDescriptor(void* closure, const unsigned char* data, unsigned int length) {
    auto* state = static_cast<StreamState*>(closure);
    state->pending.append(reinterpret_cast<const char*>(data), length);
    if (state->pending.size() >= StreamState::kBlock && !state->Flush()) return CAIRO_STATUS_WRITE_ERROR;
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
cairo_status_t RenderPdf(cairo_write_func_t write, void* closure, const std::string& title,
                         Renderer& renderer, const std::vector<Page>& pages) {
    CairoSurfacePtr surface(cairo_pdf_surface_create_for_stream(write, closure, renderer.PageWidthPoints(),
                                                                renderer.PageHeightPoints()));
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Printwell");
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

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void WritePdfFile(const std::string& path, const std::string& title, Renderer& renderer,
                  const std::vector<Page>& pages, bool sync) {
    TemporaryFile file(path);
    if (!file.Opened()) PdfFailed(path, std::strerror(errno));
    StreamState state{file.Descriptor(), 0, {}};
    cairo_status_t status = RenderPdf(&WriteToDescriptor, &state, title, renderer, pages);
    if (status == CAIRO_STATUS_SUCCESS && !state.Flush()) status = CAIRO_STATUS_WRITE_ERROR;
    // cairo does not always pass a failed write on to the surface's status
    // (a full disk during the last writes of finish), so our own record of
    // the write errors decides as well.
    if (state.error != 0) PdfFailed(path, std::strerror(state.error));
    if (status != CAIRO_STATUS_SUCCESS) PdfFailed(path, cairo_status_to_string(status));
    if (!file.Commit(path, sync)) PdfFailed(path, std::strerror(errno));
}

std::string RenderPdfDocument(const std::string& title, Renderer& renderer, const std::vector<Page>& pages) {
    std::string document;
    const cairo_status_t status = RenderPdf(&AppendToString, &document, title, renderer, pages);
    if (status != CAIRO_STATUS_SUCCESS)
        Raise(errors::kOutputFailed,
              fmt::format("Cannot make the PDF of the report: {}.", cairo_status_to_string(status)));
    return document;
}

}  // namespace printwell
