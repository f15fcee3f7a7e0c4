// The tiles the preview keeps: least recently used out past the budget,
// never those of the frame being drawn.
#include "printwell/window/tile_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace printwell::window {
namespace {

TileKey Key(std::size_t page) { return TileKey{page, 800, 1100, 0, 0}; }

TEST(TileCacheTest, KeepsTheRecentlyUsedWithinTheBudget) {
    TileCache<std::string> cache(300);
    cache.Keep(Key(0), "page 1", 100, 1);
    cache.Keep(Key(1), "page 2", 100, 2);
    cache.Keep(Key(2), "page 3", 100, 3);
    ASSERT_NE(cache.Find(Key(0), 4), nullptr);  // used again: now the most recent
    cache.Keep(Key(3), "page 4", 100, 5);       // over the budget: page 2 goes
    EXPECT_EQ(cache.Bytes(), 300u);
    EXPECT_EQ(cache.Find(Key(1), 6), nullptr);
    EXPECT_EQ(*cache.Find(Key(0), 6), "page 1");
    EXPECT_NE(cache.Find(Key(3), 6), nullptr);
    // Another size of the same page is another tile.
    EXPECT_EQ(cache.Find(TileKey{0, 1600, 2200, 0, 0}, 6), nullptr);
}

TEST(TileCacheTest, TheTilesOfTheFrameBeingDrawnStayEvenPastTheBudget) {
    TileCache<int> cache(150);
    cache.Keep(Key(0), 0, 100, 7);
    cache.Keep(Key(1), 1, 100, 7);
    cache.Keep(Key(2), 2, 100, 7);
    EXPECT_EQ(cache.Count(), 3u);
    cache.Keep(Key(3), 3, 100, 8);  // the next frame: the old ones may go
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_EQ(cache.Bytes(), 100u);
    cache.Clear();
    EXPECT_EQ(cache.Bytes(), 0u);
    EXPECT_EQ(cache.Find(Key(3), 9), nullptr);
}

}  // namespace
}  // namespace printwell::window
