// LoadPicture: gdk-pixbuf to a premultiplied ARGB32 surface, the JPEG 2000
// file attached, through the thread's file cache.
#include "printwell/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "printwell/gobject_ptr.h"
#include "printwell/lossless_jp2.h"
#include "printwell/thread_file_cache.h"

namespace printwell {
namespace {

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

std::shared_ptr<cairo_surface_t> LoadPicture(const std::string& path) {
    return ThreadFileCache<std::shared_ptr<cairo_surface_t>>::Get(
        path, [&]() -> std::shared_ptr<cairo_surface_t> {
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
}

}  // namespace printwell
