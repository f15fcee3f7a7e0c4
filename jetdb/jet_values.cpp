// Currency, Replication ID, Single and Jet 4 text conversions.
#include "jetdb/jet_values.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace jetdb::values {

namespace {

// Converts stored Jet values, going through decimal text where a direct conversion would show
// binary rounding: CurrencyAmount parses what CurrencyText prints, and SingleAsDouble parses the
// float's shortest decimal. Jet4Text cuts its bytes into UTF-16 units, joins surrogate pairs and
// passes finished characters to AppendUtf8, which expects a code point of at most 0x10FFFF. The
// functions share no state.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

constexpr std::uint32_t kReplacement = 0xfffd;

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

}  // namespace

std::string CurrencyText(std::int64_t tenThousandths) {
    // Through unsigned, so the most negative value has a magnitude too.
    bool negative = tenThousandths < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                       : static_cast<std::uint64_t>(tenThousandths);
    std::string text = fmt::format("{}{}", negative ? "-" : "", magnitude / 10000);
    if (std::uint64_t fraction = magnitude % 10000) {
        // Padding to four digits keeps the zeros after the point: -5 gives "0005" and so -0.0005,
        // while -125000 leaves 5000, trimmed to -12.5. The trimming ends because a nonzero
        // fraction has a nonzero digit.
        std::string digits = fmt::format("{:04}", fraction);
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text;
}

double CurrencyAmount(std::int64_t tenThousandths) {
    // Dividing a double would round twice past 2^53 ten-thousandths (the
    // count first, then the quotient); from_chars rounds the decimal once.
    std::string text = CurrencyText(tenThousandths);
    double amount = 0;
    std::from_chars(text.data(), text.data() + text.size(), amount);
    return amount;
}

std::string ReplicationIdText(const unsigned char* b) {
    auto little = [&](int at, int size) {
        std::uint32_t value = 0;
        // Going from the last byte down puts the first byte lowest: 33 22 11 00 gives 00112233.
        for (int i = size - 1; i >= 0; --i) value = (value << 8) | b[at + i];
        return value;
    };
    return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}",
                       little(0, 4), little(4, 2), little(6, 2), b[8], b[9], b[10], b[11], b[12], b[13],
                       b[14], b[15]);
}

double SingleAsDouble(float value) {
    // to_chars writes the shortest decimal that reads back as the same float, so 0.1f becomes
    // "0.1", which is then parsed as the double 0.1.
    std::array<char, 32> text{};
    auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    double result = value;
    std::from_chars(text.data(), written.ptr, result);
    return result;
}

std::string Jet4Text(std::string_view stored) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(stored.data());
    std::size_t size = stored.size(), i = 0;
    bool compressedText = size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe;
    bool oneByte = compressedText;
    if (compressedText) i = 2;
    std::string out;
    out.reserve(size);
    // A high surrogate waiting for its other half; 0 means none, as no surrogate is 0.
    std::uint32_t pendingHigh = 0;
    auto unit = [&](std::uint32_t u) {
        if (pendingHigh) {
            if (IsLowSurrogate(u)) {
                // D83D then DE01 gives 0x10000 + (0x3D << 10) + 0x201 = 0x1F601.
                AppendUtf8(out, 0x10000 + ((pendingHigh - 0xd800) << 10) + (u - 0xdc00));
                pendingHigh = 0;
                return;
            }
            // The held half found no partner. The current unit is still handled below, and may
            // itself be a high surrogate to hold.
            AppendUtf8(out, kReplacement);
            pendingHigh = 0;
        }
        if (IsHighSurrogate(u))
            pendingHigh = u;
        else if (IsLowSurrogate(u))
            AppendUtf8(out, kReplacement);
        else
            AppendUtf8(out, u);
    };
    while (i < size) {
        // FF FE 41 00 AC 20 00 42 reads as A, switch, U+20AC, switch, B. In uncompressed text a 0
        // byte is half of a unit, hence the test of compressedText.
        if (compressedText && bytes[i] == 0) {
            oneByte = !oneByte;
            ++i;
        } else if (oneByte) {
            unit(bytes[i++]);
        } else if (i + 1 < size) {
            unit(bytes[i] | static_cast<std::uint32_t>(bytes[i + 1]) << 8);
            i += 2;
        } else {
            break;  // half a character at the end
        }
    }
    if (pendingHigh) AppendUtf8(out, kReplacement);
    return out;
}

}  // namespace jetdb::values
