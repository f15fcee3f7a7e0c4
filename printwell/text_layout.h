// Text measurement and drawing with pango. TextContext is the engine's one
// pango context (its own font map, 72 dpi so one unit is one point, no
// hinting of metrics so measured and printed text agree on any surface).
// TextBox is a cached PangoLayout for one box and style: a field keeps one
// for its whole life, so FitText and the renderer never rebuild fonts or
// layouts per call.
#pragma once

#include <pango/pango.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "printwell/definition.h"
#include "printwell/gobject_ptr.h"

typedef struct _cairo cairo_t;

namespace printwell {

class TextContext {
public:
    TextContext();
    PangoContext* Get() const { return context_.get(); }

private:
    GObjectPtr<PangoFontMap> fontMap_;
    GObjectPtr<PangoContext> context_;
};

// The calling thread's text context, made on its first use and shared by
// every report object of that thread. A font map loads and sorts its fonts
// once (in helper threads of its own), which costs more than a whole short
// report; pango objects are safe as long as each thread keeps its own.
std::shared_ptr<const TextContext> ThreadTextContext();

// Makes a text valid UTF-8 (invalid bytes become U+FFFD), as pango needs.
std::string ValidUtf8(std::string_view text);

class TextBox {
public:
    // widthMm/heightMm: the box; the context must outlive the box.
    TextBox(const TextContext& context, const TextStyle& style, double widthMm, double heightMm);

    // Height in millimetres of `text` laid out in the box's width (wrapping
    // if the style wraps; one line otherwise).
    double TextHeight(std::string_view text);

    // Byte length of the longest leading part of `text` (valid UTF-8) whose
    // lines fit the box, cut where a line starts (so at a word break where
    // there is one). Never 0 for a non-empty text: the first line always
    // counts as fitting, and a line holds at least one character.
    std::size_t FitLength(std::string_view text);

    // Draws `text` with the box's top-left corner at (xPt, yPt), clipped to
    // the box widened to at least one line. heightMm overrides the box
    // height (a grown section).
    void Draw(cairo_t* cr, std::string_view text, double xPt, double yPt, double heightMm);

private:
    void Prepare(std::string_view text, bool wrapToWidth);

    const TextStyle style_;
    const double widthMm_, heightMm_;
    GObjectPtr<PangoLayout> layout_;
};

}  // namespace printwell
