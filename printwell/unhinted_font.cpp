// UnhintedTrueType: the sfnt tables read, the glyphs rewritten without their
// instructions, the file written again with its directory, checksums and
// the head table's checksum adjustment, as the OpenType format gives them.
#include "printwell/unhinted_font.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace printwell {
namespace {

using Tag = std::array<char, 4>;

Tag MakeTag(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

std::uint16_t U16(std::string_view data, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) << 8 |
                                      static_cast<unsigned char>(data[at + 1]));
}

std::uint32_t U32(std::string_view data, std::size_t at) {
    return std::uint32_t{U16(data, at)} << 16 | U16(data, at + 2);
}

void PutU16(std::string& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<char>(value >> 8);
    out[at + 1] = static_cast<char>(value);
}

void PutU32(std::string& out, std::size_t at, std::uint32_t value) {
    PutU16(out, at, value >> 16);
    PutU16(out, at + 2, value);
}

void AppendU16(std::string& out, std::uint32_t value) {
    out.append(2, '\0');
    PutU16(out, out.size() - 2, value);
}

void AppendU32(std::string& out, std::uint32_t value) {
    out.append(4, '\0');
    PutU32(out, out.size() - 4, value);
}

// The sum of the data as big-endian 32-bit words, zero-padded.
std::uint32_t Checksum(std::string_view data) {
    std::uint32_t sum = 0;
    std::size_t at = 0;
    for (; at + 4 <= data.size(); at += 4) sum += U32(data, at);
    if (at < data.size()) {
        char last[4] = {0, 0, 0, 0};
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(), last);
        sum += U32(std::string_view(last, 4), 0);
    }
    return sum;
}

// One glyph without its instructions; nullopt when the glyph's data is not
// what its header says.
std::optional<std::string> GlyphWithoutInstructions(std::string_view glyph) {
    if (glyph.empty()) return std::string();
    if (glyph.size() < 10) return std::nullopt;
    const auto contours = static_cast<std::int16_t>(U16(glyph, 0));
    if (contours >= 0) {
        // Header, contour ends, the instructions' length and the
        // instructions, then the points.
        const std::size_t lengthAt = 10 + 2 * static_cast<std::size_t>(contours);
        if (glyph.size() < lengthAt + 2) return std::nullopt;
        const std::size_t instructions = U16(glyph, lengthAt);
        if (glyph.size() < lengthAt + 2 + instructions) return std::nullopt;
        std::string out(glyph.substr(0, lengthAt));
        AppendU16(out, 0);
        out.append(glyph.substr(lengthAt + 2 + instructions));
        return out;
    }
    // A composite glyph: its components, each with its own flags, then
    // instructions when a component's flags say so.
    constexpr std::uint16_t kArgumentsAreWords = 0x0001, kScale = 0x0008, kMoreComponents = 0x0020,
                            kXAndYScale = 0x0040, kTwoByTwo = 0x0080, kInstructions = 0x0100;
    std::string out(glyph);
    std::size_t at = 10;
    bool more = true;
    while (more) {
        if (out.size() < at + 4) return std::nullopt;
        const std::uint16_t flags = U16(out, at);
        PutU16(out, at, flags & ~kInstructions);
        std::size_t size = 4 + ((flags & kArgumentsAreWords) ? 4 : 2);
        if (flags & kScale)
            size += 2;
        else if (flags & kXAndYScale)
            size += 4;
        else if (flags & kTwoByTwo)
            size += 8;
        at += size;
        more = (flags & kMoreComponents) != 0;
    }
    if (out.size() < at) return std::nullopt;
    out.resize(at);
    return out;
}

struct Table {
    std::string data;
};

}  // namespace

std::optional<std::string> UnhintedTrueType(std::string_view font) {
    if (font.size() < 12) return std::nullopt;
    const std::uint32_t version = U32(font, 0);
    if (version != 0x00010000u && version != 0x74727565u /* 'true' */) return std::nullopt;
    const std::size_t count = U16(font, 4);
    if (font.size() < 12 + 16 * count) return std::nullopt;
    std::map<Tag, Table> tables;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t record = 12 + 16 * i;
        Tag tag{font[record], font[record + 1], font[record + 2], font[record + 3]};
        const std::size_t offset = U32(font, record + 8), length = U32(font, record + 12);
        if (offset > font.size() || length > font.size() - offset) return std::nullopt;
        tables[tag].data = std::string(font.substr(offset, length));
    }
    for (const char* needed : {"glyf", "loca", "head", "maxp"})
        if (!tables.count({needed[0], needed[1], needed[2], needed[3]})) return std::nullopt;
    // Variations would refer to the hinting taken out.
    if (tables.count(MakeTag("fvar")) || tables.count(MakeTag("cvar"))) return std::nullopt;

    std::string& head = tables[MakeTag("head")].data;
    const std::string& maxp = tables[MakeTag("maxp")].data;
    if (head.size() < 54 || maxp.size() < 6) return std::nullopt;
    const bool longOffsets = U16(head, 50) != 0;
    const std::size_t glyphs = U16(maxp, 4);
    const std::string& loca = tables[MakeTag("loca")].data;
    const std::string& glyf = tables[MakeTag("glyf")].data;
    if (loca.size() < (glyphs + 1) * (longOffsets ? 4 : 2)) return std::nullopt;
    auto offsetOf = [&](std::size_t glyph) -> std::size_t {
        return longOffsets ? U32(loca, glyph * 4) : std::size_t{U16(loca, glyph * 2)} * 2;
    };

    std::string newGlyf;
    std::vector<std::size_t> offsets{0};
    for (std::size_t glyph = 0; glyph < glyphs; ++glyph) {
        const std::size_t start = offsetOf(glyph), end = offsetOf(glyph + 1);
        if (start > end || end > glyf.size()) return std::nullopt;
        std::optional<std::string> rewritten =
            GlyphWithoutInstructions(std::string_view(glyf).substr(start, end - start));
        if (!rewritten) return std::nullopt;
        newGlyf += *rewritten;
        // Each glyph starts on an even offset (a short offset counts words).
        if (newGlyf.size() % 2) newGlyf += '\0';
        offsets.push_back(newGlyf.size());
    }
    const bool shortFits = !longOffsets && newGlyf.size() / 2 <= 0xFFFF;
    std::string newLoca;
    for (const std::size_t offset : offsets) {
        if (shortFits)
            AppendU16(newLoca, static_cast<std::uint32_t>(offset / 2));
        else
            AppendU32(newLoca, static_cast<std::uint32_t>(offset));
    }
    tables[MakeTag("glyf")].data = std::move(newGlyf);
    tables[MakeTag("loca")].data = std::move(newLoca);
    PutU16(head, 50, shortFits ? 0 : 1);

    // No glyph programs are left for the limits to describe.
    std::string& limits = tables[MakeTag("maxp")].data;
    if (U32(limits, 0) == 0x00010000u && limits.size() >= 28) {
        PutU16(limits, 14, 1);  // maxZones: the glyph zone only
        for (std::size_t at = 16; at <= 26; at += 2) PutU16(limits, at, 0);
    }
    for (const char* hinting : {"cvt ", "fpgm", "prep", "hdmx", "LTSH", "VDMX"})
        tables.erase({hinting[0], hinting[1], hinting[2], hinting[3]});

    // The file again: the directory (tags in order), each table on a
    // four-byte boundary, and the head table's adjustment that makes the
    // whole file sum to the format's constant.
    PutU32(head, 8, 0);
    const std::size_t tableCount = tables.size();
    std::uint32_t power = 1, exponent = 0;
    while (power * 2 <= tableCount) {
        power *= 2;
        ++exponent;
    }
    std::string out;
    AppendU32(out, version);
    AppendU16(out, static_cast<std::uint32_t>(tableCount));
    AppendU16(out, power * 16);
    AppendU16(out, exponent);
    AppendU16(out, static_cast<std::uint32_t>(tableCount * 16 - power * 16));
    std::size_t offset = 12 + 16 * tableCount, headAt = 0;
    for (const auto& [tag, table] : tables) {
        out.append(tag.data(), 4);
        AppendU32(out, Checksum(table.data));
        AppendU32(out, static_cast<std::uint32_t>(offset));
        AppendU32(out, static_cast<std::uint32_t>(table.data.size()));
        if (tag == MakeTag("head")) headAt = offset;
        offset += (table.data.size() + 3) / 4 * 4;
    }
    for (const auto& [tag, table] : tables) {
        out += table.data;
        out.append((4 - table.data.size() % 4) % 4, '\0');
    }
    PutU32(out, headAt + 8, 0xB1B0AFBAu - Checksum(out));
    return out;
}

}  // namespace printwell
