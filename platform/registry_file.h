// One registry file in the text format of the Windows registry export
// ("REGEDIT4"; "Windows Registry Editor Version 5.00" is accepted when read):
// [KEY] lines, then "name"="text", "name"=dword:0000000a, "name"=hex(N):..
// and @= for a key's default value. The file is kept line by line, so a
// rewrite changes only the lines of the values that changed; lines this code
// does not understand (comments, deletions, other roots) are carried along
// unchanged and play no part in lookups.
//
// Key paths here are full paths with their root ("HKEY_LOCAL_MACHINE\SOFTWARE");
// key and value names compare without regard to ASCII letter case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tallyleaf::platform {

// The registry's value types (the numbers are the registry's own).
enum class RegistryType : std::uint32_t {
    None = 0,
    String = 1,        // REG_SZ
    ExpandString = 2,  // REG_EXPAND_SZ
    Binary = 3,        // REG_BINARY
    Dword = 4,         // REG_DWORD, little-endian
    MultiString = 7,   // REG_MULTI_SZ
    Qword = 11,        // REG_QWORD
};

struct RegistryValue {
    std::string name;  // "" is the key's default value
    RegistryType type = RegistryType::String;
    std::vector<std::uint8_t> data;

    // A REG_SZ holding `text` with its terminating zero, as the registry stores text.
    static RegistryValue Text(std::string name, std::string_view text);
};

class RegistryFile {
public:
    // Parses a file's bytes (UTF-8, or UTF-16LE with its byte-order mark).
    // Never fails: what cannot be understood is kept as it is.
    static RegistryFile Parse(std::string_view bytes);

    // The file's text, in REGEDIT4 form and UTF-8.
    std::string Serialize() const;

    // A key exists when it has a [KEY] line of its own or one below it.
    bool HasKey(std::string_view keyPath) const;
    // The value as the file last gives it; nullptr when absent.
    const RegistryValue* FindValue(std::string_view keyPath, std::string_view name) const;
    // Names of the keys directly below keyPath, as first written, in file order.
    std::vector<std::string> SubKeyNames(std::string_view keyPath) const;

    void CreateKey(std::string_view keyPath);
    void SetValue(std::string_view keyPath, RegistryValue value);
    // Both answer false when there was nothing to remove.
    bool DeleteValue(std::string_view keyPath, std::string_view name);
    bool DeleteKeyTree(std::string_view keyPath);

private:
    struct Line {
        std::string text;                    // as written (may span continuation lines)
        std::optional<RegistryValue> value;  // set when the line is a value we understood
    };
    struct Section {
        std::string path;         // as written between the brackets
        std::string folded;       // lower-case path, for lookups
        bool understood = false;  // a key of a known root
        std::string headerText;   // the [..] line as written
        std::vector<Line> lines;
    };

    void Reindex();
    void AppendSection(std::string_view keyPath);

    std::string header_;          // the format line, "" when the file had none
    bool crlf_ = false;           // the file's lines end in CR LF
    std::vector<Line> preamble_;  // lines before the first key
    std::vector<Section> sections_;
    std::unordered_set<std::string> existingKeys_;  // folded paths, ancestors included
};

// ASCII lower-case, the way key and value names are compared.
std::string FoldRegistryName(std::string_view name);

}  // namespace tallyleaf::platform
