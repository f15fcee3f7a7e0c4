// PageView: the widget class (a GtkWidget that is GtkScrollable) and the
// view behind it: adjustments, allocation, snapshots of the visible tiles.
#include "printwell/window/page_view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>

// The widget's GObject type. Its instance holds the C++ view, made when the
// instance is and destroyed when it is finalized.
G_DECLARE_FINAL_TYPE(PrintwellPageView, printwell_page_view, PRINTWELL, PAGE_VIEW, GtkWidget)

struct _PrintwellPageView {
    GtkWidget parent_instance;
    // GObject hands out the instance as zeroed memory and runs no C++ constructors or destructors
    // on it, so printwell_page_view_init builds this pointer in place and Finalize destroys it by
    // hand.
    std::unique_ptr<printwell::window::PageView> view;
    GtkScrollablePolicy policies[2];
};

G_DEFINE_TYPE_WITH_CODE(PrintwellPageView, printwell_page_view, GTK_TYPE_WIDGET,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_SCROLLABLE, nullptr))

namespace {

using printwell::window::PageView;

// Property ids as GObject knows them; it reserves 0, hence kPropertyNone. The two policies must
// stay next to each other and in this order, because id - kHorizontalPolicy indexes the policies
// array: 3 - 3 gives 0 for horizontal, 4 - 3 gives 1 for vertical.
enum Property {
    kPropertyNone,
    kHorizontalAdjustment,
    kVerticalAdjustment,
    kHorizontalPolicy,
    kVerticalPolicy
};

// Works from the end of the instance's init until Finalize. The PageView constructor runs before
// the pointer is in place, so nothing it calls may come through here.
PageView& ViewOf(gpointer instance) { return *PRINTWELL_PAGE_VIEW(instance)->view; }

// The scrolled window around the widget hands over its adjustments through these properties. A
// null object is a valid value here: SetAdjustment puts an empty adjustment in its place.
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    auto* self = PRINTWELL_PAGE_VIEW(object);
    switch (id) {
        case kHorizontalAdjustment:
            self->view->SetAdjustment(GTK_ORIENTATION_HORIZONTAL, GTK_ADJUSTMENT(g_value_get_object(value)));
            break;
        case kVerticalAdjustment:
            self->view->SetAdjustment(GTK_ORIENTATION_VERTICAL, GTK_ADJUSTMENT(g_value_get_object(value)));
            break;
        case kHorizontalPolicy:
        case kVerticalPolicy:
            self->policies[id - kHorizontalPolicy] =
                static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    auto* self = PRINTWELL_PAGE_VIEW(object);
    switch (id) {
        case kHorizontalAdjustment:
            g_value_set_object(value, self->view->Adjustment(GTK_ORIENTATION_HORIZONTAL));
            break;
        case kVerticalAdjustment:
            g_value_set_object(value, self->view->Adjustment(GTK_ORIENTATION_VERTICAL));
            break;
        case kHorizontalPolicy:
        case kVerticalPolicy:
            g_value_set_enum(value, self->policies[id - kHorizontalPolicy]);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

// The view lets go of its outside references, but the object itself stays until Finalize:
// GtkWidget's own dispose can still unrealize the widget, and Unrealize goes through ViewOf.
void Dispose(GObject* object) {
    ViewOf(object).Dispose();
    G_OBJECT_CLASS(printwell_page_view_parent_class)->dispose(object);
}

void Finalize(GObject* object) {
    PRINTWELL_PAGE_VIEW(object)->view.~unique_ptr();
    G_OBJECT_CLASS(printwell_page_view_parent_class)->finalize(object);
}

void Measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural, int*, int*) {
    // Any size will do: the view scrolls.
    *minimum = 64;
    *natural = 400;
}

void SizeAllocate(GtkWidget* widget, int width, int height, int) { ViewOf(widget).Allocate(width, height); }

void Snapshot(GtkWidget* widget, GtkSnapshot* snapshot) { ViewOf(widget).Snapshot(snapshot); }

// The parent goes first, because a widget has a frame clock once it is realized and Realized asks
// for that clock.
void Realize(GtkWidget* widget) {
    GTK_WIDGET_CLASS(printwell_page_view_parent_class)->realize(widget);
    ViewOf(widget).Realized();
}

// The reverse order of Realize: the view disconnects from the frame clock while the widget still
// has it.
void Unrealize(GtkWidget* widget) {
    ViewOf(widget).Unrealized();
    GTK_WIDGET_CLASS(printwell_page_view_parent_class)->unrealize(widget);
}

}  // namespace

static void printwell_page_view_class_init(PrintwellPageViewClass* type) {
    GObjectClass* object = G_OBJECT_CLASS(type);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->dispose = Dispose;
    object->finalize = Finalize;
    GtkWidgetClass* widget = GTK_WIDGET_CLASS(type);
    widget->measure = Measure;
    widget->size_allocate = SizeAllocate;
    widget->snapshot = Snapshot;
    widget->realize = Realize;
    widget->unrealize = Unrealize;
    g_object_class_override_property(object, kHorizontalAdjustment, "hadjustment");
    g_object_class_override_property(object, kVerticalAdjustment, "vadjustment");
    g_object_class_override_property(object, kHorizontalPolicy, "hscroll-policy");
    g_object_class_override_property(object, kVerticalPolicy, "vscroll-policy");
    gtk_widget_class_set_css_name(widget, "printwell-page-view");
}

static void printwell_page_view_init(PrintwellPageView* self) {
    // The memory holds no live unique_ptr yet, so it is constructed here rather than assigned to.
    // GObject runs init before it sets properties, so SetProperty already finds a view.
    new (&self->view) std::unique_ptr<PageView>(std::make_unique<PageView>(GTK_WIDGET(self)));
    self->policies[0] = self->policies[1] = GTK_SCROLL_MINIMUM;
}

namespace printwell::window {
namespace {

// What the page area looks like around the pages.
constexpr GdkRGBA kBackground{0.45f, 0.45f, 0.45f, 1.0f};
constexpr GdkRGBA kPageEdge{0.2f, 0.2f, 0.2f, 1.0f};
constexpr GdkRGBA kShadow{0.0f, 0.0f, 0.0f, 0.25f};

// Drawn tiles kept for later frames: a few screens' worth.
constexpr std::size_t kTileBudgetBytes = 64u << 20;

// Window pixels that one step of either adjustment moves.
constexpr double kScrollStep = 48;

graphene_rect_t Rect(double x, double y, double width, double height) {
    graphene_rect_t rect;
    graphene_rect_init(&rect, float(x), float(y), float(width), float(height));
    return rect;
}

// Has the signature GBytes wants of a free function; it runs when the last reference to the pixels
// goes.
void DestroySurface(gpointer surface) { cairo_surface_destroy(static_cast<cairo_surface_t*>(surface)); }

}  // namespace

GtkWidget* PageView::Create() { return GTK_WIDGET(g_object_new(printwell_page_view_get_type(), nullptr)); }

PageView& PageView::Of(GtkWidget* widget) { return ViewOf(widget); }

// Runs inside the widget's init, so the scale handler is given this view directly instead of
// looking it up from the widget.
PageView::PageView(GtkWidget* widget) : widget_(widget), tiles_(kTileBudgetBytes) {
    gtk_widget_set_focusable(widget_, TRUE);
    // Tiles, edges and shadows at the border of the view reach past it; this clips them to the
    // widget.
    gtk_widget_set_overflow(widget_, GTK_OVERFLOW_HIDDEN);
    g_signal_connect_swapped(widget_, "notify::scale-factor",
                             G_CALLBACK(+[](gpointer view) { static_cast<PageView*>(view)->ScaleChanged(); }),
                             this);
    // A click in the pages gives them the keyboard (arrows scroll).
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect_swapped(click, "pressed",
                             G_CALLBACK(+[](GtkWidget* self) { gtk_widget_grab_focus(self); }), widget_);
    gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(click));
}

// GObject may dispose an object more than once, so whatever is released here is also reset, and a
// second run finds nothing to do.
void PageView::Dispose() {
    // The idle callback holds a bare pointer to this view and must not outlive it.
    if (changeIdle_) g_source_remove(changeIdle_);
    changeIdle_ = 0;
    for (GtkAdjustment*& adjustment : adjustments_) {
        if (!adjustment) continue;
        // The scrolled window may keep the adjustment longer than this view lives, so the handler
        // goes before the reference does.
        g_signal_handlers_disconnect_by_data(adjustment, this);
        g_object_unref(adjustment);
        adjustment = nullptr;
    }
    tiles_.Clear();
}

void PageView::SetAdjustment(GtkOrientation orientation, GtkAdjustment* adjustment) {
    GtkAdjustment*& held = adjustments_[orientation == GTK_ORIENTATION_HORIZONTAL ? 0 : 1];
    if (!adjustment) adjustment = gtk_adjustment_new(0, 0, 0, 0, 0, 0);
    // Setting the adjustment already held must stop here: the code below drops the old reference
    // before it takes the new one.
    if (held == adjustment) return;
    if (held) {
        g_signal_handlers_disconnect_by_data(held, this);
        g_object_unref(held);
    }
    // Sinks the floating reference of an adjustment made above, or adds one to an adjustment that
    // somebody else owns; either way one reference is held, and Dispose or the next call gives it
    // back.
    held = GTK_ADJUSTMENT(g_object_ref_sink(adjustment));
    g_signal_connect_swapped(held, "value-changed",
                             G_CALLBACK(+[](gpointer view) { static_cast<PageView*>(view)->Scrolled(); }),
                             this);
    // The new adjustment brings its own value but not the document's range, so it is configured
    // from the geometry. Before the first allocation there is no view size to configure it with,
    // and Allocate does it then.
    if (allocated_) Configure(Left(), Top());
}

GtkAdjustment* PageView::Adjustment(GtkOrientation orientation) const {
    return adjustments_[orientation == GTK_ORIENTATION_HORIZONTAL ? 0 : 1];
}

double PageView::Left() const { return adjustments_[0] ? gtk_adjustment_get_value(adjustments_[0]) : 0; }
double PageView::Top() const { return adjustments_[1] ? gtk_adjustment_get_value(adjustments_[1]) : 0; }

// The one place that moves the view. It rounds the position to whole window pixels, keeps it
// within the document, and sets the range to the larger of document and view, with a page step of
// nine tenths of the view (900 for a view of 1000). A changed value makes the adjustment emit
// "value-changed", which runs Scrolled; an unchanged one does not, so callers that change what is
// drawn queue a redraw themselves.
void PageView::Configure(double left, double top) {
    const int width = geometry_.ViewWidth(), height = geometry_.ViewHeight();
    if (adjustments_[0])
        gtk_adjustment_configure(adjustments_[0], std::clamp(std::round(left), 0.0, geometry_.MaxLeft()), 0,
                                 std::max(geometry_.DocumentWidth(), width), kScrollStep, width * 0.9, width);
    if (adjustments_[1])
        gtk_adjustment_configure(adjustments_[1], std::clamp(std::round(top), 0.0, geometry_.MaxTop()), 0,
                                 std::max(geometry_.DocumentHeight(), height), kScrollStep, height * 0.9,
                                 height);
}

void PageView::SetDocument(std::shared_ptr<const PreviewDocument> document) {
    // Read before geometry_ is replaced, so the new document takes over the zoom mode and
    // percentage of the old one.
    const ZoomMode mode = geometry_.Mode();
    const double percent = geometry_.ZoomPercent();
    document_ = std::move(document);
    geometry_ = PageGeometry(document_->pageWidthPoints, document_->pageHeightPoints, document_->pageCount);
    geometry_.SetZoom(mode, percent);
    // A tile's key holds the page number and size but not the document, so a tile left over from
    // the old document could be taken for one of the new.
    tiles_.Clear();
    pagesDrawn_.clear();
    drawFailure_.clear();
    GoToPage(0);
    gtk_widget_queue_draw(widget_);
    Changed();
}

void PageView::Allocate(int width, int height) {
    const bool first = !allocated_;
    // Taken with the old view size, before SetView changes a fitted zoom and with it the position
    // of the pages.
    const PageGeometry::Anchor anchor = geometry_.AnchorAt(Left(), Top());
    geometry_.SetView(width, height);
    allocated_ = true;
    // A page asked for before the view had a size takes precedence over the anchor, once.
    if (pendingPage_) {
        const double top = geometry_.TopOfPage(*pendingPage_);
        pendingPage_.reset();
        Configure(0, top);
    } else if (first) {
        Configure(0, 0);
    } else {
        // A fitted zoom follows the view's size; the page at the top stays.
        auto [x, y] = geometry_.PointOf(anchor);
        Configure(x, y);
    }
    // lastZoom_ is the zoom Changed last recorded. Tiles of another zoom have other keys and would
    // just fill the budget.
    if (geometry_.ZoomPercent() != lastZoom_) tiles_.Clear();
    // Told after the layout: a window that changes its labels now would
    // have to lay out again in the middle of this layout.
    if (!changeIdle_)
        changeIdle_ = g_idle_add(
            [](gpointer view) -> gboolean {
                auto* self = static_cast<PageView*>(view);
                self->changeIdle_ = 0;
                self->Changed();
                return G_SOURCE_REMOVE;
            },
            this);
}

// An index past the end goes to the last page, so callers may ask for CurrentPage() + 1 without a
// check: with 5 pages, index 5 becomes 4. The test for zero pages must come first, or PageCount()
// - 1 would wrap round.
void PageView::GoToPage(std::size_t index) {
    if (geometry_.PageCount() == 0) return;
    index = std::min(index, geometry_.PageCount() - 1);
    // Without a view size the scroll range is unknown, so the request is kept for Allocate; a
    // later request replaces it.
    if (!allocated_) {
        pendingPage_ = index;
        return;
    }
    Configure(Left(), geometry_.TopOfPage(index));
}

std::size_t PageView::CurrentPage() const { return geometry_.CurrentPage(Top()); }
std::size_t PageView::PageCount() const { return geometry_.PageCount(); }
double PageView::ZoomPercent() const { return geometry_.ZoomPercent(); }
ZoomMode PageView::Mode() const { return geometry_.Mode(); }

void PageView::SetZoom(ZoomMode mode, double percent, std::optional<std::pair<double, double>> at) {
    const auto [viewX, viewY] = at.value_or(std::pair<double, double>{geometry_.ViewWidth() / 2.0, 0.0});
    // The point to keep is recorded as an anchor under the old zoom, found again under the new
    // one, and scrolled back to the same place in the view. With a view 800 wide and no `at`, that
    // is the document point at Left() + 400, Top(). Configure's limits win near the ends of the
    // document, where the point may shift.
    const PageGeometry::Anchor anchor = geometry_.AnchorAt(Left() + viewX, Top() + viewY);
    geometry_.SetZoom(mode, percent);
    if (geometry_.ZoomPercent() != lastZoom_) tiles_.Clear();  // tiles of the old zoom are no use
    auto [x, y] = geometry_.PointOf(anchor);
    Configure(x - viewX, y - viewY);
    gtk_widget_queue_draw(widget_);
    Changed();
}

// Stepping leaves a fitted mode: the step is taken from the zoom in effect and then fixed.
void PageView::StepZoom(int direction, std::optional<std::pair<double, double>> at) {
    SetZoom(ZoomMode::Fixed, geometry_.SteppedZoomPercent(direction), at);
}

void PageView::ScrollBy(double dx, double dy) { Configure(Left() + dx, Top() + dy); }

// Runs for scroll bars, wheel and Configure alike. A redraw is queued for each move, but listeners
// hear of it when the current page has become another one.
void PageView::Scrolled() {
    gtk_widget_queue_draw(widget_);
    if (CurrentPage() != lastCurrentPage_) Changed();
}

void PageView::Changed() {
    // Recorded before the callback runs, so that a scroll made from within it is compared with the
    // new page.
    lastCurrentPage_ = CurrentPage();
    lastZoom_ = geometry_.ZoomPercent();
    if (changed_) changed_();
}

void PageView::ScaleChanged() {
    tiles_.Clear();
    gtk_widget_queue_draw(widget_);
}

// The clock is borrowed, not referenced; Unrealized disconnects the handler and clears the
// pointer.
void PageView::Realized() {
    frameClock_ = gtk_widget_get_frame_clock(widget_);
    if (frameClock_)
        afterPaintHandler_ = g_signal_connect_swapped(
            frameClock_, "after-paint",
            G_CALLBACK(+[](gpointer view) { static_cast<PageView*>(view)->AfterPaint(); }), this);
}

void PageView::Unrealized() {
    if (frameClock_ && afterPaintHandler_) g_signal_handler_disconnect(frameClock_, afterPaintHandler_);
    frameClock_ = nullptr;
    afterPaintHandler_ = 0;
}

// Snapshot records that it put a tile into a frame; the page counts as shown after the frame clock
// has finished a paint. The flag stays set from then on.
void PageView::AfterPaint() {
    if (drewPage_) pageShown_ = true;
}

// Returns the tile from the cache or draws it now. The cache owns the texture, so the caller gets
// a borrowed pointer.
GdkTexture* PageView::TileTexture(std::size_t page, int column, int row, int scale) {
    // The page's size in device pixels stands for both zoom and scale factor: a page 800 pixels
    // wide at scale 2 has the key width 1600, and tiles of another size are not found by it.
    const TileKey key{page, geometry_.PageWidth() * scale, geometry_.PageHeight() * scale, column, row};
    if (const TexturePtr* kept = tiles_.Find(key, frame_)) return kept->get();
    const TileRect tile = geometry_.Tile(scale, column, row);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tile.width, tile.height);
    cairo_t* cr = cairo_create(surface);
    // A new surface is transparent, and the page's rectangle was filled with the edge colour
    // beneath it, which would show through without this white paper.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The shift is in device pixels, so it must come before the scale; after it, the offset would
    // be taken in points. For a tile at x 1024 the page's pixel 1024 lands at the image's left
    // edge.
    cairo_translate(cr, -tile.x, -tile.y);
    cairo_scale(cr, key.pageWidth / document_->pageWidthPoints, key.pageHeight / document_->pageHeightPoints);
    try {
        document_->drawPage(cr, page);
    } catch (const std::exception& e) {
        // A page that cannot be drawn stays blank; say why once.
        if (drawFailure_.empty()) {
            drawFailure_ = e.what();
            std::fprintf(stderr, "printwell: page %zu of the preview cannot be drawn: %s\n", page + 1,
                         e.what());
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(tile.height);
    // The texture reads the surface's pixels where they are (cairo's ARGB32
    // is GDK's default memory format) and frees the surface when it goes.
    GBytes* pixels =
        g_bytes_new_with_free_func(cairo_image_surface_get_data(surface), bytes, DestroySurface, surface);
    TexturePtr texture(gdk_memory_texture_new(tile.width, tile.height, GDK_MEMORY_DEFAULT, pixels, stride));
    g_bytes_unref(pixels);
    // A tile whose page threw is counted and kept like any other, so the failing drawing code is
    // not run again while the tile stays in the cache.
    ++tilesDrawn_;
    pagesDrawn_.insert(page);
    return tiles_.Keep(key, std::move(texture), bytes, frame_)->get();
}

// Draws from back to front: background, then for each visible page its shadow, its edge and the
// tiles that touch the view. Tiles missing from the cache are drawn within this call.
void PageView::Snapshot(GtkSnapshot* snapshot) {
    ++frame_;
    const int width = gtk_widget_get_width(widget_), height = gtk_widget_get_height(widget_);
    const graphene_rect_t area = Rect(0, 0, width, height);
    gtk_snapshot_append_color(snapshot, &kBackground, &area);
    if (!document_ || geometry_.PageCount() == 0) return;
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget_));
    const double top = Top(), left = Left();
    // Whole window pixels, so every tile's pixels fall on device pixels.
    const double x = std::round(geometry_.PageLeft() - (geometry_.DocumentWidth() > width ? left : 0));
    const double pageWidth = geometry_.PageWidth(), pageHeight = geometry_.PageHeight();
    auto [first, last] = geometry_.VisiblePages(top);
    for (std::size_t page = first; page <= last && last >= first; ++page) {
        const double y = std::round(geometry_.PageTop(page) - top);
        // The shadow ends two pixels beyond the edge at the right and bottom, and the edge one
        // pixel beyond the page on each side; the page's tiles cover the rest of both.
        const graphene_rect_t shadow = Rect(x + 2, y + 2, pageWidth + 1, pageHeight + 1);
        const graphene_rect_t edge = Rect(x - 1, y - 1, pageWidth + 2, pageHeight + 2);
        gtk_snapshot_append_color(snapshot, &kShadow, &shadow);
        gtk_snapshot_append_color(snapshot, &kPageEdge, &edge);
        for (int row = 0; row < geometry_.TileRows(scale); ++row) {
            for (int column = 0; column < geometry_.TileColumns(scale); ++column) {
                const TileRect tile = geometry_.Tile(scale, column, row);
                // Tiles are measured in device pixels and placed in window pixels: at scale 2 a
                // tile at 1024 starts 512 window pixels into the page, and a full one covers 512
                // by 512.
                const double tileX = x + double(tile.x) / scale, tileY = y + double(tile.y) / scale;
                const double tileWidth = double(tile.width) / scale, tileHeight = double(tile.height) / scale;
                // Skipped before TileTexture is called, so a tile outside the view costs neither
                // drawing time nor memory.
                if (tileX + tileWidth <= 0 || tileX >= width || tileY + tileHeight <= 0 || tileY >= height)
                    continue;
                const graphene_rect_t place = Rect(tileX, tileY, tileWidth, tileHeight);
                gtk_snapshot_append_texture(snapshot, TileTexture(page, column, row, scale), &place);
                drewPage_ = true;
            }
        }
    }
}

PageViewStatistics PageView::Statistics() const {
    PageViewStatistics statistics;
    statistics.pageShown = pageShown_;
    statistics.tilesDrawn = tilesDrawn_;
    statistics.pagesDrawn = pagesDrawn_.size();
    statistics.cachedBytes = tiles_.Bytes();
    statistics.scaleFactor = std::max(1, gtk_widget_get_scale_factor(widget_));
    return statistics;
}

}  // namespace printwell::window
