// A page of the report as lines of text, for showing on a terminal: every
// printed text at its place, with horizontal scale fitted to a number of
// columns and vertical scale given in millimetres per row. Rules become
// box-drawing lines and pictures a "[picture]" mark. Pure: no terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "printwell/definition.h"
#include "printwell/page_layout.h"

namespace printwell {

// The rows of page `index` (UTF-8, trailing blanks removed).
std::vector<std::string> TextPage(const Definition& definition, const std::vector<Page>& pages,
                                  std::size_t index, int columns, double millimetresPerRow);

// The largest row height (mm) at which no two printed lines of the report
// share a row: the smallest section height or gap between text tops.
double FinestRowHeight(const Definition& definition, const std::vector<Page>& pages);

// Whether a character is a C0 or C1 control character.
bool IsControl(char32_t c);

// `text` as valid UTF-8 with every control character shown as a blank, so
// it can go to a terminal without moving its cursor or changing its state.
std::string PrintableText(std::string_view text);

}  // namespace printwell
