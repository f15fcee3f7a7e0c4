// LoadPicture: the picture file read once, its coded form found in the
// process, then in the cache folder by the hash of the file's contents, and
// only when both miss decoded with gdk-pixbuf (into premultiplied ARGB32)
// and coded as lossless JPEG 2000; each thread then makes its own cairo
// surface of it, through the thread's file cache.
#include "printwell/picture.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_stamp.h"
#include "printwell/engine_cache.h"
#include "printwell/gobject_ptr.h"
#include "printwell/lossless_jp2.h"
#include "printwell/thread_file_cache.h"

namespace printwell {
namespace {

using tallyleaf::platform::FileStamp;

// What a picture file is coded into, the same in every thread: its pixels
// (premultiplied ARGB32, rows without padding) and, when it is opaque, its
// lossless JPEG 2000 file.
struct CodedPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    std::vector<unsigned char> jp2;
};

// The file's contents and their stamp, read through one descriptor so the
// two agree; nullopt for anything but a readable regular file.
struct PictureFile {
    FileStamp stamp;
    std::string contents;
};

std::optional<PictureFile> ReadPictureFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    PictureFile file;
    std::optional<FileStamp> stamp = FileStamp::Of(fd);
    bool ok = stamp.has_value();
    if (ok) {
        file.stamp = *stamp;
        file.contents.resize(static_cast<std::size_t>(stamp->size));
        std::size_t done = 0;
        while (ok && done < file.contents.size()) {
            const ssize_t got = ::read(fd, file.contents.data() + done, file.contents.size() - done);
            if (got < 0 && errno == EINTR) continue;
            ok = got > 0;
            if (ok) done += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return file;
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

// The picture decoded from the file's bytes (any format gdk-pixbuf reads,
// turned upright by its orientation tag) and coded.
std::optional<CodedPicture> Decode(std::string_view contents) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(contents.data()),
                                      contents.size(), &error);
    if (error) g_clear_error(&error);
    // Closed even after a failed write, as the loader requires.
    ok = gdk_pixbuf_loader_close(loader.get(), ok ? &error : nullptr) && ok;
    if (error) g_clear_error(&error);
    GdkPixbuf* loaded = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;  // the loader's own
    if (!loaded) return std::nullopt;
    GObjectPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(loaded));
    std::optional<CodedPicture> picture = PixelsOf(upright ? upright.get() : loaded);
    // An opaque picture also carries its lossless JPEG 2000 file, which the
    // PDF surface embeds as it is instead of compressing the pixels again
    // for every document that shows the picture.
    if (picture)
        picture->jp2 = EncodeOpaqueLosslessJp2(reinterpret_cast<const unsigned char*>(picture->argb.data()),
                                               picture->width, picture->height, picture->width * 4);
    return picture;
}

// The cache file of a coded picture: a header, the pixels, the JPEG 2000
// file. The header's byte-order mark and sizes must agree with what
// follows, or the file is not used.
struct CacheHeader {
    char magic[8];
    std::uint32_t byteOrder;
    std::uint32_t width, height;
    std::uint32_t jp2Size;
};
constexpr char kCacheMagic[8] = {'P', 'W', 'P', 'I', 'C', 'T', '1', '\n'};
constexpr std::uint32_t kByteOrder = 0x01020304u;
// How the picture is coded: a change of the coder must change this, so
// files of the old one are never taken.
constexpr std::string_view kCoding = "picture: premultiplied ARGB32, palette or RGB lossless JP2, 1";
// Pictures larger than this (in pixel bytes) are not kept in files.
constexpr std::size_t kLargestCachedPixels = 16u << 20;
constexpr std::size_t kMostCachedPictures = 32;

std::string CacheFileOf(const CodedPicture& picture) {
    CacheHeader header{};
    std::memcpy(header.magic, kCacheMagic, sizeof header.magic);
    header.byteOrder = kByteOrder;
    header.width = static_cast<std::uint32_t>(picture.width);
    header.height = static_cast<std::uint32_t>(picture.height);
    header.jp2Size = static_cast<std::uint32_t>(picture.jp2.size());
    std::string file(reinterpret_cast<const char*>(&header), sizeof header);
    file.append(reinterpret_cast<const char*>(picture.argb.data()),
                picture.argb.size() * sizeof(std::uint32_t));
    file.append(reinterpret_cast<const char*>(picture.jp2.data()), picture.jp2.size());
    return file;
}

std::optional<CodedPicture> FromCacheFile(const std::string& file) {
    CacheHeader header{};
    if (file.size() < sizeof header) return std::nullopt;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.magic, kCacheMagic, sizeof header.magic) != 0 || header.byteOrder != kByteOrder ||
        header.width == 0 || header.height == 0)
        return std::nullopt;
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    if (pixels * 4 > kLargestCachedPixels || file.size() != sizeof header + pixels * 4 + header.jp2Size)
        return std::nullopt;
    CodedPicture picture{static_cast<int>(header.width),
                         static_cast<int>(header.height),
                         std::vector<std::uint32_t>(static_cast<std::size_t>(pixels)),
                         {}};
    std::memcpy(picture.argb.data(), file.data() + sizeof header, pixels * 4);
    const auto* jp2 = reinterpret_cast<const unsigned char*>(file.data() + sizeof header + pixels * 4);
    picture.jp2.assign(jp2, jp2 + header.jp2Size);
    return picture;
}

// The coded picture of `contents`: from the cache folder when it holds it,
// otherwise decoded, coded and put there.
std::shared_ptr<const CodedPicture> Code(std::string_view contents) {
    const std::optional<std::string> folder = EngineCacheFolder("pictures");
    const std::string name = ContentKey(kCoding, contents) + ".picture";
    if (folder) {
        if (const std::optional<std::string> file = ReadCacheFile(*folder, name))
            if (std::optional<CodedPicture> cached = FromCacheFile(*file))
                return std::make_shared<const CodedPicture>(std::move(*cached));
    }
    std::optional<CodedPicture> picture = Decode(contents);
    if (!picture) return nullptr;
    if (folder && picture->argb.size() * 4 <= kLargestCachedPixels)
        WriteCacheFile(*folder, name, CacheFileOf(*picture), kMostCachedPictures);
    return std::make_shared<const CodedPicture>(std::move(*picture));
}

// The coded picture of the file at `path`, made once per process while the
// file stays the same: every thread of a batch shows the same logo. Null
// for a file that is missing or is no picture.
std::shared_ptr<const CodedPicture> CodedPictureOf(const std::string& path) {
    struct Entry {
        FileStamp stamp;
        std::shared_ptr<const CodedPicture> picture;
    };
    static std::mutex mutex;
    static std::map<std::string, Entry> entries;
    constexpr std::size_t kMostEntries = 16;
    // Held while coding, so a picture is coded once however many threads
    // ask for it at the same moment.
    std::lock_guard lock(mutex);
    const std::optional<FileStamp> stamp = FileStamp::Of(path);
    if (!stamp) return nullptr;
    if (auto found = entries.find(path); found != entries.end() && found->second.stamp == *stamp)
        return found->second.picture;
    const std::optional<PictureFile> file = ReadPictureFile(path);
    if (!file) return nullptr;
    std::shared_ptr<const CodedPicture> picture = Code(file->contents);
    if (entries.size() >= kMostEntries) entries.clear();
    entries.insert_or_assign(path, Entry{file->stamp, picture});
    return picture;
}

// The calling thread's cairo surface of a coded picture, with the JPEG 2000
// file attached; the file's bytes stay shared with the coded picture.
std::shared_ptr<cairo_surface_t> SurfaceOf(const std::shared_ptr<const CodedPicture>& picture) {
    CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture->width, picture->height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* out = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const std::size_t rowBytes = static_cast<std::size_t>(picture->width) * 4;
    for (int y = 0; y < picture->height; ++y)
        std::memcpy(out + static_cast<std::ptrdiff_t>(y) * stride,
                    picture->argb.data() + static_cast<std::size_t>(y) * picture->width, rowBytes);
    cairo_surface_mark_dirty(surface.get());
    if (!picture->jp2.empty()) {
        auto owner = std::make_unique<std::shared_ptr<const CodedPicture>>(picture);
        auto release = [](void* data) { delete static_cast<std::shared_ptr<const CodedPicture>*>(data); };
        if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JP2, picture->jp2.data(),
                                        picture->jp2.size(), release, owner.get()) == CAIRO_STATUS_SUCCESS)
            owner.release();  // now the surface's, freed through `release`
    }
    return std::shared_ptr<cairo_surface_t>(surface.release(), &cairo_surface_destroy);
}

}  // namespace

std::shared_ptr<cairo_surface_t> LoadPicture(const std::string& path) {
    return ThreadFileCache<std::shared_ptr<cairo_surface_t>>::Get(
        path, [&]() -> std::shared_ptr<cairo_surface_t> {
            const std::shared_ptr<const CodedPicture> picture = CodedPictureOf(path);
            return picture ? SurfaceOf(picture) : nullptr;
        });
}

}  // namespace printwell
