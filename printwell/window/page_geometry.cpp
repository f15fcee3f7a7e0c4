// PageGeometry: zoom, page places, visible pages and tiles.
#include "printwell/window/page_geometry.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace printwell::window {
namespace {

// The zoom steps of Ctrl+plus and Ctrl+minus, in per cent.
constexpr double kSteps[] = {10,  25,  33,  50,  67,  75,  80,  90,  100, 110,
                             125, 150, 175, 200, 250, 300, 400, 500, 600, 800};

double ClampPercent(double percent) { return std::clamp(percent, kMinZoomPercent, kMaxZoomPercent); }

}  // namespace

// Sizes below one point are raised to one, because Zoom divides by both.
PageGeometry::PageGeometry(double pageWidthPoints, double pageHeightPoints, std::size_t pageCount)
    : pageWidthPoints_(std::max(pageWidthPoints, 1.0)),
      pageHeightPoints_(std::max(pageHeightPoints, 1.0)),
      pageCount_(pageCount) {}

void PageGeometry::SetView(int width, int height) {
    viewWidth_ = std::max(width, 1);
    viewHeight_ = std::max(height, 1);
}

// The percentage matters only in Fixed mode. The fit modes are worked out in Zoom from the current
// view, so after a resize SetView is enough.
void PageGeometry::SetZoom(ZoomMode mode, double percent) {
    mode_ = mode;
    if (mode == ZoomMode::Fixed) fixedPercent_ = ClampPercent(percent);
}

// The result is in pixels per point. A view narrower than its two gaps makes the fitted value
// negative; the clamp, done in per cent, lifts it to the smallest zoom.
double PageGeometry::Zoom() const {
    const double fitWidth = (viewWidth_ - 2.0 * kGap) / pageWidthPoints_;
    double zoom = fixedPercent_ / 100 * kPixelsPerPointAt100;
    if (mode_ == ZoomMode::FitWidth) zoom = fitWidth;
    if (mode_ == ZoomMode::FitPage) zoom = std::min(fitWidth, (viewHeight_ - 2.0 * kGap) / pageHeightPoints_);
    return ClampPercent(zoom / kPixelsPerPointAt100 * 100) / 100 * kPixelsPerPointAt100;
}

double PageGeometry::ZoomPercent() const { return Zoom() / kPixelsPerPointAt100 * 100; }

// The half per cent of tolerance keeps a fitted zoom from stepping to a value that looks the same:
// from 99.8 the next step up is 110, not 100, and the next down is 90. A direction of 0 counts as
// down.
double PageGeometry::SteppedZoomPercent(int direction) const {
    const double now = ZoomPercent();
    if (direction > 0) {
        for (double step : kSteps)
            if (step > now + 0.5) return step;
        return kMaxZoomPercent;
    }
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
        if (*it < now - 0.5) return *it;
    return kMinZoomPercent;
}

int PageGeometry::PageWidth() const {
    return std::max(1, static_cast<int>(std::lround(pageWidthPoints_ * Zoom())));
}
int PageGeometry::PageHeight() const {
    return std::max(1, static_cast<int>(std::lround(pageHeightPoints_ * Zoom())));
}
int PageGeometry::DocumentWidth() const { return PageWidth() + 2 * kGap; }
// There is a gap above the first page and one below each page, so three pages have four gaps.
int PageGeometry::DocumentHeight() const {
    return static_cast<int>(pageCount_) * (PageHeight() + kGap) + kGap;
}

int PageGeometry::PageLeft() const {
    // A document narrower than the view is centred; otherwise the page keeps its plain gap and the
    // view scrolls.
    if (DocumentWidth() >= viewWidth_) return kGap;
    return (viewWidth_ - PageWidth()) / 2;
}

int PageGeometry::PageTop(std::size_t index) const {
    return kGap + static_cast<int>(index) * (PageHeight() + kGap);
}

// First and last are both included. {1, 0}, with first above last, means that no page shows, as
// when the view lies wholly within a gap; callers must test for it before looping.
std::pair<std::size_t, std::size_t> PageGeometry::VisiblePages(double top) const {
    if (pageCount_ == 0) return {1, 0};
    // As an example, with a gap of 10 and pages 90 high the pitch is 100. A view 150 high at top
    // 100 ends at 250: page 0 ends at 100 and is out, page 2 starts at 210 and is in, so the
    // result is {1, 2}.
    const double pitch = PageHeight() + kGap;
    const double bottom = top + viewHeight_;
    // Page i spans [kGap + i * pitch, kGap + i * pitch + PageHeight()).
    const double firstIndex = std::floor((top - kGap - PageHeight()) / pitch) + 1;
    const double lastIndex = std::ceil((bottom - kGap) / pitch) - 1;
    const auto first = static_cast<std::size_t>(std::max(0.0, firstIndex));
    const auto last =
        static_cast<std::size_t>(std::clamp(lastIndex, -1.0, static_cast<double>(pageCount_ - 1)));
    if (lastIndex < 0 || first > last) return {1, 0};
    return {first, last};
}

std::size_t PageGeometry::CurrentPage(double top) const {
    auto [first, last] = VisiblePages(top);
    if (last < first) {
        if (pageCount_ == 0) return 0;
        const double pitch = PageHeight() + kGap;
        // With no page in view, the quotient picks the page below the gap the view is in, or the
        // last page when the view is past the end.
        return std::min(pageCount_ - 1, static_cast<std::size_t>(std::max(0.0, top) / pitch));
    }
    std::size_t best = first;
    double bestShown = -1;
    for (std::size_t i = first; i <= last; ++i) {
        const double pageTop = PageTop(i), pageBottom = pageTop + PageHeight();
        const double shown = std::min(pageBottom, top + viewHeight_) - std::max(pageTop, top);
        // A later page must show over half a pixel more to win, so of pages shown equally the
        // first is current.
        if (shown > bestShown + 0.5) {
            best = i;
            bestShown = shown;
        }
    }
    return best;
}

// Leaves the gap visible above the page. Near the end MaxTop limits the position, so the last
// pages may not reach the top of the view.
double PageGeometry::TopOfPage(std::size_t index) const {
    return std::clamp(static_cast<double>(PageTop(index) - kGap), 0.0, MaxTop());
}

double PageGeometry::MaxTop() const { return std::max(0, DocumentHeight() - viewHeight_); }
double PageGeometry::MaxLeft() const { return std::max(0, DocumentWidth() - viewWidth_); }

// Keeps a point as a page and fractions rather than pixels, so it can be found again with PointOf
// after the zoom has changed. The fraction down is of the page and its gap together, and a point
// above the first page counts as its top.
PageGeometry::Anchor PageGeometry::AnchorAt(double documentX, double documentY) const {
    Anchor anchor;
    const double pitch = PageHeight() + kGap;
    const double fromFirst = std::max(0.0, documentY - kGap);
    anchor.page = std::min(static_cast<std::size_t>(fromFirst / pitch), pageCount_ == 0 ? 0 : pageCount_ - 1);
    anchor.down = (fromFirst - static_cast<double>(anchor.page) * pitch) / pitch;
    anchor.across = std::clamp(documentX / std::max(DocumentWidth(), 1), 0.0, 1.0);
    return anchor;
}

std::pair<double, double> PageGeometry::PointOf(const Anchor& anchor) const {
    const double pitch = PageHeight() + kGap;
    return {anchor.across * DocumentWidth(), kGap + (static_cast<double>(anchor.page) + anchor.down) * pitch};
}

// Rounded up, so a page two and a half tiles wide takes three columns.
int PageGeometry::TileColumns(int scale) const {
    const int width = PageWidth() * scale;
    // A page up to twice a tile wide is drawn in one column: drawing a page
    // costs about as much whatever part of it a tile shows.
    return width <= 2 * kTileSize ? 1 : (width + kTileSize - 1) / kTileSize;
}

int PageGeometry::TileRows(int scale) const { return (PageHeight() * scale + kTileSize - 1) / kTileSize; }

// Measured from the page's own corner in scaled pixels. The last column and row are cut to what is
// left of the page, so column and row must be below TileColumns and TileRows for the size to stay
// positive. A single column takes the page's full width, which may exceed kTileSize.
TileRect PageGeometry::Tile(int scale, int column, int row) const {
    const int width = PageWidth() * scale, height = PageHeight() * scale;
    const int tileWidth = TileColumns(scale) == 1 ? width : kTileSize;
    TileRect tile;
    tile.x = column * tileWidth;
    tile.y = row * kTileSize;
    tile.width = std::min(tileWidth, width - tile.x);
    tile.height = std::min(kTileSize, height - tile.y);
    return tile;
}

}  // namespace printwell::window
