// ReadPictureBytes: the file's type looked at before it is opened and again
// on the descriptor, opened without blocking. DecodePicture: a gdk-pixbuf
// loader that is stopped, or given the decoding size, when it has read the
// size from the header.
#include "printwell/picture_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

namespace printwell {
namespace {

// Closes a file descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Why the file at hand is not one to read, from its type and size; empty
// for a regular file of an acceptable size.
std::string Refused(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file (a device, FIFO or socket)";
    if (info.st_size > kLargestPictureFile)
        return fmt::format("it holds {} bytes, more than the {} MiB a picture file may hold", info.st_size,
                           kLargestPictureFile >> 20);
    return {};
}

std::string Failed(const char* what) {
    return fmt::format("it cannot be {} ({})", what, std::strerror(errno));
}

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

}  // namespace

PictureBytes ReadPictureBytes(const std::string& path) {
    PictureBytes result;
    // The type is looked at before opening, so no device is ever opened,
    // and again on the descriptor, since the path may change in between;
    // without blocking, so a FIFO put there meanwhile opens at once.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) result.problem = Failed("looked at");
        return result;
    }
    if (result.problem = Refused(info); !result.problem.empty()) return result;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno != ENOENT) result.problem = Failed("opened");
        return result;
    }
    if (::fstat(file.get(), &info) != 0) {
        result.problem = Failed("looked at");
        return result;
    }
    if (result.problem = Refused(info); !result.problem.empty()) return result;
    // One byte more than the file's size tells whether it grew meanwhile.
    result.contents.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t done = 0;
    while (done < result.contents.size()) {
        const ssize_t got = ::read(file.get(), result.contents.data() + done, result.contents.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result.problem = Failed("read");
            return result;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    if (done != static_cast<std::size_t>(info.st_size)) {
        result.problem = "it changed while it was read; try again once it is written";
        return result;
    }
    result.contents.resize(done);
    result.stamp = tallyleaf::platform::FileStamp::Of(file.get());
    if (!result.stamp) result.problem = Failed("looked at");
    return result;
}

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

}  // namespace printwell
