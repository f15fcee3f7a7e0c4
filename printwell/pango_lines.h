// The lines of a laid-out text: which of them fit a height, and the units
// pango measures in. Shared by the text box's measuring and its drawing.
#pragma once

#include <pango/pango.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "printwell/definition.h"

namespace printwell::pango_lines {

inline constexpr double kFitTolerancePt = 0.01;

inline double ToPoints(double mm) { return mm * kPointsPerMillimetre; }
inline double ToMillimetres(double pt) { return pt / kPointsPerMillimetre; }
inline int ToPangoUnits(double pt) { return static_cast<int>(pt * PANGO_SCALE); }
inline double FromPangoUnits(int units) { return static_cast<double>(units) / PANGO_SCALE; }

struct LayoutIterFree {
    void operator()(PangoLayoutIter* iter) const { pango_layout_iter_free(iter); }
};

struct FittingLines {
    std::size_t lastStart = 0;  // where the last line that fits starts
    std::size_t cut = 0;        // where the first line that does not fit starts (text size when all fit)
};

// The lines of `layout` that fit in `heightPt`; the first line always
// fits, and only it when one line is all the box takes.
inline FittingLines CutAfterFittingLines(PangoLayout* layout, std::size_t textSize, double heightPt,
                                         bool oneLine) {
    std::unique_ptr<PangoLayoutIter, LayoutIterFree> iter(pango_layout_get_iter(layout));
    FittingLines fitting;
    for (int line = 0;; ++line) {
        const int start = pango_layout_iter_get_line_readonly(iter.get())->start_index;
        if (line > 0) {
            PangoRectangle logical{};
            pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
            const double bottom = FromPangoUnits(logical.y + logical.height);
            if (oneLine || bottom > heightPt + kFitTolerancePt) {
                fitting.cut = static_cast<std::size_t>(std::max(start, 0));
                return fitting;
            }
        }
        fitting.lastStart = static_cast<std::size_t>(std::max(start, 0));
        if (!pango_layout_iter_next_line(iter.get())) {
            fitting.cut = textSize;
            return fitting;
        }
    }
}

}  // namespace printwell::pango_lines
