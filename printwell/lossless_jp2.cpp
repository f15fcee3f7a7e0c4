#include "printwell/lossless_jp2.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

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

// The JP2 file of `image` coded reversibly with `resolutions` wavelet
// resolutions (1: none); empty when the encoder fails.
std::vector<unsigned char> Encode(opj_image_t& image, int resolutions) {
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;  // no rate target: every bit plane is kept
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    parameters.tcp_mct = 1;
    parameters.numresolution = resolutions;

    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_compress(OPJ_CODEC_JP2));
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
    // The encoder ends by seeking back to finish the code stream's box,
    // which writes out all it had buffered; a file that does not end with
    // the code stream's end marker is not used.
    const auto& bytes = sink.bytes;
    if (bytes.size() < 2 || bytes[bytes.size() - 2] != 0xFF || bytes.back() != 0xD9) return {};
    return std::move(sink.bytes);
}

}  // namespace

std::vector<unsigned char> EncodeOpaqueLosslessJp2(const unsigned char* argb, int width, int height,
                                                   int stride) {
    if (width <= 0 || height <= 0 || !Opaque(argb, width, height, stride)) return {};

    // Flat artwork, as logos often are, codes smaller without the wavelet
    // levels and photographs with them; the smaller file is kept.
    // The encoder may take over the image's samples, so each coding gets
    // an image of its own.
    auto image = Image(argb, width, height, stride);
    std::vector<unsigned char> flat = image ? Encode(*image, 1) : std::vector<unsigned char>{};
    image = Image(argb, width, height, stride);
    std::vector<unsigned char> levels =
        image ? Encode(*image, Resolutions(width, height)) : std::vector<unsigned char>{};
    if (flat.empty() || (!levels.empty() && levels.size() < flat.size())) return levels;
    return flat;
}

}  // namespace printwell
