// TextBox: pango layouts at 72 dpi (one unit = one point), millimetres at
// the interface; the layouts a box keeps, measuring, and the drawing of a
// laid-out text. The contexts are made in text_context.cpp.
#include "printwell/text_layout.h"

#include <cairo.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <string>

#include "printwell/drawable_text.h"
#include "printwell/pango_lines.h"

namespace printwell {

using namespace pango_lines;

namespace {

PangoAlignment ToPango(Align align) {
    switch (align) {
        case Align::Center:
            return PANGO_ALIGN_CENTER;
        case Align::Right:
            return PANGO_ALIGN_RIGHT;
        default:
            return PANGO_ALIGN_LEFT;
    }
}

// Makes `cr` hold the scaled font of the layout's first piece of text.
// Pango sets each piece's font inside a save and restore of its own, so
// what it sets is gone after every piece; a font the context already holds
// is kept as it is, without a trip to cairo's font map.
void HoldLayoutFont(cairo_t* cr, PangoLayout* layout) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    if (!line || !line->runs) return;
    const auto* run = static_cast<const PangoGlyphItem*>(line->runs->data);
    if (!run->item || !PANGO_IS_CAIRO_FONT(run->item->analysis.font)) return;
    cairo_scaled_font_t* font = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
    if (!font || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return;
    cairo_set_scaled_font(cr, font);  // nothing to do when it is the one held
    cairo_get_scaled_font(cr);        // made now (once per change of font), so it is held
}

// Sets `color` as the source unless it already is: most texts of a page
// share one colour, and each new source is a pattern made and freed.
void SetSourceColor(cairo_t* cr, const Color& color) {
    double red = 0, green = 0, blue = 0, alpha = 0;
    cairo_pattern_t* source = cairo_get_source(cr);
    if (cairo_pattern_get_type(source) == CAIRO_PATTERN_TYPE_SOLID &&
        cairo_pattern_get_rgba(source, &red, &green, &blue, &alpha) == CAIRO_STATUS_SUCCESS &&
        red == color.red && green == color.green && blue == color.blue && alpha == 1.0)
        return;
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
}

}  // namespace

TextBox::TextBox(const TextContext& context, const TextStyle& style, double widthMm, double heightMm)
    : context_(context),
      style_(style),
      widthMm_(widthMm),
      heightMm_(heightMm),
      font_(pango_font_description_new()) {
    pango_font_description_set_family(font_.get(), style_.font.family.c_str());
    pango_font_description_set_absolute_size(font_.get(), style_.font.size * PANGO_SCALE);
    pango_font_description_set_weight(font_.get(), static_cast<PangoWeight>(style_.font.weight));
    pango_font_description_set_style(font_.get(),
                                     style_.font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
}

PangoLayout* TextBox::Prepare(std::string_view text, bool wrapToWidth) {
    auto& layouts = layouts_[wrapToWidth ? 1 : 0];
    const std::string key(text);
    if (auto found = layouts.find(key); found != layouts.end()) return found->second.get();
    if (layouts.size() >= kMaxLayouts) layouts.clear();
    GObjectPtr<PangoLayout> layout(pango_layout_new(context_.For(text, style_)));
    pango_layout_set_font_description(layout.get(), font_.get());
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), ToPango(style_.align));
    pango_layout_set_width(layout.get(), wrapToWidth ? ToPangoUnits(ToPoints(widthMm_)) : -1);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layouts.emplace(key, std::move(layout)).first->second.get();
}

double TextBox::TextHeight(std::string_view raw) {
    const std::string text = DrawableUtf8(raw);
    PangoLayout* layout = Prepare(text, style_.wrap);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    return ToMillimetres(FromPangoUnits(logical.height));
}

std::size_t TextBox::FitLength(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t cut =
        CutAfterFittingLines(Prepare(text, true), text.size(), ToPoints(heightMm_), !style_.wrap).cut;
    if (cut == 0) {
        // Cannot happen with pango's line breaking; keep the promise anyway.
        cut = static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data());
    }
    return std::min(cut, text.size());
}

PangoLayout* TextBox::PrepareAt(std::string_view text, double sizePt) {
    std::string key = fmt::format("{:.4f}", sizePt);
    key += '\0';
    key += text;
    if (auto found = shrunk_.find(key); found != shrunk_.end()) return found->second.get();
    if (shrunk_.size() >= kMaxLayouts) shrunk_.clear();
    FontDescriptionPtr font(pango_font_description_copy(font_.get()));
    pango_font_description_set_absolute_size(font.get(), sizePt * PANGO_SCALE);
    GObjectPtr<PangoLayout> layout(pango_layout_new(context_.For(text, style_)));
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_alignment(layout.get(), ToPango(style_.align));
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return shrunk_.emplace(std::move(key), std::move(layout)).first->second.get();
}

void TextBox::Show(cairo_t* cr, PangoLayout* layout, double xPt, double yPt) {
    HoldLayoutFont(cr, layout);
    SetSourceColor(cr, style_.color);
    cairo_move_to(cr, xPt, yPt);
    pango_cairo_show_layout(cr, layout);
    cairo_new_path(cr);
}

}  // namespace printwell
