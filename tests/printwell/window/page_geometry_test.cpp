// Where the preview window puts the pages: zoom modes and steps, the pages a
// scroll position shows, the current page, anchors kept across a zoom, and
// the tiles a page is drawn in.
#include "printwell/window/page_geometry.h"

#include <gtest/gtest.h>

namespace printwell::window {
namespace {

constexpr double kA4Width = 595.276, kA4Height = 841.89;

TEST(PageGeometryTest, ZoomModesFitTheViewOrStayFixed) {
    PageGeometry geometry(kA4Width, kA4Height, 3);
    geometry.SetView(800, 600);
    geometry.SetZoom(ZoomMode::FitWidth);
    EXPECT_EQ(geometry.PageWidth(), 800 - 2 * PageGeometry::kGap);
    geometry.SetZoom(ZoomMode::FitPage);
    EXPECT_EQ(geometry.PageHeight(), 600 - 2 * PageGeometry::kGap);
    EXPECT_LT(geometry.PageWidth(), 800);
    geometry.SetZoom(ZoomMode::Fixed, 100);
    EXPECT_EQ(geometry.PageWidth(), 794);  // A4 at 96 pixels an inch
    EXPECT_DOUBLE_EQ(geometry.ZoomPercent(), 100);
    geometry.SetZoom(ZoomMode::Fixed, 5000);
    EXPECT_DOUBLE_EQ(geometry.ZoomPercent(), kMaxZoomPercent);
    geometry.SetView(20, 20);  // a fitted zoom has its floor too
    geometry.SetZoom(ZoomMode::FitWidth);
    EXPECT_DOUBLE_EQ(geometry.ZoomPercent(), kMinZoomPercent);
}

TEST(PageGeometryTest, ZoomStepsGoToTheNextStepEitherWay) {
    PageGeometry geometry(kA4Width, kA4Height, 1);
    geometry.SetZoom(ZoomMode::Fixed, 100);
    EXPECT_EQ(geometry.SteppedZoomPercent(1), 110);
    EXPECT_EQ(geometry.SteppedZoomPercent(-1), 90);
    geometry.SetZoom(ZoomMode::Fixed, 121);  // a fitted zoom between steps
    EXPECT_EQ(geometry.SteppedZoomPercent(1), 125);
    EXPECT_EQ(geometry.SteppedZoomPercent(-1), 110);
    geometry.SetZoom(ZoomMode::Fixed, kMaxZoomPercent);
    EXPECT_EQ(geometry.SteppedZoomPercent(1), kMaxZoomPercent);
    geometry.SetZoom(ZoomMode::Fixed, kMinZoomPercent);
    EXPECT_EQ(geometry.SteppedZoomPercent(-1), kMinZoomPercent);
}

TEST(PageGeometryTest, OnlyThePagesInViewShowAndTheMostShownIsCurrent) {
    PageGeometry geometry(kA4Width, kA4Height, 520);
    geometry.SetView(826, 900);
    geometry.SetZoom(ZoomMode::FitWidth);  // pages 794 x 1123
    const int pitch = geometry.PageHeight() + PageGeometry::kGap;
    EXPECT_EQ(geometry.VisiblePages(0), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(geometry.CurrentPage(0), 0u);
    // Scrolled so page 1's bottom and page 2's top share the view.
    const double top = geometry.PageTop(1) - 300;
    EXPECT_EQ(geometry.VisiblePages(top), (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(geometry.CurrentPage(top), 1u);
    EXPECT_EQ(geometry.TopOfPage(7), 7.0 * pitch);
    EXPECT_EQ(geometry.VisiblePages(geometry.TopOfPage(7)).first, 7u);
    EXPECT_EQ(geometry.TopOfPage(519), 519.0 * pitch);  // taller than the view: it reaches the top
    geometry.SetZoom(ZoomMode::FitPage);                // the whole last page shows below the one before
    EXPECT_EQ(geometry.TopOfPage(519), geometry.MaxTop());
    geometry.SetZoom(ZoomMode::FitWidth);
    EXPECT_EQ(geometry.VisiblePages(geometry.MaxTop()).second, 519u);
    EXPECT_EQ(geometry.DocumentHeight(), 520 * pitch + PageGeometry::kGap);
}

TEST(PageGeometryTest, NarrowPagesAreCentredAndWidePagesScroll) {
    PageGeometry geometry(kA4Width, kA4Height, 1);
    geometry.SetView(1200, 800);
    geometry.SetZoom(ZoomMode::Fixed, 100);
    EXPECT_EQ(geometry.PageLeft(), (1200 - 794) / 2);
    EXPECT_EQ(geometry.MaxLeft(), 0);
    geometry.SetZoom(ZoomMode::Fixed, 200);
    EXPECT_EQ(geometry.PageLeft(), PageGeometry::kGap);
    EXPECT_EQ(geometry.MaxLeft(), geometry.DocumentWidth() - 1200);
}

TEST(PageGeometryTest, AnAnchorFindsTheSamePlaceOfThePageAtAnotherZoom) {
    PageGeometry geometry(kA4Width, kA4Height, 10);
    geometry.SetView(900, 700);
    geometry.SetZoom(ZoomMode::Fixed, 100);
    const double y = geometry.PageTop(4) + geometry.PageHeight() * 0.25;
    const PageGeometry::Anchor anchor = geometry.AnchorAt(400, y);
    EXPECT_EQ(anchor.page, 4u);
    geometry.SetZoom(ZoomMode::Fixed, 200);
    const auto [x2, y2] = geometry.PointOf(anchor);
    // Within the gap between pages, which does not grow with the zoom.
    EXPECT_NEAR(y2, geometry.PageTop(4) + geometry.PageHeight() * 0.25, PageGeometry::kGap);
    EXPECT_GT(x2, 400);
}

TEST(PageGeometryTest, TilesCoverThePageExactlyInDevicePixels) {
    PageGeometry geometry(kA4Width, kA4Height, 1);
    geometry.SetView(1000, 800);
    for (double percent : {50.0, 100.0, 300.0, 800.0})
        for (int scale : {1, 2}) {
            geometry.SetZoom(ZoomMode::Fixed, percent);
            const int width = geometry.PageWidth() * scale, height = geometry.PageHeight() * scale;
            long long area = 0;
            for (int row = 0; row < geometry.TileRows(scale); ++row)
                for (int column = 0; column < geometry.TileColumns(scale); ++column) {
                    const TileRect tile = geometry.Tile(scale, column, row);
                    EXPECT_LE(tile.width, 2 * PageGeometry::kTileSize);
                    EXPECT_LE(tile.height, PageGeometry::kTileSize);
                    EXPECT_LE(tile.x + tile.width, width);
                    EXPECT_LE(tile.y + tile.height, height);
                    area += static_cast<long long>(tile.width) * tile.height;
                }
            EXPECT_EQ(area, static_cast<long long>(width) * height) << percent << "% at " << scale << "x";
        }
}

}  // namespace
}  // namespace printwell::window
