// A lossless JPEG 2000 (JP2 file) copy of an opaque picture. A PDF can carry
// such a file as it is, so a picture that every report of a batch shows is
// compressed once per thread instead of once per document, and it still
// decodes to exactly the same pixels.
#pragma once

#include <cstddef>
#include <vector>

namespace printwell {

// The JP2 file of an image given as cairo ARGB32 rows (`stride` bytes apart),
// coded reversibly: a picture of at most 256 colours as a palette and one
// component of indices into it (flat artwork, a few hundred bytes where its
// colour components take many kilobytes), any other as its colour
// components (5/3 wavelet, reversible colour transform). Empty when the
// picture has any transparency, which the file would not keep, or when the
// encoder fails; the caller then leaves the picture as it is.
std::vector<unsigned char> EncodeOpaqueLosslessJp2(const unsigned char* argb, int width, int height,
                                                   int stride);

}  // namespace printwell
