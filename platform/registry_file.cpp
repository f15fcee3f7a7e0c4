// RegistryFile: parsing and writing the registry export text format.
//
// Parsing keeps every line. A value line that parses becomes a Line with its
// value and its original text, so an untouched value is written back exactly
// as it was read; a changed or new value is written in the canonical form.
// Hex data may continue over several lines with a trailing backslash.
#include "platform/registry_file.h"

#include <algorithm>
#include <cstdio>

namespace tallyleaf::platform {

namespace {

constexpr std::string_view kRegedit4 = "REGEDIT4";
constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kKnownRoots[] = {"hkey_local_machine", "hkey_classes_root", "hkey_current_user"};
constexpr std::size_t kHexLineWidth = 76;

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(const std::uint8_t* bytes, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        std::uint32_t unit = bytes[i] | (bytes[i + 1] << 8);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < size) {
            std::uint32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, (unit >= 0xD800 && unit < 0xE000) ? 0xFFFD : unit);
    }
    return out;
}

bool IsStringType(RegistryType type) {
    return type == RegistryType::String || type == RegistryType::ExpandString ||
           type == RegistryType::MultiString;
}

// A quoted text at the start of `s` with \\ and \" escapes; on success `s`
// is left after the closing quote. Other backslashes stay as they are.
std::optional<std::string> ParseQuoted(std::string_view& s) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[++i];
        } else if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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

// "01,02, 0a" (continuations already joined) to bytes.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view s) {
    std::vector<std::uint8_t> out;
    s = TrimRight(TrimLeft(s));
    if (s.empty()) return out;
    while (true) {
        s = TrimLeft(s);
        auto comma = s.find(',');
        auto token = TrimRight(s.substr(0, comma));
        auto byte = ParseHexNumber(token, 2);
        if (!byte) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(*byte));
        if (comma == std::string_view::npos) return out;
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
    if (value.type != RegistryType::String || d.empty() || d.back() != 0) return false;
    return std::none_of(d.begin(), d.end() - 1,
                        [](std::uint8_t b) { return b == 0 || b == '\n' || b == '\r'; });
}

std::string FormatValueLine(const RegistryValue& value) {
    std::string line = value.name.empty() ? "@" : Quote(value.name);
    line += '=';
    if (WritableAsQuotedText(value)) {
        line +=
            Quote(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
        return line;
    }
    if (value.type == RegistryType::Dword && value.data.size() == 4) {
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
    // Long data is wrapped the way the export wraps it: ",\" then two blanks.
    std::size_t column = line.size();
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", value.data[i]);
        line += byte;
        column += 2;
        if (i + 1 < value.data.size()) {
            line += ',';
            ++column;
            if (column >= kHexLineWidth) {
                line += "\\\n  ";
                column = 2;
            }
        }
    }
    return line;
}

// A value line (continuations joined, line breaks removed) to its value.
std::optional<RegistryValue> ParseValueLine(std::string_view s, bool version5) {
    RegistryValue value;
    if (s.starts_with('@')) {
        s.remove_prefix(1);
    } else {
        auto name = ParseQuoted(s);
        if (!name) return std::nullopt;
        value.name = std::move(*name);
    }
    s = TrimLeft(s);
    if (!s.starts_with('=')) return std::nullopt;
    s = TrimLeft(s.substr(1));
    if (s.starts_with('"')) {
        auto text = ParseQuoted(s);
        if (!text || !TrimRight(s).empty()) return std::nullopt;
        return RegistryValue::Text(std::move(value.name), *text);
    }
    if (s.starts_with("dword:")) {
        auto n = ParseHexNumber(TrimRight(s.substr(6)), 8);
        if (!n) return std::nullopt;
        value.type = RegistryType::Dword;
        value.data = {static_cast<std::uint8_t>(*n), static_cast<std::uint8_t>(*n >> 8),
                      static_cast<std::uint8_t>(*n >> 16), static_cast<std::uint8_t>(*n >> 24)};
        return value;
    }
    if (s.starts_with("hex:")) {
        value.type = RegistryType::Binary;
        s.remove_prefix(4);
    } else if (s.starts_with("hex(")) {
        auto close = s.find("):");
        if (close == std::string_view::npos) return std::nullopt;
        auto type = ParseHexNumber(s.substr(4, close - 4), 8);
        if (!type) return std::nullopt;
        value.type = static_cast<RegistryType>(*type);
        s.remove_prefix(close + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = ParseHexBytes(s);
    if (!bytes) return std::nullopt;
    value.data = std::move(*bytes);
    // Version 5 files hold text types as UTF-16LE; we keep them in UTF-8.
    if (version5 && IsStringType(value.type)) {
        std::string text = Utf16LeToUtf8(value.data.data(), value.data.size());
        value.data.assign(text.begin(), text.end());
    }
    return value;
}

bool IsBlank(std::string_view s) { return TrimLeft(s).empty(); }

// A line that starts a hex value ("name"=hex... or @=hex...), the only kind
// that may continue on the next line. Judged on the line's own name, so a
// broken line whose quote never closes cannot take in the lines after it.
bool StartsHexValue(std::string_view s) {
    if (s.starts_with('@')) {
        s.remove_prefix(1);
    } else if (!ParseQuoted(s)) {
        return false;
    }
    s = TrimLeft(s);
    if (!s.starts_with('=')) return false;
    return TrimLeft(s.substr(1)).starts_with("hex");
}

}  // namespace

std::string FoldRegistryName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

RegistryValue RegistryValue::Text(std::string name, std::string_view text) {
    RegistryValue value{std::move(name), RegistryType::String, {}};
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return value;
}

RegistryFile RegistryFile::Parse(std::string_view bytes) {
    std::string decoded;
    if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFF &&
        static_cast<std::uint8_t>(bytes[1]) == 0xFE) {
        decoded = Utf16LeToUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2, bytes.size() - 2);
        bytes = decoded;
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }

    std::vector<std::string_view> lines;
    RegistryFile file;
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        auto line = bytes.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
            file.crlf_ = true;
        }
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }

    std::size_t i = 0;
    bool version5 = false;
    if (!lines.empty()) {
        auto first = TrimRight(lines[0]);
        if (first == kRegedit4 || first == kVersion5) {
            version5 = first == kVersion5;
            file.header_ = std::string(kRegedit4);
            i = 1;
        }
    }

    Section* section = nullptr;
    for (; i < lines.size(); ++i) {
        auto trimmed = TrimRight(TrimLeft(lines[i]));
        if (trimmed.starts_with('[') && trimmed.ends_with(']')) {
            Section next;
            next.headerText = std::string(lines[i]);
            next.path = std::string(trimmed.substr(1, trimmed.size() - 2));
            while (next.path.ends_with('\\')) next.path.pop_back();
            next.folded = FoldRegistryName(next.path);
            auto root = next.folded.substr(0, next.folded.find('\\'));
            next.understood =
                std::find(std::begin(kKnownRoots), std::end(kKnownRoots), root) != std::end(kKnownRoots);
            file.sections_.push_back(std::move(next));
            section = &file.sections_.back();
            continue;
        }
        auto& target = section ? section->lines : file.preamble_;
        if (!section || !section->understood || !(trimmed.starts_with('"') || trimmed.starts_with('@'))) {
            target.push_back({std::string(lines[i]), std::nullopt});
            continue;
        }
        // Join hex continuation lines: a line of hex data that ends in "\".
        std::string text(lines[i]);
        std::string joined(trimmed);
        std::size_t last = i;
        const bool hex = StartsHexValue(trimmed);
        while (hex && joined.ends_with('\\') && last + 1 < lines.size()) {
            joined.pop_back();
            ++last;
            joined += TrimRight(TrimLeft(lines[last]));
            text += '\n';
            text += lines[last];
        }
        auto value = ParseValueLine(joined, version5);
        if (!value) {
            target.push_back({std::string(lines[i]), std::nullopt});
            continue;
        }
        // Text types from a version 5 file were converted, so their written form changes.
        if (version5 && IsStringType(value->type) && joined.find("=hex") != std::string::npos) {
            text = FormatValueLine(*value);
        }
        target.push_back({std::move(text), std::move(value)});
        i = last;
    }
    // A final line break leaves no line of its own.
    file.Reindex();
    return file;
}

std::string RegistryFile::Serialize() const {
    const char* eol = crlf_ ? "\r\n" : "\n";
    std::string out;
    auto put = [&](std::string_view text) {
        // Continuation lines are kept with "\n" inside; give them the file's ending.
        for (char c : text) {
            if (c == '\n') {
                out += eol;
            } else {
                out += c;
            }
        }
        out += eol;
    };
    put(header_.empty() ? kRegedit4 : header_);
    if (header_.empty() && preamble_.empty() && !sections_.empty()) put("");
    for (const auto& line : preamble_) put(line.text);
    for (const auto& section : sections_) {
        put(section.headerText);
        for (const auto& line : section.lines) put(line.text);
    }
    return out;
}

void RegistryFile::Reindex() {
    existingKeys_.clear();
    for (const auto& section : sections_) {
        if (!section.understood) continue;
        std::string_view path = section.folded;
        while (true) {
            existingKeys_.emplace(path);
            auto slash = path.rfind('\\');
            if (slash == std::string_view::npos) break;
            path = path.substr(0, slash);
        }
    }
}

bool RegistryFile::HasKey(std::string_view keyPath) const {
    return existingKeys_.contains(FoldRegistryName(keyPath));
}

const RegistryValue* RegistryFile::FindValue(std::string_view keyPath, std::string_view name) const {
    auto folded = FoldRegistryName(keyPath);
    auto foldedName = FoldRegistryName(name);
    for (auto section = sections_.rbegin(); section != sections_.rend(); ++section) {
        if (!section->understood || section->folded != folded) continue;
        for (auto line = section->lines.rbegin(); line != section->lines.rend(); ++line) {
            if (line->value && FoldRegistryName(line->value->name) == foldedName) {
                return &*line->value;
            }
        }
    }
    return nullptr;
}

std::vector<std::string> RegistryFile::SubKeyNames(std::string_view keyPath) const {
    auto prefix = FoldRegistryName(keyPath) + '\\';
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const auto& section : sections_) {
        if (!section.understood || !section.folded.starts_with(prefix)) continue;
        auto rest = std::string_view(section.path).substr(prefix.size());
        auto child = std::string(rest.substr(0, rest.find('\\')));
        if (!child.empty() && seen.insert(FoldRegistryName(child)).second) names.push_back(child);
    }
    return names;
}

void RegistryFile::AppendSection(std::string_view keyPath) {
    // Keys are separated by a blank line, as in an export.
    auto& before = sections_.empty() ? preamble_ : sections_.back().lines;
    if (!(before.empty() && sections_.empty()) && (before.empty() || !IsBlank(before.back().text))) {
        before.push_back({"", std::nullopt});
    }
    Section section;
    section.path = std::string(keyPath);
    section.folded = FoldRegistryName(keyPath);
    section.understood = true;
    section.headerText = "[" + section.path + "]";
    section.lines.push_back({"", std::nullopt});
    sections_.push_back(std::move(section));
    Reindex();
}

void RegistryFile::CreateKey(std::string_view keyPath) {
    if (!HasKey(keyPath)) AppendSection(keyPath);
}

void RegistryFile::SetValue(std::string_view keyPath, RegistryValue value) {
    auto folded = FoldRegistryName(keyPath);
    auto foldedName = FoldRegistryName(value.name);
    Line line{FormatValueLine(value), std::move(value)};
    // Replace the occurrence that lookups find (the last one).
    for (auto section = sections_.rbegin(); section != sections_.rend(); ++section) {
        if (!section->understood || section->folded != folded) continue;
        for (auto it = section->lines.rbegin(); it != section->lines.rend(); ++it) {
            if (it->value && FoldRegistryName(it->value->name) == foldedName) {
                *it = std::move(line);
                return;
            }
        }
    }
    auto section = std::find_if(sections_.rbegin(), sections_.rend(),
                                [&](const Section& s) { return s.understood && s.folded == folded; });
    if (section == sections_.rend()) {
        AppendSection(keyPath);
        section = sections_.rbegin();
    }
    // After the section's last non-blank line, before the blank that ends it.
    auto& lines = section->lines;
    auto at = lines.end();
    while (at != lines.begin() && IsBlank((at - 1)->text)) --at;
    lines.insert(at, std::move(line));
}

bool RegistryFile::DeleteValue(std::string_view keyPath, std::string_view name) {
    auto folded = FoldRegistryName(keyPath);
    auto foldedName = FoldRegistryName(name);
    bool removed = false;
    for (auto& section : sections_) {
        if (!section.understood || section.folded != folded) continue;
        auto count = std::erase_if(section.lines, [&](const Line& line) {
            return line.value && FoldRegistryName(line.value->name) == foldedName;
        });
        removed = removed || count > 0;
    }
    return removed;
}

bool RegistryFile::DeleteKeyTree(std::string_view keyPath) {
    auto folded = FoldRegistryName(keyPath);
    if (!existingKeys_.contains(folded)) return false;
    auto below = folded + '\\';
    std::erase_if(sections_, [&](const Section& s) {
        return s.understood && (s.folded == folded || s.folded.starts_with(below));
    });
    Reindex();
    return true;
}

}  // namespace tallyleaf::platform
