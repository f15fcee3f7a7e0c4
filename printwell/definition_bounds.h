// The bounds a report definition must keep, and the check of its shape that
// runs before the TOML parser sees the text. toml++ builds and frees nested
// tables recursively, so a key of a hundred thousand dotted parts would
// overflow the stack; the size limit keeps every later step (parsing, its
// memory, the layout) small. Ranges of the numbers themselves are checked
// key by key when the parsed definition is read (definition.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace printwell {

// A real definition is a few kilobytes; 1 MiB leaves a thousandfold margin.
inline constexpr std::size_t kMaxDefinitionBytes = 1024 * 1024;

// Levels of nesting: each part of a table header or of a dotted key, and
// each list or inline table, is one level. The deepest the format uses is 7
// (`section = [{ field = [{ name = ... }] }]`).
inline constexpr int kMaxDefinitionNesting = 16;

// Table headers ([page], [[section]], [[section.field]], ...). toml++
// searches a list of every list of tables for each header, which grows
// with the square of the header count. A definition of more sections writes
// them as inline tables (`section = [{ name = ... }, ...]`), which toml++
// reads in linear time.
inline constexpr std::size_t kMaxDefinitionTableHeaders = 10000;

// Tables a definition makes without a header of their own: the leading
// parts of dotted keys (`margins.top = 5`), and the different tables named
// above table headers (`font` in `[font.title]`). toml++ keeps each in a
// list that it searches for every key that reaches it, which grows with the
// square of their number; a definition needs a few.
inline constexpr std::size_t kMaxDefinitionImplicitTables = 1000;

// Fields, labels, lines and boxes held by the group layouts together. Each
// layout holds a copy of everything its section has, so a short layout of a
// large section costs as much as that section; without a bound a file of
// 1 MiB could ask for millions of copies. A real definition holds a few
// dozen; 50,000 is about as many as a definition of 1 MiB can declare at all.
inline constexpr std::size_t kMaxGroupLayoutItems = 50'000;

// Measures in millimetres: no page is larger than 200 inches (14,400 points,
// the largest page PDF readers promise to show), none smaller than 10 mm.
inline constexpr double kMinPageMillimetres = 10;
inline constexpr double kMaxPageMillimetres = 5080;
// Font sizes and line thicknesses, in points.
inline constexpr double kMinFontPoints = 1;
inline constexpr double kMaxFontPoints = 500;
inline constexpr double kMaxThicknessPoints = 100;

// Refuses a text over kMaxDefinitionBytes, or nested deeper than
// kMaxDefinitionNesting, with error kDefinitionInvalid naming `path`, the line
// and the key. It reads TOML's structure only (headers, keys, strings,
// comments, lists and inline tables), in one pass without recursion; what it
// lets through is parsed by toml++, which reports every syntax error.
void CheckDefinitionShape(std::string_view text, const std::string& path);

}  // namespace printwell
