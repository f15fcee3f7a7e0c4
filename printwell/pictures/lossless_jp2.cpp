// EncodeOpaqueLosslessJp2 over openjpeg: a palette file for a picture of at
// most 256 colours, otherwise the three colour components.
#include "printwell/pictures/lossless_jp2.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace printwell {
namespace {

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};

// The encoder writes through a buffered stream and seeks back to finish the
// box lengths, so the sink keeps a position of its own.
struct MemorySink {
    std::vector<unsigned char> bytes;
    std::size_t position = 0;
};

OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T count, void* user) {
    auto& sink = *static_cast<MemorySink*>(user);
    if (sink.position + count > sink.bytes.size()) sink.bytes.resize(sink.position + count);
    std::memcpy(sink.bytes.data() + sink.position, buffer, count);
    sink.position += count;
    return count;
}

OPJ_OFF_T Skip(OPJ_OFF_T count, void* user) {
    auto& sink = *static_cast<MemorySink*>(user);
    const auto target = static_cast<OPJ_OFF_T>(sink.position) + count;
    if (target < 0) return -1;
    sink.position = static_cast<std::size_t>(target);
    if (sink.position > sink.bytes.size()) sink.bytes.resize(sink.position);
    return count;
}

OPJ_BOOL Seek(OPJ_OFF_T position, void* user) {
    auto& sink = *static_cast<MemorySink*>(user);
    if (position < 0) return OPJ_FALSE;
    sink.position = static_cast<std::size_t>(position);
    if (sink.position > sink.bytes.size()) sink.bytes.resize(sink.position);
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

bool Opaque(const unsigned char* argb, int width, int height, int stride) {
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(argb + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x)
            if ((row[x] >> 24) != 0xFFu) return false;
    }
    return true;
}

// The largest number of wavelet resolutions the image's smaller side allows
// (each level halves it), at most the encoder's usual six.
int Resolutions(int width, int height) {
    int levels = 1;
    for (int side = std::min(width, height); side > 1 && levels < 6; side /= 2) ++levels;
    return levels;
}

using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// The picture's red, green and blue samples as an 8-bit sRGB image.
ImagePtr Image(const unsigned char* argb, int width, int height, int stride) {
    opj_image_cmptparm_t components[3]{};
    for (auto& component : components) {
        component.dx = component.dy = 1;
        component.w = static_cast<OPJ_UINT32>(width);
        component.h = static_cast<OPJ_UINT32>(height);
        component.prec = 8;
        component.sgnd = 0;
    }
    ImagePtr image(opj_image_create(3, components, OPJ_CLRSPC_SRGB));
    if (!image) return nullptr;
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(argb + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x;
            image->comps[0].data[at] = static_cast<OPJ_INT32>((row[x] >> 16) & 0xFFu);
            image->comps[1].data[at] = static_cast<OPJ_INT32>((row[x] >> 8) & 0xFFu);
            image->comps[2].data[at] = static_cast<OPJ_INT32>(row[x] & 0xFFu);
        }
    }

    return image;
}

// `image` coded reversibly with `resolutions` wavelet resolutions (1:
// none), as a JP2 file or (OPJ_CODEC_J2K) a bare code stream; empty when
// the encoder fails.
std::vector<unsigned char> Encode(opj_image_t& image, int resolutions, OPJ_CODEC_FORMAT format) {
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;  // no rate target: every bit plane is kept
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    parameters.tcp_mct = image.numcomps == 3 ? 1 : 0;
    parameters.numresolution = resolutions;

    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_compress(format));
    if (!codec) return {};
    opj_set_error_handler(codec.get(), Quiet, nullptr);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_info_handler(codec.get(), Quiet, nullptr);
    if (!opj_setup_encoder(codec.get(), &parameters, &image)) return {};

    MemorySink sink;
    std::unique_ptr<opj_stream_t, StreamDeleter> stream(
        opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream) return {};
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), Write);
    opj_stream_set_skip_function(stream.get(), Skip);
    opj_stream_set_seek_function(stream.get(), Seek);
    if (!opj_start_compress(codec.get(), &image, stream.get()) || !opj_encode(codec.get(), stream.get()) ||
        !opj_end_compress(codec.get(), stream.get()))
        return {};
    // The encoder ends by writing out all it had buffered (for a JP2 file
    // by seeking back to finish the code stream's box); a result that does
    // not end with the code stream's end marker is not used.
    const auto& bytes = sink.bytes;
    if (bytes.size() < 2 || bytes[bytes.size() - 2] != 0xFF || bytes.back() != 0xD9) return {};
    return std::move(sink.bytes);
}

// A picture of at most 256 colours as the palette and each pixel's index
// into it (in the order the colours first appear); nullopt for more.
struct Indexed {
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    std::vector<OPJ_INT32> indices;      // row by row
};

std::optional<Indexed> IndexColours(const unsigned char* argb, int width, int height, int stride) {
    constexpr std::size_t kMostColours = 256;
    Indexed indexed;
    indexed.indices.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Flat artwork repeats the colour of the pixel before far more often
    // than not, so that one is tried before the search.
    std::uint32_t last = 0;
    OPJ_INT32 lastIndex = -1;
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(argb + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t colour = row[x] & 0xFFFFFFu;
            if (lastIndex < 0 || colour != last) {
                auto found = std::find(indexed.palette.begin(), indexed.palette.end(), colour);
                if (found == indexed.palette.end()) {
                    if (indexed.palette.size() == kMostColours) return std::nullopt;
                    found = indexed.palette.insert(indexed.palette.end(), colour);
                }
                last = colour;
                lastIndex = static_cast<OPJ_INT32>(found - indexed.palette.begin());
            }
            indexed.indices.push_back(lastIndex);
        }
    }
    return indexed;
}

// Bits an index into `colours` palette entries takes (at least one).
int IndexBits(std::size_t colours) {
    int bits = 1;
    while ((std::size_t{1} << bits) < colours) ++bits;
    return bits;
}

void PutU32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

void PutU16(std::vector<unsigned char>& out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

// Appends a box of `type` holding `contents`.
void PutBox(std::vector<unsigned char>& out, const char (&type)[5],
            const std::vector<unsigned char>& contents) {
    PutU32(out, static_cast<std::uint32_t>(8 + contents.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), contents.begin(), contents.end());
}

// The JP2 file of a palette picture: the code stream holds one component
// of indices, and the header's palette and component mapping boxes turn
// each index back into its red, green and blue (every JP2 reader applies
// them), so the picture decodes to the same pixels.
std::vector<unsigned char> PaletteJp2File(const Indexed& indexed, int width, int height,
                                          const std::vector<unsigned char>& codeStream) {
    const int bits = IndexBits(indexed.palette.size());
    std::vector<unsigned char> imageHeader;
    PutU32(imageHeader, static_cast<std::uint32_t>(height));
    PutU32(imageHeader, static_cast<std::uint32_t>(width));
    PutU16(imageHeader, 1);                                       // components in the code stream
    imageHeader.push_back(static_cast<unsigned char>(bits - 1));  // their depth, less one, unsigned
    imageHeader.push_back(7);                                     // wavelet coding
    imageHeader.push_back(0);                                     // colour space known
    imageHeader.push_back(0);                                     // no intellectual property box
    std::vector<unsigned char> colour{1, 0, 0};                   // an enumerated colour space
    PutU32(colour, 16);                                           // sRGB
    std::vector<unsigned char> palette;
    PutU16(palette, static_cast<std::uint32_t>(indexed.palette.size()));
    palette.push_back(3);                      // red, green, blue
    palette.insert(palette.end(), {7, 7, 7});  // 8 unsigned bits each
    for (const std::uint32_t entry : indexed.palette)
        palette.insert(palette.end(),
                       {static_cast<unsigned char>(entry >> 16), static_cast<unsigned char>(entry >> 8),
                        static_cast<unsigned char>(entry)});
    std::vector<unsigned char> mapping;
    for (unsigned char column = 0; column < 3; ++column) {
        PutU16(mapping, 0);    // component 0, the indices
        mapping.push_back(1);  // through the palette
        mapping.push_back(column);
    }
    std::vector<unsigned char> header;
    PutBox(header, "ihdr", imageHeader);
    PutBox(header, "colr", colour);
    PutBox(header, "pclr", palette);
    PutBox(header, "cmap", mapping);

    std::vector<unsigned char> file{0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    PutBox(file, "ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
    PutBox(file, "jp2h", header);
    PutBox(file, "jp2c", codeStream);
    return file;
}

// A picture of few colours, as flat artwork is: its indices code far
// smaller than its three colour components, without wavelet levels.
std::vector<unsigned char> EncodePalette(const Indexed& indexed, int width, int height) {
    opj_image_cmptparm_t component{};
    component.dx = component.dy = 1;
    component.w = static_cast<OPJ_UINT32>(width);
    component.h = static_cast<OPJ_UINT32>(height);
    component.prec = static_cast<OPJ_UINT32>(IndexBits(indexed.palette.size()));
    component.sgnd = 0;
    ImagePtr image(opj_image_create(1, &component, OPJ_CLRSPC_GRAY));
    if (!image) return {};
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    std::copy(indexed.indices.begin(), indexed.indices.end(), image->comps[0].data);
    const std::vector<unsigned char> codeStream = Encode(*image, 1, OPJ_CODEC_J2K);
    if (codeStream.empty()) return {};
    return PaletteJp2File(indexed, width, height, codeStream);
}

}  // namespace

std::vector<unsigned char> EncodeOpaqueLosslessJp2(const unsigned char* argb, int width, int height,
                                                   int stride) {
    if (width <= 0 || height <= 0 || !Opaque(argb, width, height, stride)) return {};
    if (const std::optional<Indexed> indexed = IndexColours(argb, width, height, stride)) {
        std::vector<unsigned char> file = EncodePalette(*indexed, width, height);
        if (!file.empty()) return file;
    }

    // Flat artwork, as logos often are, codes smaller without the wavelet
    // levels and photographs with them; the smaller file is kept.
    // The encoder may take over the image's samples, so each coding gets
    // an image of its own.
    auto image = Image(argb, width, height, stride);
    std::vector<unsigned char> flat = image ? Encode(*image, 1, OPJ_CODEC_JP2) : std::vector<unsigned char>{};
    image = Image(argb, width, height, stride);
    std::vector<unsigned char> levels =
        image ? Encode(*image, Resolutions(width, height), OPJ_CODEC_JP2) : std::vector<unsigned char>{};
    if (flat.empty() || (!levels.empty() && levels.size() < flat.size())) return levels;
    return flat;
}

}  // namespace printwell
