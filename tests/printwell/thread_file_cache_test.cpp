// The per-thread file cache: a value is made once per unchanged file and
// thread, again when the file changes, and never kept for a missing file.
#include "printwell/thread_file_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_folder.h"

namespace printwell {
namespace {

using tallyleaf::testing::TempFolder;

TEST(ThreadFileCache, MakesOncePerUnchangedFileAndThread) {
    TempFolder folder;
    const std::string path = folder.write("a.txt", "one");
    int made = 0;
    auto get = [&] { return ThreadFileCache<int>::Get(path, [&] { return ++made; }); };
    EXPECT_EQ(get(), 1);
    EXPECT_EQ(get(), 1);
    EXPECT_EQ(made, 1);

    // Another thread makes its own.
    int seenElsewhere = 0;
    std::thread([&] { seenElsewhere = get(); }).join();
    EXPECT_EQ(seenElsewhere, 2);
    EXPECT_EQ(get(), 1);

    // A changed file (here: its size) is read again.
    folder.write("a.txt", "changed");
    EXPECT_EQ(get(), 3);
    EXPECT_EQ(get(), 3);
}

TEST(ThreadFileCache, KeepsNothingForAMissingFileOrAFailedMake) {
    TempFolder folder;
    const std::string missing = folder.file("missing.txt");
    int made = 0;
    EXPECT_EQ(ThreadFileCache<int>::Get(missing, [&] { return ++made; }), 1);
    EXPECT_EQ(ThreadFileCache<int>::Get(missing, [&] { return ++made; }), 2);

    const std::string path = folder.write("b.txt", "x");
    EXPECT_THROW(ThreadFileCache<int>::Get(path, []() -> int { throw std::runtime_error("bad file"); }),
                 std::runtime_error);
    EXPECT_EQ(ThreadFileCache<int>::Get(path, [] { return 7; }), 7);
}

}  // namespace
}  // namespace printwell
