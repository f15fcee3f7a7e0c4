// The JPEG 2000 copy of an opaque picture, decoded back with openjpeg: the
// same pixels, for flat artwork, noise, palettes from one colour to 256 and
// sizes down to one pixel, and no copy at all for a picture with any
// transparency.
#include "printwell/pictures/lossless_jp2.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace printwell {
namespace {

// Builds small ARGB pictures in memory, gives them to EncodeOpaqueLosslessJp2 and judges the bytes
// that come back. Decode turns the file into pixels again through an openjpeg stream whose Read,
// Skip and Seek callbacks share one Source, so the position one leaves is where the next begins.
// HasPalette decodes nothing and searches the bytes for box names instead. Decode leaves its width
// and height arguments alone when it fails, so callers set them to zero first.
struct Picture {
    int width, height;
    std::vector<std::uint32_t> argb;  // rows without padding
    int Stride() const { return width * 4; }
    const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(argb.data()); }
};

// The left width / 2 columns are blue and the rest white: 300 gives 150 of each, while an odd
// width gives white the extra column.
Picture Flat(int width, int height) {
    Picture p{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.argb[static_cast<std::size_t>(y) * width + x] = x < width / 2 ? 0xFF2060C0u : 0xFFFFFFFFu;
    return p;
}

// Exactly `colours` different colours, each in a run of its own.
Picture Colours(int width, int height, int colours) {
    Picture p{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    // The quotient climbs from 0 to colours - 1 in steps of at most one, as long as there are at
    // least as many pixels as colours. Multiplying by 0x0101 puts the index in green and blue;
    // index 256 gives 0x10100, which carries into red and still differs from the 256 before it.
    for (std::size_t i = 0; i < p.argb.size(); ++i)
        p.argb[i] = 0xFF000000u | static_cast<std::uint32_t>((i * colours / p.argb.size()) * 0x0101u);
    return p;
}

Picture Noise(int width, int height) {
    Picture p{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto& pixel : p.argb) pixel = 0xFF000000u | (random() & 0xFFFFFFu);
    return p;
}

struct Source {
    const std::vector<unsigned char>* bytes;
    std::size_t position = 0;
};

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T count, void* user) {
    auto& source = *static_cast<Source*>(user);
    const std::size_t left = source.bytes->size() - source.position;
    // openjpeg takes -1, not 0, as the end of the data.
    if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t taken = std::min<std::size_t>(count, left);
    std::memcpy(buffer, source.bytes->data() + source.position, taken);
    source.position += taken;
    return taken;
}

OPJ_OFF_T Skip(OPJ_OFF_T count, void* user) {
    auto& source = *static_cast<Source*>(user);
    // Stopping at the end keeps the subtraction in Read from wrapping below zero.
    source.position = std::min(source.bytes->size(), source.position + static_cast<std::size_t>(count));
    return count;
}

OPJ_BOOL Seek(OPJ_OFF_T position, void* user) {
    auto& source = *static_cast<Source*>(user);
    // The end itself is a valid position, and the next Read reports the end of data there. A
    // negative position becomes a huge unsigned number and is refused here.
    if (static_cast<std::size_t>(position) > source.bytes->size()) return OPJ_FALSE;
    source.position = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

// The JP2 file decoded to ARGB pixels; empty when it does not decode.
std::vector<std::uint32_t> Decode(const std::vector<unsigned char>& file, int& width, int& height) {
    // Declared before the stream, so it outlives the stream that keeps a pointer to it.
    Source source{&file};
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
        opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE), &opj_stream_destroy);
    // No free function is given, because the source lives on the stack.
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    // openjpeg works out from this length how many bytes are left, since the callbacks cannot tell
    // it.
    opj_stream_set_user_data_length(stream.get(), file.size());
    opj_stream_set_read_function(stream.get(), Read);
    opj_stream_set_skip_function(stream.get(), Skip);
    opj_stream_set_seek_function(stream.get(), Seek);
    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_decompress(OPJ_CODEC_JP2),
                                                               &opj_destroy_codec);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* raw = nullptr;
    if (!opj_setup_decoder(codec.get(), &parameters) || !opj_read_header(stream.get(), codec.get(), &raw))
        return {};
    // Reading the header allocates the image; owning it from here frees it on both returns below.
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(raw, &opj_image_destroy);
    // With the default parameters openjpeg applies a palette while decoding, so an indexed file
    // also arrives as three components.
    if (!opj_decode(codec.get(), stream.get(), image.get()) || image->numcomps != 3) return {};
    width = static_cast<int>(image->comps[0].w);
    height = static_cast<int>(image->comps[0].h);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    // Components 0, 1 and 2 become red, green and blue, and alpha is set to opaque. All three are
    // indexed by the size of component 0, so they must have equal dimensions.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(image->comps[0].data[i]) << 16 |
                    static_cast<std::uint32_t>(image->comps[1].data[i]) << 8 |
                    static_cast<std::uint32_t>(image->comps[2].data[i]);
    return pixels;
}

TEST(LosslessJp2, AnOpaquePictureDecodesToTheSamePixels) {
    const struct {
        const char* name;
        Picture picture;
    } cases[] = {{"flat logo", Flat(300, 144)},
                 {"noise", Noise(64, 48)},
                 {"odd size", Noise(37, 5)},
                 {"one pixel", Noise(1, 1)},
                 {"one row", Flat(200, 1)},
                 {"one colour", Colours(30, 20, 1)},
                 {"three colours", Colours(300, 144, 3)},
                 {"256 colours, a full palette", Colours(64, 64, 256)},
                 {"257 colours, too many for a palette", Colours(64, 64, 257)}};
    for (const auto& [name, picture] : cases) {
        SCOPED_TRACE(name);
        const auto file =
            EncodeOpaqueLosslessJp2(picture.Bytes(), picture.width, picture.height, picture.Stride());
        // An assertion rather than an expectation: an empty file ends the whole test, as there is
        // nothing to decode.
        ASSERT_FALSE(file.empty());
        int width = 0, height = 0;
        const auto decoded = Decode(file, width, height);
        EXPECT_EQ(width, picture.width);
        EXPECT_EQ(height, picture.height);
        // Comparing inside EXPECT_TRUE reports a mismatch without listing pixels.
        EXPECT_TRUE(decoded == picture.argb);
    }
}

// Whether the JP2 file's header holds a palette box.
bool HasPalette(const std::vector<unsigned char>& file) {
    const std::string text(file.begin(), file.end());
    // Box names count only before the code stream, as compressed data could hold the same four
    // letters by chance. A name that is not found gives npos, which is less than no position, so
    // the answer is then false.
    const auto codeStream = text.find("jp2c");
    return text.find("pclr") < codeStream && text.find("cmap") < codeStream;
}

TEST(LosslessJp2, FlatArtworkIsCodedAsAPaletteAndFarSmaller) {
    // Up to 256 colours go in as a palette and indices; more as colours.
    EXPECT_TRUE(HasPalette(EncodeOpaqueLosslessJp2(Flat(300, 144).Bytes(), 300, 144, 1200)));
    for (const auto& [colours, palette] : {std::pair{1, true}, {2, true}, {256, true}, {257, false}}) {
        const Picture picture = Colours(64, 64, colours);
        EXPECT_EQ(HasPalette(EncodeOpaqueLosslessJp2(picture.Bytes(), 64, 64, picture.Stride())), palette)
            << colours << " colours";
    }
    // A logo-sized picture of three flat colours: a few hundred bytes,
    // where its colour components took about nine kilobytes.
    const Picture logo = Colours(300, 144, 3);
    // The same picture is 300 * 144 * 4 = 172,800 bytes as raw ARGB.
    EXPECT_LT(EncodeOpaqueLosslessJp2(logo.Bytes(), 300, 144, logo.Stride()).size(), 1000u);
}

TEST(LosslessJp2, RowsAreReadAtTheirStride) {
    // Two pixels of each row used, two more of padding that must not show.
    const std::vector<std::uint32_t> rows{0xFF010203u, 0xFF040506u, 0xDEADBEEFu, 0u,
                                          0xFF070809u, 0xFF0A0B0Cu, 0u,          0xDEADBEEFu};
    // A width of 2 uses 8 bytes of each row, and the stride of 16 steps over the other 8. The
    // padding has alpha below 255, so an encoder that looked at it would also see transparency.
    const auto file = EncodeOpaqueLosslessJp2(reinterpret_cast<const unsigned char*>(rows.data()), 2, 2, 16);
    int width = 0, height = 0;
    const auto decoded = Decode(file, width, height);
    EXPECT_EQ(decoded, (std::vector<std::uint32_t>{0xFF010203u, 0xFF040506u, rows[4], 0xFF0A0B0Cu}));
}

TEST(LosslessJp2, APictureWithTransparencyGetsNoCopy) {
    Picture picture = Flat(20, 10);
    // Index 57 is row 2, column 17 of a picture 20 wide: one half-transparent pixel among 200 is
    // enough.
    picture.argb[57] = 0x80101010u;
    EXPECT_TRUE(
        EncodeOpaqueLosslessJp2(picture.Bytes(), picture.width, picture.height, picture.Stride()).empty());
    EXPECT_TRUE(EncodeOpaqueLosslessJp2(picture.Bytes(), 0, 10, picture.Stride()).empty());
}

}  // namespace
}  // namespace printwell
