// DecodePicture: a gdk-pixbuf loader that is stopped, or given the decoding
// size, when it has read the size from the header. DecodeAndCode: its
// pixels premultiplied, and the lossless JPEG 2000 file of an opaque one.
// The library's table for the engine.
#include "printwell/pictures/picture_decoding.h"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

#include "printwell/output_libraries.h"
#include "printwell/pictures/lossless_jp2.h"

namespace printwell {
namespace {

// The scale that fits a picture of `width` x `height` into `most` pixels
// (1 when there is no bound).
double FittingScale(int width, int height, PixelSize most) {
    if (most.width <= 0 || most.height <= 0) return 1;
    return std::min(static_cast<double>(most.width) / width, static_cast<double>(most.height) / height);
}

// The picture's size at `scale`, never larger than the picture itself.
PixelSize Scaled(int width, int height, double scale) {
    if (scale >= 1) return {width, height};
    return {std::max(1, static_cast<int>(std::lround(width * scale))),
            std::max(1, static_cast<int>(std::lround(height * scale)))};
}

// The size to decode a picture stored `width` x `height` at for a box of
// `most` pixels: enough whichever way its orientation tag turns it, since
// the tag is known only once the pixels are decoded.
PixelSize DecodingSize(int width, int height, PixelSize most) {
    return Scaled(width, height,
                  std::max(FittingScale(width, height, most), FittingScale(height, width, most)));
}

bool TooManyPixels(int width, int height) {
    return width <= 0 || height <= 0 || std::int64_t{width} * height > kMostPicturePixels;
}

std::string TooLarge(int width, int height) {
    if (width <= 0 || height <= 0) return fmt::format("its header gives it {} x {} pixels", width, height);
    return fmt::format("it is {} x {} pixels, more than the {} million pixels a picture may have", width,
                       height, kMostPicturePixels / 1'000'000);
}

struct LoaderState {
    PixelSize most;
    int width = 0, height = 0;  // what the header said
    bool tooLarge = false;
};

// "size-prepared": the header has been read and no pixel is decoded yet. A
// size of 0 x 0 tells the loader's module to stop there. The signal may
// come more than once (the PNM module sends it for every piece it reads).
void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* state = static_cast<LoaderState*>(data);
    state->width = width;
    state->height = height;
    if (TooManyPixels(width, height)) {
        state->tooLarge = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    const PixelSize size = DecodingSize(width, height, state->most);
    if (size.width != width || size.height != height)
        gdk_pixbuf_loader_set_size(loader, size.width, size.height);
}

// The reason of a failed decoding; a failure for want of memory is thrown
// instead (see the header).
std::string NotAPicture(GError* error) {
    const bool memory =
        error && error->domain == GDK_PIXBUF_ERROR && error->code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    std::string reason = error ? error->message : "gdk-pixbuf made nothing of it";
    if (error) g_error_free(error);
    if (memory) throw std::bad_alloc();
    return "it is not a picture that can be read (" + reason + ")";
}

// A gdk-pixbuf image as premultiplied ARGB32 pixels.
std::optional<CodedPicture> PixelsOf(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (channels < 3 || width <= 0 || height <= 0) return std::nullopt;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    CodedPicture picture{
        width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height), {}};
    for (int y = 0; y < height; ++y) {
        const guchar* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint32_t* row = picture.argb.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x, in += channels) {
            const unsigned a = alpha ? in[3] : 255u;
            auto premultiply = [a](unsigned c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (premultiply(in[0]) << 16) | (premultiply(in[1]) << 8) | premultiply(in[2]);
        }
    }
    return picture;
}

}  // namespace

DecodedPicture DecodePicture(std::string_view contents, PixelSize most) {
    DecodedPicture result;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    LoaderState state{most};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &state);
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(contents.data()), contents.size(), &error);
    // Closed however the writing ended, as the loader requires; after a
    // failed write its own complaint about the cut stream is not the reason.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
    if (state.tooLarge) {
        if (error) g_error_free(error);
        result.problem = TooLarge(state.width, state.height);
        return result;
    }
    GdkPixbuf* loaded = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!loaded) {
        result.problem = NotAPicture(error);
        return result;
    }
    if (error) g_error_free(error);

    GObjectPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(loaded));
    if (!upright) throw std::bad_alloc();
    const int width = gdk_pixbuf_get_width(upright.get()), height = gdk_pixbuf_get_height(upright.get());
    // A module that decoded before it told the size is held to the same
    // bound afterwards.
    if (TooManyPixels(width, height)) {
        result.problem = TooLarge(width, height);
        return result;
    }
    // Upright now, it is brought down to what the box needs, in case it was
    // decoded larger for the other way round (or not for the box at all).
    const PixelSize size = Scaled(width, height, FittingScale(width, height, most));
    if (size.width < width || size.height < height) {
        upright.reset(gdk_pixbuf_scale_simple(upright.get(), size.width, size.height, GDK_INTERP_BILINEAR));
        if (!upright) throw std::bad_alloc();
    }
    result.pixbuf = std::move(upright);
    return result;
}

std::optional<CodedPicture> DecodeAndCode(std::string_view contents, PixelSize most, std::string& problem) {
    std::optional<CodedPicture> picture;
    {
        DecodedPicture decoded = DecodePicture(contents, most);
        problem = decoded.problem;
        if (!decoded.pixbuf) return std::nullopt;
        picture = PixelsOf(decoded.pixbuf.get());
        if (!picture) problem = "its pixels have fewer than three colour channels";
    }  // the decoded pixbuf is freed before the coding needs its memory
    // An opaque picture also carries its lossless JPEG 2000 file, which the
    // PDF surface embeds as it is instead of compressing the pixels again
    // for every document that shows the picture.
    if (picture)
        picture->jp2 = EncodeOpaqueLosslessJp2(reinterpret_cast<const unsigned char*>(picture->argb.data()),
                                               picture->width, picture->height, picture->width * 4);
    return picture;
}

}  // namespace printwell

extern "C" __attribute__((visibility("default"))) const printwell::PictureFunctions*
PrintwellPictureFunctions() {
    static const printwell::PictureFunctions functions{&printwell::DecodeAndCode};
    return &functions;
}
