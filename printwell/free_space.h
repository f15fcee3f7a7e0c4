// The free space beside a text in a printed section: how far the text may
// reach to the left and to the right of its box before it meets something
// else of the section. Only a text that does not fit its box asks, so the
// search costs nothing for the usual text that fits.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "printwell/definition.h"

namespace printwell {

// Texts keep this far (mm) from whatever they meet.
inline constexpr double kTextClearance = 1.0;

enum class TextItem { Field, Label };

// From `left` to `right`, in mm from the section's left edge.
struct FreeSpan {
    double left = 0, right = 0;
};

// The widest span around the box of field or label `index` that lies within
// the section's width (`sectionWidth`), within every box drawn around it, and
// clear of the boxes of the other fields and labels that show something in
// this print (`texts`, one per field), of boxes beside it and of lines,
// wherever they share some of its height. The text's own box always lies
// within the span.
FreeSpan FreeSpaceBeside(const SectionDefinition& section, const std::vector<std::string>& texts,
                         TextItem item, std::size_t index, double sectionWidth);

}  // namespace printwell
