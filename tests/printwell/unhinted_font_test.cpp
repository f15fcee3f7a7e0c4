// A font without its hinting, read back with FreeType: every glyph's outline
// and advance as in the original, every table that is not hinting byte for
// byte the same, the file's checksums right; fonts it cannot rewrite safely
// are refused.
#include "printwell/unhinted_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

namespace printwell {
namespace {

// Fonts of fonts-dejavu-core: one with composite glyphs and heavy hinting,
// a bold and a monospaced one.
const char* const kFonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};

// Reads four bytes as a big-endian number, the byte order of sfnt files: 00 01 00 00 gives 65536.
// The casts keep a byte of 0x80 or more from being sign-extended into the higher bits. The caller
// sees to it that `at + 3` is inside the data.
std::uint32_t U32(const std::string& data, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(data[at])) << 24 |
           std::uint32_t(static_cast<unsigned char>(data[at + 1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(data[at + 2])) << 8 |
           std::uint32_t(static_cast<unsigned char>(data[at + 3]));
}

// The tables of an sfnt file by tag, and whether each one's checksum is right.
struct Tables {
    std::map<std::string, std::string> data;
    // Holds for the whole file: one mismatch in TablesOf clears it, and nothing sets it again.
    bool checksumsRight = true;
};

// The sfnt checksum: big-endian 32-bit words added up, wrapping on overflow. Zeros fill the last
// word: 5 bytes get (4 - 1) % 4 = 3 of them, while 8 bytes get none thanks to the outer % 4.
std::uint32_t Sum(const std::string& data) {
    std::string padded = data + std::string((4 - data.size() % 4) % 4, '\0');
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < padded.size(); at += 4) sum += U32(padded, at);
    return sum;
}

// Expects a whole sfnt file, since the directory's offsets are followed as they stand.
Tables TablesOf(const std::string& font) {
    Tables tables;
    const std::size_t count =
        std::size_t(static_cast<unsigned char>(font[4])) << 8 | static_cast<unsigned char>(font[5]);
    for (std::size_t i = 0; i < count; ++i) {
        // The directory follows a 12-byte header, 16 bytes a record: tag, checksum, offset,
        // length. The third record (i = 2) starts at byte 44.
        const std::size_t record = 12 + 16 * i;
        const std::string tag = font.substr(record, 4);
        std::string data = font.substr(U32(font, record + 8), U32(font, record + 12));
        // A copy, so that the stored table keeps its real bytes. The adjustment depends on the sum
        // of the whole file, table checksums included, so head's own checksum counts it as zero.
        std::string summed = data;
        if (tag == "head") summed.replace(8, 4, 4, '\0');  // the adjustment is left out
        if (Sum(summed) != U32(font, record + 4)) tables.checksumsRight = false;
        tables.data[tag] = std::move(data);
    }
    return tables;
}

struct FaceDone {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct LibraryDone {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};

// Every glyph as FreeType draws it unhinted: advance, contours, points, tags.
std::vector<std::vector<long>> Glyphs(FT_Library library, const std::string& font) {
    FT_Face raw = nullptr;
    // FreeType reads from the caller's buffer without copying it, so `font` has to outlive the
    // face.
    EXPECT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.data()),
                                 static_cast<FT_Long>(font.size()), 0, &raw),
              0);
    std::unique_ptr<FT_FaceRec_, FaceDone> face(raw);
    std::vector<std::vector<long>> glyphs;
    // EXPECT_EQ does not stop the function; a font that fails to open gives an empty list, which
    // the caller's size checks turn into a failure.
    if (!face) return glyphs;
    for (FT_Long glyph = 0; glyph < face->num_glyphs; ++glyph) {
        std::vector<long> shape;
        // Unscaled loading gives coordinates in font units, so no size has to be set and no
        // rounding blurs the comparison.
        if (FT_Load_Glyph(face.get(), static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) !=
            0) {
            // Keeps later glyphs at their own index. A loaded glyph has at least two numbers, so
            // it can't be mistaken for this mark.
            glyphs.push_back({-1});
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        shape.push_back(slot->advance.x);
        shape.push_back(slot->metrics.horiBearingX);
        const FT_Outline& outline = slot->outline;
        // Each entry is the index of a contour's last point: two contours of four points give 3
        // and 7.
        for (int c = 0; c < outline.n_contours; ++c) shape.push_back(outline.contours[c]);
        for (int p = 0; p < outline.n_points; ++p) {
            shape.push_back(outline.points[p].x);
            shape.push_back(outline.points[p].y);
            shape.push_back(outline.tags[p] & 1);  // on or off the curve
        }
        glyphs.push_back(std::move(shape));
    }
    return glyphs;
}

TEST(UnhintedFont, OutlinesMetricsAndOtherTablesStayTheSame) {
    FT_Library raw = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&raw), 0);
    // Declared outside the loop because the library must outlive the faces that Glyphs opens and
    // closes.
    std::unique_ptr<FT_LibraryRec_, LibraryDone> library(raw);
    for (const char* path : kFonts) {
        SCOPED_TRACE(path);
        const std::string original = testing::ReadFile(path);
        ASSERT_FALSE(original.empty());
        const std::optional<std::string> unhinted = UnhintedTrueType(original);
        ASSERT_TRUE(unhinted);
        EXPECT_LT(unhinted->size(), original.size());

        const Tables before = TablesOf(original), after = TablesOf(*unhinted);
        EXPECT_TRUE(after.checksumsRight);
        // The adjustment is chosen so that the whole file, summed as one table, comes to this
        // constant.
        EXPECT_EQ(Sum(*unhinted), 0xB1B0AFBAu) << "the head table's checksum adjustment";
        for (const char* hinting : {"cvt ", "fpgm", "prep", "hdmx", "LTSH", "VDMX"})
            EXPECT_FALSE(after.data.count(hinting)) << hinting;
        for (const auto& [tag, data] : before.data) {
            if (tag == "cvt " || tag == "fpgm" || tag == "prep" || tag == "hdmx" || tag == "LTSH" ||
                tag == "VDMX")
                continue;
            ASSERT_TRUE(after.data.count(tag)) << tag;
            // These four may differ, so only their presence is checked here; the glyph comparison
            // below covers what glyf and loca yield.
            if (tag == "glyf" || tag == "loca" || tag == "head" || tag == "maxp") continue;
            EXPECT_EQ(after.data.at(tag), data) << tag << " changed";
        }
        EXPECT_GT(before.data.at("glyf").size(), after.data.at("glyf").size()) << "the glyphs' instructions";

        const auto originalGlyphs = Glyphs(library.get(), original),
                   unhintedGlyphs = Glyphs(library.get(), *unhinted);
        ASSERT_EQ(originalGlyphs.size(), unhintedGlyphs.size());
        // Two empty lists would be equal too; this keeps them from passing.
        ASSERT_GT(originalGlyphs.size(), 1000u);
        // Counted, so that a broken font gives one failure rather than thousands.
        int different = 0;
        for (std::size_t glyph = 0; glyph < originalGlyphs.size(); ++glyph)
            different += originalGlyphs[glyph] != unhintedGlyphs[glyph];
        EXPECT_EQ(different, 0);
    }
}

TEST(UnhintedFont, WhatCannotBeRewrittenSafelyIsRefused) {
    const std::string font = testing::ReadFile(kFonts[0]);
    std::string cff = font;
    cff.replace(0, 4, "OTTO");
    std::string collection = font;
    collection.replace(0, 4, "ttcf");
    std::string damaged = font;
    // The directory at the front survives, so its records still give the old offsets and lengths.
    damaged.resize(damaged.size() / 2);  // tables reach past the end
    // A variable font: its variations would refer to the hinting.
    std::string variable = font;
    const std::size_t directoryEnd = 12 + 16 * (std::size_t(static_cast<unsigned char>(font[4])) << 8 |
                                                static_cast<unsigned char>(font[5]));
    // Searches the directory alone, as the same four bytes could turn up inside a table's data.
    const std::size_t kern = variable.substr(0, directoryEnd).find("kern");
    ASSERT_NE(kern, std::string::npos);
    // Only the tag changes; the record keeps its checksum, offset and length.
    variable.replace(kern, 4, "fvar");
    // The five-byte case gives its length because a plain literal would end at its first zero
    // byte, leaving an empty string.
    const struct {
        const char* name;
        std::string font;
    } cases[] = {{"nothing", ""},
                 {"a few bytes", std::string("\x00\x01\x00\x00\x00", 5)},
                 {"CFF outlines", cff},
                 {"a collection", collection},
                 {"cut in half", damaged},
                 {"a variable font", variable},
                 {"a PNG", "\x89PNG\r\n\x1a\n0000000000000000"}};
    for (const auto& c : cases) EXPECT_FALSE(UnhintedTrueType(c.font)) << c.name;
}

}  // namespace
}  // namespace printwell
