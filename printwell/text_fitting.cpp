// How a text box shows a text that does not fit it; nothing is ever cut off
// at the box edge (docs/report-definitions.md, "Texts that do not fit").
//
// A figure (a right-aligned text, or one of digits and signs without
// letters, such as an amount or a date) first reaches into the free space
// beside its box on the side it grows to (the left for a right-aligned
// text, the right for a left-aligned one, both for a centred one), then
// shrinks, down to the style's minimum size, and if it is still too wide,
// takes all the free space around it and at last goes over its neighbours,
// whole, within the section's width.
//
// Words wrap within the box when the box is high enough for more than one
// line, and the last line that fits ends with an ellipsis when the text
// goes on; in a box of one line they reach into the free space beside the
// box and otherwise end with an ellipsis after the last whole word that
// fits.
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "printwell/drawable_text.h"
#include "printwell/pango_lines.h"
#include "printwell/text_layout.h"

namespace printwell {

using namespace pango_lines;

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Digits with signs and separators, no letters: amounts, dates, numbers.
bool IsNumeric(std::string_view text) {
    bool digit = false;
    for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        if (g_unichar_isdigit(c)) digit = true;
        if (g_unichar_isalpha(c) || c == '\n') return false;
    }
    return digit;
}

PangoRectangle LogicalExtents(PangoLayout* layout) {
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical;
}

double WidthOf(PangoLayout* layout) { return FromPangoUnits(LogicalExtents(layout).width); }

// How wide a text anchored in the box by `align` may be within `room`: it
// grows away from the edge it is aligned to.
double AnchoredRoom(Align align, double boxLeft, double boxRight, const TextRoom& room) {
    switch (align) {
        case Align::Right:
            return boxRight - room.freeLeft;
        case Align::Center: {
            const double middle = (boxLeft + boxRight) / 2;
            return 2 * std::min(middle - room.freeLeft, room.freeRight - middle);
        }
        default:
            return room.freeRight - boxLeft;
    }
}

// The left edge of a text `width` wide anchored in the box by `align`.
double AnchoredLeft(Align align, double boxLeft, double boxRight, double width) {
    switch (align) {
        case Align::Right:
            return boxRight - width;
        case Align::Center:
            return (boxLeft + boxRight - width) / 2;
        default:
            return boxLeft;
    }
}

// `left` moved as little as needed for `width` to lie within [from, to]
// (from the left end when it is wider).
double Within(double left, double width, double from, double to) {
    if (left + width > to) left = to - width;
    return std::max(left, from);
}

// Without the blanks and separators a cut at a word leaves at its end.
std::string_view TrimmedForEllipsis(std::string_view piece) {
    while (!piece.empty() && std::string_view(" \t,;:-/").find(piece.back()) != std::string_view::npos)
        piece.remove_suffix(1);
    return piece;
}

}  // namespace

void TextBox::Draw(cairo_t* cr, std::string_view raw, double xPt, double yPt, double heightMm,
                   const TextRoomSource& room) {
    if (raw.empty()) return;
    const std::string text = DrawableUtf8(raw);
    const double widthPt = ToPoints(widthMm_), heightPt = ToPoints(heightMm);
    if (style_.wrap) {
        DrawWrapped(cr, text, xPt, yPt, widthPt, heightPt);
        return;
    }
    PangoLayout* layout = Prepare(text, false);
    const PangoRectangle logical = LogicalExtents(layout);
    const double textWidth = FromPangoUnits(logical.width);
    const bool oneLine = pango_layout_get_line_count(layout) == 1;
    if (textWidth <= widthPt + kFitTolerancePt && oneLine) {
        // Fits: the usual case, which asks for no room.
        Show(cr, layout,
             AnchoredLeft(style_.align, xPt, xPt + widthPt, textWidth) - FromPangoUnits(logical.x), yPt);
        return;
    }
    if (oneLine && (style_.align == Align::Right || IsNumeric(text))) {
        DrawFigure(cr, text, layout, xPt, yPt, widthPt, room);
    } else {
        DrawWords(cr, text, layout, xPt, yPt, widthPt, heightPt, room);
    }
}

void TextBox::DrawFigure(cairo_t* cr, const std::string& text, PangoLayout* layout, double xPt, double yPt,
                         double widthPt, const TextRoomSource& source) {
    const TextRoom room = source.Room();
    const double boxRight = xPt + widthPt;
    const double available = AnchoredRoom(style_.align, xPt, boxRight, room);
    const double fullSize = style_.font.size;
    const double smallest = std::min(style_.minimumSize, fullSize);
    PangoLayout* shown = layout;
    double width = WidthOf(layout);
    if (width > available + kFitTolerancePt && smallest < fullSize) {
        // Widths grow with the size almost in proportion; a second try
        // makes up for the difference.
        double size = std::max(smallest, fullSize * available / width);
        for (int attempt = 0; attempt < 4; ++attempt) {
            shown = PrepareAt(text, size);
            width = WidthOf(shown);
            if (width <= available + kFitTolerancePt || size <= smallest) break;
            size = std::max(smallest, size * available / width * 0.999);
        }
    }
    double left = AnchoredLeft(style_.align, xPt, boxRight, width);
    if (width > available + kFitTolerancePt) {
        // Still too wide at the smallest size: all the free space, and
        // then over the neighbours, rather than a digit less.
        if (width <= room.freeRight - room.freeLeft + kFitTolerancePt) {
            left = Within(left, width, room.freeLeft, room.freeRight);
        } else {
            left = Within(left, width, room.wholeLeft, room.wholeRight);
        }
    }
    // A smaller text sits on the same baseline as its neighbours.
    const double baseline =
        FromPangoUnits(pango_layout_get_baseline(layout)) - FromPangoUnits(pango_layout_get_baseline(shown));
    Show(cr, shown, left - FromPangoUnits(LogicalExtents(shown).x), yPt + baseline);
}

void TextBox::DrawWords(cairo_t* cr, const std::string& text, PangoLayout* layout, double xPt, double yPt,
                        double widthPt, double heightPt, const TextRoomSource& source) {
    PangoRectangle firstLine{};
    if (PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0))
        pango_layout_line_get_extents(first, nullptr, &firstLine);
    const double lineHeight = FromPangoUnits(firstLine.height);
    if (lineHeight > 0 && heightPt + kFitTolerancePt >= 2 * lineHeight) {
        DrawWrapped(cr, text, xPt, yPt, widthPt, heightPt);
        return;
    }
    // One line: its first line of text, into the free space beside it, or
    // cut at a word with an ellipsis.
    const std::size_t end = text.find('\n');
    const std::string_view paragraph = std::string_view(text).substr(0, end);
    const bool moreFollows =
        end != std::string::npos && text.find_first_not_of(" \t\r\n", end) != std::string::npos;
    const TextRoom room = source.Room();
    const double available = AnchoredRoom(style_.align, xPt, xPt + widthPt, room);
    PangoLayout* shown = Prepare(Ellipsized(paragraph, available, moreFollows), false);
    const double width = WidthOf(shown);
    Show(cr, shown,
         AnchoredLeft(style_.align, xPt, xPt + widthPt, width) - FromPangoUnits(LogicalExtents(shown).x),
         yPt);
}

void TextBox::DrawWrapped(cairo_t* cr, const std::string& text, double xPt, double yPt, double widthPt,
                          double heightPt) {
    PangoLayout* layout = Prepare(text, true);
    // Only whole lines: a line cut in half by the box edge reads worse than
    // one left out, and the last line shown says with an ellipsis that the
    // text goes on.
    const FittingLines fitting = CutAfterFittingLines(layout, text.size(), heightPt, false);
    if (fitting.cut < text.size()) {
        const std::string_view rest = std::string_view(text).substr(fitting.lastStart);
        const std::string_view paragraph = rest.substr(0, rest.find('\n'));
        std::string shown(text, 0, fitting.lastStart);
        shown += Ellipsized(paragraph, widthPt, true);
        layout = Prepare(shown, true);
    }
    Show(cr, layout, xPt, yPt);
}

std::string TextBox::Ellipsized(std::string_view paragraph, double widthPt, bool moreFollows) {
    if (!moreFollows && WidthOf(Prepare(paragraph, false)) <= widthPt + kFitTolerancePt)
        return std::string(paragraph);
    const double room = widthPt - WidthOf(Prepare(kEllipsis, false));
    std::string_view piece;
    if (room > 0) {
        // Pango's line breaking finds the last word that fits; a word wider
        // than the box alone is cut where a character ends.
        GObjectPtr<PangoLayout> probe(pango_layout_new(context_.For(paragraph, style_)));
        pango_layout_set_font_description(probe.get(), font_.get());
        pango_layout_set_width(probe.get(), ToPangoUnits(room));
        for (PangoWrapMode mode : {PANGO_WRAP_WORD, PANGO_WRAP_CHAR}) {
            pango_layout_set_wrap(probe.get(), mode);
            pango_layout_set_text(probe.get(), paragraph.data(), static_cast<int>(paragraph.size()));
            PangoLayoutLine* line = pango_layout_get_line_readonly(probe.get(), 0);
            if (!line) break;
            PangoRectangle extents{};
            pango_layout_line_get_extents(line, nullptr, &extents);
            piece = paragraph.substr(0, static_cast<std::size_t>(line->start_index + line->length));
            if (mode == PANGO_WRAP_WORD) piece = TrimmedForEllipsis(piece);
            if (!piece.empty() && FromPangoUnits(extents.width) <= room + kFitTolerancePt) break;
        }
    }
    if (!moreFollows && piece.size() >= paragraph.size()) return std::string(paragraph);
    std::string out(piece);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    out += kEllipsis;
    return out;
}

}  // namespace printwell
