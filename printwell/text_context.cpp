// TextContext: the engine's pango contexts, their font maps over the
// engine's fonts or the user's configuration, and the settings every
// context of the engine lays text out with.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <atomic>
#include <memory>

#include "printwell/engine_fonts.h"
#include "printwell/text_layout.h"

namespace printwell {
namespace {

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

FontRequest RequestOf(const TextStyle& style) {
    return {style.font.family, style.font.weight, style.font.italic};
}

// A font map over `config` (the default configuration when null) and its
// context.
void MakeMap(FcConfig* config, GObjectPtr<PangoFontMap>& map, GObjectPtr<PangoContext>& context) {
    map.reset(pango_cairo_font_map_new());
    if (config) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map.get()), config);
    context.reset(pango_font_map_create_context(map.get()));
    SetUpEngineContext(context.get());
}

}  // namespace

void SetUpEngineContext(PangoContext* context) {
    pango_cairo_context_set_resolution(context, 72.0);
    FontOptionsPtr options = PdfFontOptions();
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    SetContextKey(options.get());
    pango_cairo_context_set_font_options(context, options.get());
    pango_context_set_round_glyph_positions(context, FALSE);
}

TextContext::TextContext() = default;
TextContext::~TextContext() = default;

void TextContext::UseFontsOf(const Definition& definition) const {
    std::shared_ptr<const EngineFontSet> fonts = EngineFontsFor(FontRequestsOf(definition));
    if (fonts == fonts_) return;
    fonts_ = std::move(fonts);
    // A context made already changes over to the new set (pango lays out
    // its layouts again when they are next used).
    if (fontMap_)
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap_.get()),
                                     fonts_ ? fonts_->config.get() : UserFontConfig());
}

void TextContext::Make() const {
    if (context_) return;
    // Before the engine's first font map, so pango's start-up need not read
    // the user's configuration in a process that never shows it.
    if (fonts_) MakeEngineFontsTheDefault(*fonts_);
    MakeMap(fonts_ ? fonts_->config.get() : UserFontConfig(), fontMap_, context_);
}

PangoContext* TextContext::Get() const {
    Make();
    return context_.get();
}

PangoContext* TextContext::UserContext() const {
    if (!userContext_) MakeMap(UserFontConfig(), userFontMap_, userContext_);
    return userContext_.get();
}

PangoContext* TextContext::For(std::string_view text, const TextStyle& style) const {
    Make();
    if (!fonts_ || fonts_->Covers(RequestOf(style), text)) return context_.get();
    return UserContext();
}

std::shared_ptr<const TextContext> ThreadTextContext() {
    thread_local const std::shared_ptr<const TextContext> context = std::make_shared<const TextContext>();
    return context;
}

}  // namespace printwell
