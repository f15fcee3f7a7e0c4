// OrderedHandOff: items put in any order by many threads come out in order,
// an index with nothing to give lets its turn pass, no item starts more
// than the window ahead of the next one taken, and closing or abandoning
// ends the waiting on both sides.
#include "host/ordered_hand_off.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace tallyleaf::host {
namespace {

using namespace std::chrono_literals;

TEST(OrderedHandOffTest, ItemsOfManyMakersComeOutInOrderWithinTheWindow) {
    constexpr std::size_t kItems = 2000, kWindow = 8, kMakers = 6;
    OrderedHandOff<std::size_t> handOff(kWindow);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> tooFarAhead{false};
    std::vector<std::thread> makers;
    for (std::size_t m = 0; m < kMakers; ++m)
        makers.emplace_back([&, m] {
            std::mt19937 random(static_cast<unsigned>(m));
            for (std::size_t i; (i = next.fetch_add(1)) < kItems;) {
                ASSERT_TRUE(handOff.WaitForRoom(i));
                if (i >= handOff.TakenCount() + kWindow) tooFarAhead = true;
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
                // Every seventh has nothing to give.
                handOff.Put(i, i % 7 == 3 ? std::nullopt : std::optional<std::size_t>(i * 10));
            }
        });
    std::vector<std::size_t> items, passed;
    for (std::size_t expected = 0; expected < kItems; ++expected) {
        auto next = handOff.TakeNext();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->index, expected);
        if (next->item)
            items.push_back(*next->item);
        else
            passed.push_back(next->index);
    }
    for (auto& maker : makers) maker.join();
    handOff.Close();
    EXPECT_FALSE(handOff.TakeNext());
    EXPECT_FALSE(tooFarAhead.load());
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
    EXPECT_EQ(items.size() + passed.size(), kItems);
    EXPECT_EQ(passed.front(), 3u);
    EXPECT_EQ(handOff.TakenCount(), kItems);
}

TEST(OrderedHandOffTest, AMakerBeyondTheWindowWaitsUntilTheFirstIsTaken) {
    OrderedHandOff<int> handOff(2);
    EXPECT_TRUE(handOff.WaitForRoom(0));
    EXPECT_TRUE(handOff.WaitForRoom(1));
    auto third = std::async(std::launch::async, [&] { return handOff.WaitForRoom(2); });
    EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);
    handOff.Put(1, 1);  // out of order: nothing can be taken yet
    EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
    handOff.Put(0, 0);
    EXPECT_EQ(handOff.TakeNext()->item, 0);
    EXPECT_TRUE(third.get());
}

TEST(OrderedHandOffTest, ClosingEndsTheTakingAtTheFirstItemNeverPut) {
    OrderedHandOff<int> handOff(4);
    handOff.Put(0, 10);
    handOff.Put(2, 12);  // 1 was never made
    auto taker = std::async(std::launch::async, [&] {
        std::vector<std::size_t> indexes;
        while (auto next = handOff.TakeNext()) indexes.push_back(next->index);
        return indexes;
    });
    EXPECT_EQ(taker.wait_for(100ms), std::future_status::timeout) << "it waits for item 1";
    handOff.Close();
    EXPECT_EQ(taker.get(), std::vector<std::size_t>{0});
    EXPECT_EQ(handOff.TakenCount(), 1u);
    EXPECT_FALSE(handOff.Abandoned());
}

// Closed passing over what was never put, the items put after a gap are
// still taken, each gap coming as nothing; and a maker waiting for room
// gives up once its run says it is stopping.
TEST(OrderedHandOffTest, ClosingCanPassOverTheItemsNeverPut) {
    OrderedHandOff<int> handOff(8);
    handOff.Put(1, 11);
    handOff.Put(3, 13);
    handOff.Close(OrderedHandOff<int>::Missing::PassOver);
    std::vector<std::pair<std::size_t, std::optional<int>>> taken;
    while (auto next = handOff.TakeNext()) taken.emplace_back(next->index, next->item);
    const std::vector<std::pair<std::size_t, std::optional<int>>> expected{
        {0, std::nullopt}, {1, 11}, {2, std::nullopt}, {3, 13}};
    EXPECT_EQ(taken, expected);

    OrderedHandOff<int> full(1);
    std::atomic<bool> stopping{false};
    auto maker =
        std::async(std::launch::async, [&] { return full.WaitForRoom(1, [&] { return stopping.load(); }); });
    EXPECT_EQ(maker.wait_for(150ms), std::future_status::timeout);
    stopping = true;
    EXPECT_FALSE(maker.get());
}

TEST(OrderedHandOffTest, AbandoningReleasesTheWaitingMakersAndTheTaker) {
    OrderedHandOff<int> handOff(1);
    auto maker = std::async(std::launch::async, [&] { return handOff.WaitForRoom(5); });
    auto taker = std::async(std::launch::async, [&] { return handOff.TakeNext().has_value(); });
    EXPECT_EQ(maker.wait_for(100ms), std::future_status::timeout);
    handOff.Abandon();
    EXPECT_FALSE(maker.get());
    EXPECT_FALSE(taker.get());
    handOff.Put(0, 1);  // dropped
    EXPECT_FALSE(handOff.TakeNext());
    EXPECT_TRUE(handOff.Abandoned());
}

}  // namespace
}  // namespace tallyleaf::host
