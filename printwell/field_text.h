// What a field shows, from the texts of its section's print: its own text,
// or for a multi-line field the texts of the fields it names, one below the
// other, without the empty lines when it drops them. The renderer, the
// height of a growing section and the terminal preview all use it, so they
// agree on what is shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "printwell/definition.h"

namespace printwell {

// `texts` holds one text per field of `section`. The result points into
// `texts` or into `scratch`.
std::string_view ShownText(const SectionDefinition& section, const std::vector<std::string>& texts,
                           std::size_t field, std::string& scratch);

// Whether a field shown alone has nothing to show in this print.
bool ShowsNothing(const SectionDefinition& section, const std::vector<std::string>& texts, std::size_t field);

}  // namespace printwell
