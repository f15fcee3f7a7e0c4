// Reading and writing the header, names and data of registry file lines.
#include "platform/registry_syntax.h"

#include <algorithm>
#include <cstdio>

#include "platform/registry_text.h"

namespace tallyleaf::platform::registry_syntax {

namespace {

// Converts between the text of registry file lines and RegistryValue objects, keeping no state
// between calls. Reading takes two steps: ParseValueName splits off the name, then ParseValueData
// turns the rest into a typed value, a deletion or a reason for refusal. FormatValueLine goes the
// other way and picks the form from the value's type and bytes. Both directions need the version5
// flag of the file at hand, since it decides whether text types in hex form are UTF-16LE or taken
// byte for byte.
constexpr std::size_t kHexLineWidth = 76;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsTextType(RegistryType type) {
    return type == RegistryType::String || type == RegistryType::ExpandString ||
           type == RegistryType::MultiString;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Refuses an empty text, so a missing number is an error and not 0. maxDigits must not exceed 8,
// or the shift would push the first digits out of the 32 bits.
std::optional<std::uint32_t> ParseHexNumber(std::string_view s, std::size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        n = (n << 4) | static_cast<std::uint32_t>(d);
    }
    return n;
}

// A quoted text at the start of `s` with \\ and \" as escapes, kept in
// `out` when there is one; on success `s` is left after the closing quote.
// Other backslashes stay as they are.
bool ParseQuoted(std::string_view& s, std::string* out) {
    // On failure `s` is unchanged but `out` may already hold part of the text, so callers must
    // discard it.
    if (s.empty() || s.front() != '"') return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            // Stepping over the escaped character here keeps \" from ending the text. In "C:\\a\b"
            // the pair becomes one backslash, while the one before b is kept.
            c = s[++i];
        } else if (c == '"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (out) *out += c;
    }
    return false;
}

// What may follow a value's data: blanks, then nothing or a ;comment.
bool IsEndOfData(std::string_view rest) {
    rest = TrimLeft(rest);
    return rest.empty() || rest.front() == ';';
}

// "01,02, 0a" (continuations already joined) to bytes, kept in `out` when
// there is one.
bool ParseHexBytes(std::string_view s, std::vector<std::uint8_t>* out) {
    s = Trim(s);
    // No bytes at all is valid, so "hex:" gives an empty value. A comma with nothing after it is
    // not: "01," fails on the empty piece that follows.
    if (s.empty()) return true;
    // A byte takes about three characters with its comma: the 8 characters of "01,02,0a" reserve
    // 3.
    if (out) out->reserve(s.size() / 3 + 1);
    while (true) {
        auto comma = s.find(',');
        auto byte = ParseHexNumber(Trim(s.substr(0, comma)), 2);
        if (!byte) return false;
        if (out) out->push_back(static_cast<std::uint8_t>(*byte));
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Text that can be written as "..." : one terminating zero, no other zero,
// no line breaks (which the format cannot carry inside quotes).
bool WritableAsQuotedText(const RegistryValue& value) {
    const auto& d = value.data;
    // Text without its terminating zero takes the hex form instead, because reading a quoted text
    // back could not show that the zero was absent.
    if (value.type != RegistryType::String || d.empty() || d.back() != 0) return false;
    return std::none_of(d.begin(), d.end() - 1,
                        [](std::uint8_t b) { return b == 0 || b == '\n' || b == '\r'; });
}

// Folds only A to Z, so "Path" and "PATH" hash alike while letters outside ASCII keep their case.
// The product wraps modulo 2^64, as the hash intends.
std::uint64_t Fnv1a(std::string_view s, std::uint64_t basis, std::uint64_t prime) {
    std::uint64_t h = basis;
    for (char c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        h = (h ^ static_cast<std::uint8_t>(c)) * prime;
    }
    return h;
}

}  // namespace

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Only leading blanks are dropped, so "REGEDIT4" followed by a space is refused.
std::optional<RegistryFile::Format> HeaderFormat(std::string_view firstLine) {
    firstLine = TrimLeft(firstLine);
    if (firstLine == kRegedit4) return RegistryFile::Format::Regedit4;
    if (firstLine == kVersion5) return RegistryFile::Format::Version5;
    return std::nullopt;
}

// Both @ and "" give the empty name. The returned data is a view into the caller's text, which
// must outlive it. For "Size" = dword:10 the name is Size and the data dword:10.
std::optional<ValueName> ParseValueName(std::string_view s) {
    ValueName result;
    if (s.starts_with('@')) {
        s.remove_prefix(1);
    } else {
        if (!ParseQuoted(s, &result.name)) return std::nullopt;
    }
    s = TrimLeft(s);
    if (!s.starts_with('=')) return std::nullopt;
    result.data = TrimLeft(s.substr(1));
    return result;
}

// Looks at the prefix only: "hex(zz):" counts as hex here and is refused later by ParseValueData.
bool IsHexData(std::string_view data) { return data.starts_with("hex:") || data.starts_with("hex("); }

ParsedData ParseValueData(std::string_view s, bool version5, bool keep) {
    ParsedData parsed;
    RegistryValue value;
    if (s.starts_with('"')) {
        std::string text;
        if (!ParseQuoted(s, keep ? &text : nullptr)) return {std::nullopt, "the text has no closing quote"};
        if (!IsEndOfData(s)) return {std::nullopt, "there is more after the closing quote than a ;comment"};
        parsed.value = keep ? RegistryValue::Text("", text) : RegistryValue{};
        return parsed;
    }
    if (s.starts_with('-')) {
        if (!IsEndOfData(s.substr(1))) return {std::nullopt, "there is more after \"=-\" than a ;comment"};
        return parsed;  // a deletion: no value
    }
    if (s.starts_with("dword:")) {
        s.remove_prefix(6);
        // The number ends at a blank or semicolon; min turns "not found" into the full length.
        // "dword:10;x" leaves "10" as digits and ";x" as the rest.
        auto end = std::min(s.find_first_of(" \t;"), s.size());
        auto n = ParseHexNumber(s.substr(0, end), 8);
        if (!n || !IsEndOfData(s.substr(end)))
            return {std::nullopt, "dword: takes 1 to 8 hexadecimal digits, such as dword:0000000a"};
        value.type = RegistryType::Dword;
        if (keep) {
            // Lowest byte first, the order FormatValueLine reads back: dword:0000000a is stored as
            // 0a 00 00 00.
            value.data = {static_cast<std::uint8_t>(*n), static_cast<std::uint8_t>(*n >> 8),
                          static_cast<std::uint8_t>(*n >> 16), static_cast<std::uint8_t>(*n >> 24)};
        }
        parsed.value = std::move(value);
        return parsed;
    }
    if (s.starts_with("hex:")) {
        value.type = RegistryType::Binary;
        s.remove_prefix(4);
    } else if (s.starts_with("hex(")) {
        auto close = s.find("):");
        auto type =
            close == std::string_view::npos ? std::nullopt : ParseHexNumber(s.substr(4, close - 4), 8);
        if (!type) return {std::nullopt, "hex( takes the type as 1 to 8 hexadecimal digits, such as hex(2):"};
        // The number need not match a named type; the cast keeps it, and FormatValueLine writes it
        // back as hex(N):.
        value.type = static_cast<RegistryType>(*type);
        s.remove_prefix(close + 2);
    } else {
        return {std::nullopt, "the data is none of \"text\", dword:, hex: and hex(N):"};
    }
    // Hex data cannot contain a semicolon, so a comment can be cut off before parsing. Quoted text
    // may contain one, which is why it is parsed first and checked afterwards.
    if (!ParseHexBytes(s.substr(0, s.find(';')), keep ? &value.data : nullptr)) {
        return {std::nullopt,
                "hex data is two-digit hexadecimal bytes separated by commas, such as hex:01,ff"};
    }
    // Version 5 files hold text types as UTF-16LE; they are kept in UTF-8.
    if (keep && version5 && IsTextType(value.type)) {
        // The terminating zero is converted too: 41,00,00,00 becomes the two bytes 41 00.
        std::string text = Utf16LeDataToUtf8(
            std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
        value.data.assign(text.begin(), text.end());
    }
    parsed.value = std::move(value);
    return parsed;
}

// Tries quoted text, then dword:, then hex, which can carry whatever bytes the first two cannot.
// The result has no line end after its last line.
std::string FormatValueLine(const RegistryValue& value, bool version5, std::string_view eol) {
    std::string line = value.name.empty() ? "@" : Quote(value.name);
    line += '=';
    if (WritableAsQuotedText(value)) {
        line +=
            Quote(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
        return line;
    }
    // A Dword whose data is not four bytes long falls through to the hex(N): form, which keeps its
    // length.
    if (value.type == RegistryType::Dword && value.data.size() == 4) {
        // The top byte is widened before the shift, since 0x80 or more shifted by 24 does not fit
        // a signed int.
        std::uint32_t n = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                          (static_cast<std::uint32_t>(value.data[3]) << 24);
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", n);
        return line + "dword:" + digits;
    }
    if (value.type == RegistryType::Binary) {
        line += "hex:";
    } else {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
        line += prefix;
    }
    std::string_view data(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    // Declared outside the branch because `data` may view it until the loop ends.
    std::string utf16;
    if (version5 && IsTextType(value.type)) {
        AppendWtf8AsUtf16Le(data, utf16);
        data = utf16;
    }
    // Long data is wrapped the way the export wraps it: ",\" then two blanks.
    std::size_t column = line.size();
    for (std::size_t i = 0; i < data.size(); ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<std::uint8_t>(data[i]));
        line += byte;
        column += 2;
        // The last byte gets no comma and so no continuation, which would otherwise join the
        // following line to this value.
        if (i + 1 < data.size()) {
            line += ',';
            ++column;
            // Tested after the comma, so a byte is never split. A line starting with "a"=hex: has
            // 8 columns and breaks after 23 bytes, at column 77; a continuation line starts at 2
            // and holds 25.
            if (column >= kHexLineWidth) {
                line += '\\';
                line += eol;
                line += "  ";
                column = 2;
            }
        }
    }
    return line;
}

// Cutting the 64-bit result to 32 bits gives the true 32-bit hash, because the low half of each
// product depends only on the low halves of its factors. Different names can share a hash, so a
// match does not prove equality.
std::uint32_t NameHash(std::string_view name) {
    return static_cast<std::uint32_t>(Fnv1a(name, 2166136261u, 16777619u));
}

std::uint64_t PathHash(std::string_view path) {
    return Fnv1a(path, 14695981039346656037ull, 1099511628211ull);
}

}  // namespace tallyleaf::platform::registry_syntax
