// Pictures of image fields: a file decoded with gdk-pixbuf (any format it
// reads, turned upright by its orientation tag) at no more than the
// resolution its box needs, into premultiplied ARGB32 pixels. An opaque
// picture also carries its lossless JPEG 2000 file, which the PDF surface
// embeds as it is. A file is decoded and coded once per process for each
// size asked for while it stays the same file (every report of a batch
// shows the same logo), and the result is kept in the engine's cache folder
// under the hash of the file's contents and that size (engine_cache.h), so
// the next process that shows the picture reads it back instead of coding
// it again. What is kept is plain memory, shared by every thread; each
// renderer draws it through a cairo surface of its own, so no cairo object
// outlives the report that drew with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "printwell/gobject_ptr.h"
#include "printwell/picture_file.h"

namespace printwell {

// A decoded picture: premultiplied ARGB32 pixels in rows without padding,
// and, when it is opaque, its lossless JPEG 2000 file (else empty).
struct CodedPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    std::vector<unsigned char> jp2;
};

// Pictures are decoded for 600 dots per inch, a laser printer's full
// resolution: finer detail is not seen on paper.
inline constexpr double kPictureDotsPerInch = 600;

// The pixels a box of `widthPt` x `heightPt` points holds at that resolution.
PixelSize PicturePixelsFor(double widthPt, double heightPt);

// The picture in the file at `path` decoded for at most `most` pixels; null
// when there is no file there or it cannot be shown (a folder, a FIFO, no
// picture, too many pixels: said once per process on standard error).
// Throws std::bad_alloc when a picture within the limits finds no memory.
std::shared_ptr<const CodedPicture> LoadPicture(const std::string& path, PixelSize most);

// A cairo surface over the picture's pixels, with its JPEG 2000 file
// attached; the surface keeps the picture alive and is the caller's alone.
CairoSurfacePtr PictureSurface(const std::shared_ptr<const CodedPicture>& picture);

}  // namespace printwell
