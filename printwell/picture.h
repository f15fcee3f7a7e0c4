// Pictures of image fields: a file decoded with gdk-pixbuf (any format it
// reads, turned upright by its orientation tag) into a cairo image surface.
// An opaque picture also carries its lossless JPEG 2000 file, which the PDF
// surface embeds as it is. A file is decoded and coded once per process
// while it stays the same file (every report of a batch shows the same
// logo), and the result is kept in the engine's cache folder under the hash
// of the file's contents (engine_cache.h), so the next process that shows
// the picture reads it back instead of coding it again.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

namespace printwell {

// The picture in the file at `path`; null when it is missing or cannot be
// read as a picture.
std::shared_ptr<cairo_surface_t> LoadPicture(const std::string& path);

}  // namespace printwell
