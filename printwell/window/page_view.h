// The preview window's page area: a widget showing the report's pages in
// one continuously scrolled column (it is GtkScrollable; put it in a
// GtkScrolledWindow). A page is drawn when it comes into view, by the
// document's own drawing code onto an image of the screen's device pixels,
// in tiles, at the zoom in effect, so it is sharp at any zoom and scale
// factor; the tiles drawn are kept up to a memory budget (TileCache). A
// 520-page report opens as fast as a one-page one: only what shows is drawn.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "printwell/preview_window.h"
#include "printwell/window/page_geometry.h"
#include "printwell/window/tile_cache.h"

namespace printwell::window {

struct TextureUnref {
    void operator()(GdkTexture* texture) const { g_object_unref(texture); }
};
using TexturePtr = std::unique_ptr<GdkTexture, TextureUnref>;

struct PageViewStatistics {
    bool pageShown = false;      // a frame with a page in it has been painted
    std::size_t tilesDrawn = 0;  // since the view was made
    std::size_t pagesDrawn = 0;  // distinct pages of the document shown, drawn at least once
    std::size_t cachedBytes = 0;
    int scaleFactor = 1;
};

class PageView {
public:
    // A new page view widget (floating, as widgets are made).
    static GtkWidget* Create();
    // The view of a widget made by Create.
    static PageView& Of(GtkWidget* widget);

    explicit PageView(GtkWidget* widget);
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    // Shows a document from its first page, at the zoom in effect.
    void SetDocument(std::shared_ptr<const PreviewDocument> document);

    void GoToPage(std::size_t index);
    std::size_t CurrentPage() const;
    std::size_t PageCount() const;

    // Changes the zoom, keeping the point at (viewX, viewY) of the view
    // where it is (by default the top of the view, in its middle).
    void SetZoom(ZoomMode mode, double percent = 100, std::optional<std::pair<double, double>> at = {});
    void StepZoom(int direction, std::optional<std::pair<double, double>> at = {});
    double ZoomPercent() const;
    ZoomMode Mode() const;

    // Scrolls by window pixels (arrow keys).
    void ScrollBy(double dx, double dy);

    // Runs whenever the current page, the zoom or the document changes.
    void OnChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    PageViewStatistics Statistics() const;

    // The widget's parts, called by its class functions.
    void SetAdjustment(GtkOrientation orientation, GtkAdjustment* adjustment);
    GtkAdjustment* Adjustment(GtkOrientation orientation) const;
    void Allocate(int width, int height);
    void Snapshot(GtkSnapshot* snapshot);
    void Realized();
    void Unrealized();
    void Dispose();

private:
    double Left() const;
    double Top() const;
    void Configure(double left, double top);
    void Scrolled();
    void Changed();
    void AfterPaint();
    void ScaleChanged();
    GdkTexture* TileTexture(std::size_t page, int column, int row, int scale);

    GtkWidget* widget_;                                   // the widget this view is part of
    GtkAdjustment* adjustments_[2] = {nullptr, nullptr};  // held references, horizontal and vertical
    std::shared_ptr<const PreviewDocument> document_;
    PageGeometry geometry_{595, 842, 0};
    std::optional<std::size_t> pendingPage_;  // to go to once the view has a size
    bool allocated_ = false;
    TileCache<TexturePtr> tiles_;
    unsigned long frame_ = 0;
    bool drewPage_ = false;
    bool pageShown_ = false;
    std::size_t tilesDrawn_ = 0;
    std::set<std::size_t> pagesDrawn_;
    std::size_t lastCurrentPage_ = 0;
    double lastZoom_ = 0;
    std::string drawFailure_;
    gulong afterPaintHandler_ = 0;
    guint changeIdle_ = 0;  // a change to tell once the layout is done
    GdkFrameClock* frameClock_ = nullptr;
    std::function<void()> changed_;
};

}  // namespace printwell::window
