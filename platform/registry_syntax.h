// The line syntax of registry files, as regedit reads and writes it: the
// header, key lines and value lines. Only the syntax: which lines make up a
// file and how they are kept is registry_file.cpp's.
//
// What is read, from regedit's documented behaviour:
//  - The first line, after blanks, is exactly "REGEDIT4" or "Windows
//    Registry Editor Version 5.00" (letter case counts). "regedit4",
//    "REGEDIT 4", "REGEDIT4FOO", "REGEDIT3", "REGEDIT" (the Windows 3.1
//    form) and "Windows Registry Editor Version 4.00" are refused.
//  - Lines end in CR LF, LF or CR alone; blanks and tabs may start a line.
//  - [ROOT\path] starts a key; [-ROOT\path] deletes one. Lines starting
//    with ";" are comments.
//  - "name"=... or @=... (the default value), blanks allowed around "=":
//    "text" with \\ and \" as escapes; dword: with 1 to 8 hexadecimal
//    digits; hex: and hex(N): with two-digit hexadecimal bytes separated by
//    commas, continued on the next line after a final backslash; - deletes.
//  - After the data, blanks and a ;comment may follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry_file.h"

namespace tallyleaf::platform::registry_syntax {

inline constexpr std::string_view kRegedit4 = "REGEDIT4";
inline constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";

std::string_view TrimLeft(std::string_view s);
std::string_view TrimRight(std::string_view s);
inline std::string_view Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

// The header a first line holds, or nullopt when regedit refuses it.
std::optional<RegistryFile::Format> HeaderFormat(std::string_view firstLine);

// A value line's name: "" for @. Reads `s` (from the line's first
// non-blank) up to and including the "=" and the blanks after it.
struct ValueName {
    std::string name;
    std::string_view data;  // the rest of the line, after "=" and blanks
};
std::optional<ValueName> ParseValueName(std::string_view s);

// Whether a value line's data is hex (hex: or hex(N):), the only kind that
// may continue on the next line.
bool IsHexData(std::string_view data);

// A value line's data, its continuation lines joined. The value, nullopt
// for a deletion ("=-"), or the reason it cannot be read. Text types of a
// version 5 file are UTF-16LE in hex form; they are read as UTF-8. Without
// `keep` the data is only checked: the value has its type and no data.
struct ParsedData {
    std::optional<RegistryValue> value;  // empty for a deletion
    std::string problem;                 // set when the data cannot be read
};
ParsedData ParseValueData(std::string_view data, bool version5, bool keep = true);

// The line that writes `value` (continuation lines separated by `eol`).
std::string FormatValueLine(const RegistryValue& value, bool version5, std::string_view eol);

// Hashes of folded names, for the file's index.
std::uint32_t NameHash(std::string_view name);
std::uint64_t PathHash(std::string_view path);

}  // namespace tallyleaf::platform::registry_syntax
