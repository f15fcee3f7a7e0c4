// Where the preview window puts the pages: one column, continuously
// scrolled, a gap around each page, at a zoom that fits the view's width,
// the whole page, or is fixed. Window coordinates are the toolkit's pixels
// (logical pixels; a HiDPI screen has `scale` device pixels to each); the
// document is the column of pages, its origin at its top-left corner. Pages
// are drawn in tiles of device pixels, so a page at a high zoom costs no
// more memory than the part of it on the screen. Pure arithmetic.
#pragma once

#include <cstddef>
#include <utility>

namespace printwell::window {

// 100 % is the page at its real size on a screen of 96 pixels per inch.
inline constexpr double kPixelsPerPointAt100 = 96.0 / 72.0;
inline constexpr double kMinZoomPercent = 10;
inline constexpr double kMaxZoomPercent = 800;

enum class ZoomMode { FitWidth, FitPage, Fixed };

struct TileRect {
    int x = 0, y = 0, width = 0, height = 0;  // device pixels from the page's top-left corner
};

class PageGeometry {
public:
    static constexpr int kGap = 16;         // window pixels around and between pages
    static constexpr int kTileSize = 1024;  // device pixels

    PageGeometry(double pageWidthPoints, double pageHeightPoints, std::size_t pageCount);

    void SetView(int width, int height);
    // `percent` is used by ZoomMode::Fixed only; it is kept within the limits.
    void SetZoom(ZoomMode mode, double percent = 100);
    ZoomMode Mode() const { return mode_; }

    int ViewWidth() const { return viewWidth_; }
    int ViewHeight() const { return viewHeight_; }
    std::size_t PageCount() const { return pageCount_; }
    double ZoomPercent() const;
    // The next zoom step above (direction > 0) or below the zoom in effect.
    double SteppedZoomPercent(int direction) const;

    // Page size in window pixels, whole numbers so pages sit on the pixel grid.
    int PageWidth() const;
    int PageHeight() const;
    int DocumentWidth() const;
    int DocumentHeight() const;
    // Document coordinates of page `index`'s top-left corner. Pages narrower
    // than the view are centred in it.
    int PageLeft() const;
    int PageTop(std::size_t index) const;

    // The pages that show in a view scrolled to `top`: [first, last]; last <
    // first when none does.
    std::pair<std::size_t, std::size_t> VisiblePages(double top) const;
    // The page most of the view shows (the first of equals).
    std::size_t CurrentPage(double top) const;
    // The scroll position that puts page `index` at the top of the view,
    // its gap above it.
    double TopOfPage(std::size_t index) const;
    // The furthest the view scrolls.
    double MaxTop() const;
    double MaxLeft() const;

    // A document point as page and fractions of its page (and the gap
    // below it), so it can be found again at another zoom.
    struct Anchor {
        std::size_t page = 0;
        double down = 0;    // 0 at the page's top, 1 at the next page's top
        double across = 0;  // 0 at the document's left edge, 1 at its right
    };
    Anchor AnchorAt(double documentX, double documentY) const;
    std::pair<double, double> PointOf(const Anchor& anchor) const;

    // The tiles of a page drawn `scale` device pixels to a window pixel.
    int TileColumns(int scale) const;
    int TileRows(int scale) const;
    TileRect Tile(int scale, int column, int row) const;

private:
    double Zoom() const;  // window pixels per point

    double pageWidthPoints_, pageHeightPoints_;
    std::size_t pageCount_;
    int viewWidth_ = 1, viewHeight_ = 1;
    ZoomMode mode_ = ZoomMode::FitWidth;
    double fixedPercent_ = 100;
};

}  // namespace printwell::window
