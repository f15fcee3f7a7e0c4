// Decoding a picture file and coding it for PDF files: gdk-pixbuf (with the
// image libraries its loaders use) and openjpeg. They live in a library of
// the engine's own, libprintwell-pictures.so, which the engine loads only
// when a picture is not already in its cache folder (picture.h): most
// reports show the logo their cache holds, and loading these libraries was
// a share of every such process's start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "printwell/gobject_ptr.h"
#include "printwell/picture.h"
#include "printwell/picture_file.h"

// gdk-pixbuf's type, named without its headers, which not every user of
// this header has.
typedef struct _GdkPixbuf GdkPixbuf;

namespace printwell {

struct DecodedPicture {
    // Turned upright by its orientation tag, no larger than asked for;
    // null when `problem` says why not.
    GObjectPtr<GdkPixbuf> pixbuf;
    std::string problem;
};

// The picture in `contents`, decoded at no more than `most` pixels across
// and down (its proportions kept; a smaller picture keeps its own size; a
// zero side means no bound). Throws std::bad_alloc when the memory for a
// picture within the limits cannot be had.
DecodedPicture DecodePicture(std::string_view contents, PixelSize most);

// The picture decoded from the file's bytes (any format gdk-pixbuf reads,
// turned upright by its orientation tag) for at most `most` pixels, as
// premultiplied ARGB32, and coded (picture.h); nullopt with the reason in
// `problem` when it cannot be shown. Throws std::bad_alloc as DecodePicture.
std::optional<CodedPicture> DecodeAndCode(std::string_view contents, PixelSize most, std::string& problem);

}  // namespace printwell
