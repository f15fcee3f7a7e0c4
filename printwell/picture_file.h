// Reading a picture file that may be anything: only a regular file is read
// (a FIFO, a device or a folder is refused without waiting or reading it),
// up to a size; its size in pixels comes from its header before its pixels
// are decoded, a picture of more than kMostPicturePixels is refused there,
// and the pixels are decoded at no more than the size the caller needs, so
// a small box never pays for a huge picture. A file that is not there is
// not a problem: the caller shows nothing, as for a missing logo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_stamp.h"

namespace printwell {

// 40 million pixels (a 7,300 x 5,500 photograph) take 160 MB decoded.
inline constexpr std::int64_t kMostPicturePixels = 40'000'000;
// Above what such a picture takes in a compressed format or as an
// uncompressed 24-bit bitmap (120 MB); the file is read into memory whole.
inline constexpr std::int64_t kLargestPictureFile = std::int64_t{128} << 20;

struct PixelSize {
    int width = 0;
    int height = 0;
};

struct PictureBytes {
    // The stamp of the file read; nullopt when nothing was read.
    std::optional<tallyleaf::platform::FileStamp> stamp;
    std::string contents;
    // Why a file that is there is not read ("it is a folder"); empty when
    // it was read, or when there is no file at the path.
    std::string problem;
};

// The contents of the regular file at `path`.
PictureBytes ReadPictureBytes(const std::string& path);

}  // namespace printwell
