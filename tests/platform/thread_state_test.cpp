// PerThread: one value per thread, made on first use, and ReleaseThreadState,
// which releases the calling thread's values, the latest made first, also
// those a release makes again.
#include "platform/thread_state.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tallyleaf::platform {
namespace {

std::vector<std::string>& Released() {
    static std::vector<std::string> released;
    return released;
}

struct Named {
    std::string name;
    ~Named() {
        if (!name.empty()) Released().push_back(name);
    }
};

const PerThread<Named> first;
const PerThread<Named> second;
const PerThread<int> counter;

// Reads `first` while it is released: the state it makes is released too.
struct ReadsFirstWhenReleased {
    ~ReadsFirstWhenReleased() { first.Get().name = "made again by a release"; }
};
const PerThread<ReadsFirstWhenReleased> reader;

class ThreadStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReleaseThreadState();
        Released().clear();
    }
    void TearDown() override { ReleaseThreadState(); }
};

TEST_F(ThreadStateTest, EachThreadHasItsOwnValue) {
    counter.Get() = 7;
    int seenByOther = -1;
    std::thread([&] {
        seenByOther = counter.Get();
        counter.Get() = 9;
    }).join();
    EXPECT_EQ(seenByOther, 0) << "a new thread starts with a value-initialised value";
    EXPECT_EQ(counter.Get(), 7);
}

TEST_F(ThreadStateTest, ReleaseGoesLatestFirstAndTheNextGetStartsAfresh) {
    second.Get().name = "second";
    first.Get().name = "first";
    counter.Get() = 5;
    ReleaseThreadState();
    EXPECT_EQ(Released(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(counter.Get(), 0);
    EXPECT_EQ(first.Get().name, "");
}

TEST_F(ThreadStateTest, AValueMadeDuringTheReleaseIsReleasedToo) {
    (void)reader.Get();
    first.Get().name = "first";
    ReleaseThreadState();
    EXPECT_EQ(Released(), (std::vector<std::string>{"first", "made again by a release"}))
        << "`first` goes, then the reader, which makes `first` again: that one goes too";
    EXPECT_EQ(first.Get().name, "");
}

TEST_F(ThreadStateTest, AThreadsValuesGoWhenItEnds) {
    std::thread([] { second.Get().name = "of the other thread"; }).join();
#ifdef _WIN32
    // A test program has no DLL entry point that ends a thread's values.
    GTEST_SKIP() << "released by Tallyleaf.dll's DllMain (tests/component/windows/module_lifetime_test.cpp)";
#endif
    EXPECT_EQ(Released(), (std::vector<std::string>{"of the other thread"}));
}

}  // namespace
}  // namespace tallyleaf::platform
