// TextContext and TextBox: pango layouts at 72 dpi (one unit = one point),
// millimetres at the interface; the layouts a box keeps, measuring, and the
// drawing of a laid-out text.
#include "printwell/text_layout.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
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

// Cairo keeps one scaled font for each face, size and set of options in the
// whole process, and every glyph drawn or written to a PDF takes that font's
// lock, so threads printing in the same font wait for one another. Text in
// a PDF is outlines, drawn with neither hinting nor subpixel smoothing, so
// the subpixel order and the kind of grey smoothing change nothing in it;
// each context takes a combination of its own (fifteen before they repeat),
// so the scaled fonts it uses are its own.
void SetContextKey(cairo_font_options_t* options) {
    static std::atomic<unsigned> contexts{0};
    constexpr cairo_subpixel_order_t kOrders[] = {CAIRO_SUBPIXEL_ORDER_DEFAULT, CAIRO_SUBPIXEL_ORDER_RGB,
                                                  CAIRO_SUBPIXEL_ORDER_BGR, CAIRO_SUBPIXEL_ORDER_VRGB,
                                                  CAIRO_SUBPIXEL_ORDER_VBGR};
    constexpr cairo_antialias_t kGreys[] = {CAIRO_ANTIALIAS_GRAY, CAIRO_ANTIALIAS_GOOD, CAIRO_ANTIALIAS_BEST};
    const unsigned n = contexts.fetch_add(1);
    cairo_font_options_set_subpixel_order(options, kOrders[n % 5]);
    cairo_font_options_set_antialias(options, kGreys[(n / 5) % 3]);
}

using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)>;

// The options a PDF surface draws text with. Cairo merges them into a
// font's own whenever text is drawn, and pango draws each piece of text
// after setting its font anew; when the merge changes nothing, cairo keeps
// the font it has, and otherwise finds it again in its process-wide font
// map, under that map's one lock.
FontOptionsPtr PdfFontOptions() {
    // Read once: they are the same for every PDF surface.
    static const FontOptionsPtr pdf = [] {
        FontOptionsPtr options(cairo_font_options_create(), &cairo_font_options_destroy);
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
            cairo_pdf_surface_create_for_stream(nullptr, nullptr, 1, 1), &cairo_surface_destroy);
        cairo_surface_get_font_options(surface.get(), options.get());
        return options;
    }();
    return FontOptionsPtr(cairo_font_options_copy(pdf.get()), &cairo_font_options_destroy);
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

TextContext::TextContext()
    : fontMap_(pango_cairo_font_map_new()), context_(pango_font_map_create_context(fontMap_.get())) {
    pango_cairo_context_set_resolution(context_.get(), 72.0);
    FontOptionsPtr options = PdfFontOptions();
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    SetContextKey(options.get());
    pango_cairo_context_set_font_options(context_.get(), options.get());
    pango_context_set_round_glyph_positions(context_.get(), FALSE);
}

std::shared_ptr<const TextContext> ThreadTextContext() {
    thread_local const std::shared_ptr<const TextContext> context = std::make_shared<const TextContext>();
    return context;
}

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
    GObjectPtr<PangoLayout> layout(pango_layout_new(context_.Get()));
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
    GObjectPtr<PangoLayout> layout(pango_layout_new(context_.Get()));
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
