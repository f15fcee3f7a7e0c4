// Text measurement and drawing with pango. TextContext is the engine's one
// pango context (its own font map, 72 dpi so one unit is one point, no
// hinting of metrics so measured and printed text agree on any surface).
// TextBox keeps the laid-out PangoLayouts of one box and style by text: a
// field keeps one box for its whole life, so measuring a text and drawing it
// later, or drawing the same label on every page, shapes it only once. A
// text that does not fit its box is shown by the rules of text_fitting.cpp,
// never cut off.
#pragma once

#include <pango/pango.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "printwell/definition.h"
#include "printwell/gobject_ptr.h"

typedef struct _cairo cairo_t;

namespace printwell {

struct EngineFontSet;

// Sets `context` up as the engine lays out and draws text: 72 dpi, PDF's
// font options without hinting of metrics, unrounded glyph positions.
void SetUpEngineContext(PangoContext* context);

// The pango contexts the engine lays out text with (text_context.cpp): one
// over the engine's fonts (engine_fonts.h) and, made only when a text needs
// it, one over the user's fontconfig configuration. Made on first use, once
// the definitions drawn with it have named their fonts.
class TextContext {
public:
    TextContext();
    ~TextContext();
    TextContext(const TextContext&) = delete;
    TextContext& operator=(const TextContext&) = delete;

    // The fonts of `definition` are drawn with this context.
    void UseFontsOf(const Definition& definition) const;

    // The context `text` in `style` is laid out with: the engine's fonts
    // when the style's font has every character of the text, otherwise the
    // user's configuration, where pango finds the other characters in the
    // user's other fonts as it always has.
    PangoContext* For(std::string_view text, const TextStyle& style) const;

    // The context over the engine's fonts.
    PangoContext* Get() const;

private:
    void Make() const;
    PangoContext* UserContext() const;

    mutable std::shared_ptr<const EngineFontSet> fonts_;  // null: the user's configuration only
    mutable GObjectPtr<PangoFontMap> fontMap_, userFontMap_;
    mutable GObjectPtr<PangoContext> context_, userContext_;
};

// The calling thread's text context, made on its first use and shared by
// every report object of that thread. A font map loads and sorts its fonts
// once (in helper threads of its own), which costs more than a whole short
// report; pango objects are safe as long as each thread keeps its own.
std::shared_ptr<const TextContext> ThreadTextContext();

// The horizontal room a text may take on the page, in points from the
// page's left edge: `free` holds the text's box and the free space beside
// it, `whole` (the section's width) holds `free`.
struct TextRoom {
    double freeLeft = 0, freeRight = 0;
    double wholeLeft = 0, wholeRight = 0;
};

// Answers where a text may go beyond its box. Only a text that does not fit
// asks, so the search costs nothing for the usual text that fits.
class TextRoomSource {
public:
    virtual TextRoom Room() const = 0;

protected:
    ~TextRoomSource() = default;
};

// A room known beforehand.
class FixedRoom final : public TextRoomSource {
public:
    explicit FixedRoom(TextRoom room) : room_(room) {}
    TextRoom Room() const override { return room_; }

private:
    TextRoom room_;
};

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

    // Draws `text` with the box's top-left corner at (xPt, yPt); heightMm
    // overrides the box height (a grown section). A text that does not fit
    // asks `room` how far it may reach beside the box (text_fitting.cpp).
    void Draw(cairo_t* cr, std::string_view text, double xPt, double yPt, double heightMm,
              const TextRoomSource& room);

private:
    // The layout of `text`, laid out in the box's width or on one line; made
    // once and kept, since shaping is most of what text costs.
    PangoLayout* Prepare(std::string_view text, bool wrapToWidth);
    // `text` on one line at another size (a figure shrunk to fit).
    PangoLayout* PrepareAt(std::string_view text, double sizePt);

    // The ways of showing a text (text_fitting.cpp).
    void DrawFigure(cairo_t* cr, const std::string& text, PangoLayout* layout, double xPt, double yPt,
                    double widthPt, const TextRoomSource& room);
    void DrawWords(cairo_t* cr, const std::string& text, PangoLayout* layout, double xPt, double yPt,
                   double widthPt, double heightPt, const TextRoomSource& room);
    void DrawWrapped(cairo_t* cr, const std::string& text, double xPt, double yPt, double widthPt,
                     double heightPt);
    // `paragraph` cut at a word to end with an ellipsis within widthPt, or
    // kept whole when it fits and nothing follows it.
    std::string Ellipsized(std::string_view paragraph, double widthPt, bool moreFollows);
    // Draws a laid-out text with its top-left corner at (xPt, yPt).
    void Show(cairo_t* cr, PangoLayout* layout, double xPt, double yPt);

    // Enough for the different texts a field shows in a report or two; past
    // that the box starts afresh, so memory stays bounded in a long batch.
    static constexpr std::size_t kMaxLayouts = 128;

    const TextContext& context_;
    const TextStyle style_;
    const double widthMm_, heightMm_;
    FontDescriptionPtr font_;
    // By text, one map for wrapped and one for single-line layouts.
    std::unordered_map<std::string, GObjectPtr<PangoLayout>> layouts_[2];
    // Shrunk figures, by size and text; few, since most texts fit.
    std::unordered_map<std::string, GObjectPtr<PangoLayout>> shrunk_;
};

}  // namespace printwell
