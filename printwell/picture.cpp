// LoadPicture: the picture file read once (picture_file.h), its coded form
// found in the process, then in the cache folder by the hash of the file's
// contents and the size asked for, and only when both miss decoded and coded
// by the picture library (pictures/picture_decoding.h).
// PictureSurface: a cairo surface over those pixels for one renderer.
#include "printwell/picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/file_stamp.h"
#include "printwell/engine_cache.h"
#include "printwell/errors.h"
#include "printwell/output_libraries.h"

namespace printwell {
namespace {

using tallyleaf::platform::FileStamp;

// Says once per process why a picture is not shown, so a batch that shows
// the same logo on every statement says it once.
// A problem of the file comes with what the file should be; one of the
// engine's own installation (`aboutTheFile` false) says what to do itself.
void ReportUnshownPicture(const std::string& path, const std::string& problem, bool aboutTheFile) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> said;
    std::lock_guard lock(mutex);
    if (!said.emplace(path, problem).second) return;
    if (aboutTheFile)
        std::fprintf(stderr,
                     "%s: the picture %s is not shown (its box stays empty): %s. Give the image field a "
                     "picture file that gdk-pixbuf can read, of at most %lld million pixels.\n",
                     kErrorSource, path.c_str(), problem.c_str(),
                     static_cast<long long>(kMostPicturePixels / 1'000'000));
    else
        std::fprintf(stderr, "%s: the picture %s is not shown (its box stays empty): %s.\n", kErrorSource,
                     path.c_str(), problem.c_str());
    std::fflush(stderr);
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

// The coding of a picture decoded for at most `most` pixels.
std::string CodingFor(PixelSize most) {
    return fmt::format("{}, at most {} x {}", kCoding, most.width, most.height);
}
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

// The coded picture of `contents` for at most `most` pixels: from the cache
// folder when it holds it, otherwise decoded, coded and put there.
std::shared_ptr<const CodedPicture> Code(std::string_view contents, PixelSize most, std::string& problem,
                                         bool& aboutTheFile) {
    const std::optional<std::string> folder = EngineCacheFolder("pictures");
    const std::string name = ContentKey(CodingFor(most), contents) + ".picture";
    if (folder) {
        if (const std::optional<std::string> file = ReadCacheFile(*folder, name))
            if (std::optional<CodedPicture> cached = FromCacheFile(*file))
                return std::make_shared<const CodedPicture>(std::move(*cached));
    }
    // Only now the libraries that decode and code pictures are needed.
    std::string why;
    const PictureFunctions* library = PictureLibrary(why);
    if (!library) {
        problem = why;
        aboutTheFile = false;
        return nullptr;
    }
    std::optional<CodedPicture> picture = library->decodeAndCode(contents, most, problem);
    if (!picture) return nullptr;
    if (folder && picture->argb.size() * 4 <= kLargestCachedPixels)
        WriteCacheFile(*folder, name, CacheFileOf(*picture), kMostCachedPictures);
    return std::make_shared<const CodedPicture>(std::move(*picture));
}

// The coded picture of the file at `path` for at most `most` pixels, made
// once per process while the file stays the same: every thread of a batch
// shows the same logo. Null for a file that is missing or cannot be shown.
std::shared_ptr<const CodedPicture> CodedPictureOf(const std::string& path, PixelSize most) {
    struct Entry {
        FileStamp stamp;
        std::shared_ptr<const CodedPicture> picture;
    };
    static std::mutex mutex;
    static std::map<std::tuple<std::string, int, int>, Entry> entries;
    constexpr std::size_t kMostEntries = 16;
    const auto key = std::make_tuple(path, most.width, most.height);
    // Held while coding, so a picture is coded once however many threads
    // ask for it at the same moment.
    std::lock_guard lock(mutex);
    if (const std::optional<FileStamp> stamp = FileStamp::Of(path))
        if (auto found = entries.find(key); found != entries.end() && found->second.stamp == *stamp)
            return found->second.picture;
    const PictureBytes file = ReadPictureBytes(path);
    std::string problem = file.problem;
    bool aboutTheFile = true;
    std::shared_ptr<const CodedPicture> picture;
    if (file.stamp) {
        picture = Code(file.contents, most, problem, aboutTheFile);
        if (entries.size() >= kMostEntries) entries.clear();
        entries.insert_or_assign(key, Entry{*file.stamp, picture});
    }
    if (!problem.empty()) ReportUnshownPicture(path, problem, aboutTheFile);
    return picture;
}

// Holds a picture for as long as a surface, or the file attached to it,
// uses its memory.
using PictureHold = std::shared_ptr<const CodedPicture>;
void ReleaseHold(void* hold) { delete static_cast<PictureHold*>(hold); }
const cairo_user_data_key_t kPixelsKey{};

}  // namespace

PixelSize PicturePixelsFor(double widthPt, double heightPt) {
    auto pixels = [](double points) {
        const double dots = std::ceil(points / 72 * kPictureDotsPerInch);
        return dots >= 1 << 30 ? 1 << 30 : std::max(1, static_cast<int>(dots));
    };
    return {pixels(widthPt), pixels(heightPt)};
}

std::shared_ptr<const CodedPicture> LoadPicture(const std::string& path, PixelSize most) {
    return CodedPictureOf(path, most);
}

CairoSurfacePtr PictureSurface(const std::shared_ptr<const CodedPicture>& picture) {
    // cairo only reads the pixels of a surface it draws from.
    auto* pixels = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(picture->argb.data()));
    CairoSurfacePtr surface(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, picture->width,
                                                                picture->height, picture->width * 4));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) throw std::bad_alloc();
    auto hold = std::make_unique<PictureHold>(picture);
    if (cairo_surface_set_user_data(surface.get(), &kPixelsKey, hold.get(), &ReleaseHold) !=
        CAIRO_STATUS_SUCCESS)
        throw std::bad_alloc();
    hold.release();  // the surface's now, released when it is destroyed
    if (!picture->jp2.empty()) {
        auto fileHold = std::make_unique<PictureHold>(picture);
        if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JP2, picture->jp2.data(),
                                        picture->jp2.size(), &ReleaseHold,
                                        fileHold.get()) != CAIRO_STATUS_SUCCESS)
            throw std::bad_alloc();
        fileHold.release();
    }
    return surface;
}

}  // namespace printwell
