// FileStamp: the same file keeps its stamp; a change of size or time, or
// another file under the name, changes it; only regular files have one.
#include "platform/file_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace tallyleaf::platform {
namespace {

using tallyleaf::testing::TempFolder;

void SetModified(const std::string& path, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileStampTest, TellsVersionsOfAFileApart) {
    TempFolder folder;
    const std::string path = folder.file("logo.bmp");
    { std::ofstream(path) << "BM1"; }
    SetModified(path, 1'000'000);
    const auto first = FileStamp::Of(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(FileStamp::Of(path), first);
    EXPECT_EQ(first->size, 3);
    EXPECT_EQ(first->modifiedNs, 1'000'000'000'000'000LL);

    SetModified(path, 1'000'001);
    const auto touched = FileStamp::Of(path);
    EXPECT_NE(touched, first);
    EXPECT_TRUE(touched->SameFile(*first));

    // Another file moved in under the name, same size and time.
    const std::string other = folder.file("other.bmp");
    { std::ofstream(other) << "BM2"; }
    SetModified(other, 1'000'001);
    std::filesystem::rename(other, path);
    const auto replaced = FileStamp::Of(path);
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(replaced->SameFile(*first));
    EXPECT_NE(replaced, touched);

    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(FileStamp::Of(fd), replaced);
    ::close(fd);
}

TEST(FileStampTest, OnlyRegularFilesHaveOne) {
    TempFolder folder;
    std::error_code error;
    EXPECT_FALSE(FileStamp::Of(folder.str(), &error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    EXPECT_FALSE(FileStamp::Of(folder.file("missing"), &error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(FileStamp::Of(folder.file("missing/below"), &error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(FileStamp::Of(-1));
}

}  // namespace
}  // namespace tallyleaf::platform
