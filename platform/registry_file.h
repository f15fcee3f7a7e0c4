// One registry file in the text format of the Windows registry export:
// a header line ("REGEDIT4", or "Windows Registry Editor Version 5.00" as
// regedit exports it, usually in UTF-16LE with a byte-order mark), then
// [KEY] lines, "name"="text", "name"=dword:0000000a, "name"=hex(N):.. and
// @= for a key's default value, each optionally followed by a ;comment.
//
// The file is kept as its own text, byte for byte, with a small index of
// where its keys and values lie, so memory stays a small multiple of the
// file's size and a rewrite changes only the lines of the values that
// changed, in the file's own format, encoding and line ends. Lines this code
// does not understand (comments, deletions, other roots, broken lines) are
// carried along unchanged and play no part in lookups; the broken ones are
// listed in problems(). A file whose first line is not a header regedit
// accepts is not a registry file: nothing is read from it and it is never
// changed.
//
// Key paths here are full paths with their root ("HKEY_LOCAL_MACHINE\SOFTWARE");
// key and value names compare without regard to ASCII letter case.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// A line that cannot be read: it is kept as written and ignored.
struct RegistryLineProblem {
    std::size_t line = 0;  // 1 for the file's first line
    std::string text;      // the line as written (shortened when long)
    std::string reason;    // what is wrong with it
};

class RegistryFile {
public:
    enum class Format {
        Empty,        // no bytes, or blanks only: a new file, written as REGEDIT4
        Regedit4,     // "REGEDIT4"
        Version5,     // "Windows Registry Editor Version 5.00"
        NotRegistry,  // anything else: never read, never changed
    };
    enum class Encoding { Utf8, Utf8WithBom, Utf16LeWithBom };

    // At most this many problems are kept; problemCount() counts them all.
    static constexpr std::size_t kProblemsKept = 20;

    // Parses a file's bytes. Never fails: what cannot be understood is kept.
    static RegistryFile Parse(std::string bytes);

    Format format() const { return format_; }
    Encoding encoding() const { return encoding_; }
    // Whether the file may be read and changed (an empty file may).
    bool IsRegistryFile() const { return format_ != Format::NotRegistry; }

    // The file's bytes, in its own format and encoding.
    std::string Serialize() const;
    // The same bytes handed to `sink` in pieces, so a large file is written
    // without a second copy of it; false as soon as the sink answers false.
    bool Write(const std::function<bool(std::string_view)>& sink) const;

    // A key exists when it has a [KEY] line of its own or one below it.
    bool HasKey(std::string_view keyPath) const;
    // The value as the file last gives it.
    std::optional<RegistryValue> FindValue(std::string_view keyPath, std::string_view name) const;
    // Names of the keys directly below keyPath, as first written, in file order.
    std::vector<std::string> SubKeyNames(std::string_view keyPath) const;

    // Both answer false, changing nothing, for a file that is not a
    // registry file and, where the file holds UTF-16 (a UTF-16 file, or a
    // text value of a version 5 file), for a text that is not UTF-8.
    bool CreateKey(std::string_view keyPath);
    bool SetValue(std::string_view keyPath, RegistryValue value);
    // Both answer false when there was nothing to remove.
    bool DeleteValue(std::string_view keyPath, std::string_view name);
    bool DeleteKeyTree(std::string_view keyPath);

    // The lines that could not be read when the file was parsed.
    const std::vector<RegistryLineProblem>& problems() const { return problems_; }
    std::size_t problemCount() const { return problemCount_; }

private:
    struct Section {
        std::size_t begin = 0;  // offset of its [KEY] line
        std::size_t pathBegin = 0;
        std::uint32_t pathLength = 0;
        bool understood = false;  // a key of a root the files hold
        std::uint64_t pathHash = 0;
        std::uint32_t firstValue = 0;  // its values in values_
        std::uint32_t valueCount = 0;
    };
    struct ValueLine {
        std::size_t begin = 0;     // offset of the line
        std::uint32_t length = 0;  // with its continuation lines, without the last line end
        std::uint32_t nameHash = 0;
    };

    void Index();
    void AddProblem(std::size_t line, std::string_view text, std::string_view reason);
    std::string_view SectionPath(const Section& section) const;
    std::size_t SectionEnd(std::size_t index) const;
    const ValueLine* FindValueLine(std::string_view keyPath, std::string_view name) const;
    void AppendSection(std::string_view keyPath);
    void StartIfEmpty();
    bool CanHold(std::string_view text, bool textData) const;

    std::string text_;  // the file's text (UTF-8, or decoded from UTF-16LE)
    Format format_ = Format::Empty;
    Encoding encoding_ = Encoding::Utf8;
    std::optional<char> oddTrailingByte_;        // a UTF-16 file with an odd length keeps its last byte
    std::string eol_ = "\n";                     // the line end of new lines: the file's first one
    std::vector<Section> sections_;              // in file order
    std::vector<ValueLine> values_;              // in file order, grouped by section
    std::vector<std::uint32_t> sectionsByHash_;  // understood sections by (path hash, index)
    std::vector<std::uint32_t> valuesByHash_;    // each section's values by (name hash, index)
    std::vector<RegistryLineProblem> problems_;
    std::size_t problemCount_ = 0;
};

// ASCII lower-case, the way key and value names are compared.
std::string FoldRegistryName(std::string_view name);

}  // namespace tallyleaf::platform
