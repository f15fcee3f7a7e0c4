// FileExists: regular visible files only.
#include "platform/file_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tallyleaf::platform {
namespace {

TEST(FileSearchTest, OnlyVisibleRegularFilesExist) {
    auto dir = std::filesystem::temp_directory_path() / "tallyleaf-file-search-test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "folder.rdn");
    std::ofstream(dir / "report.rdn") << "x";
    std::ofstream(dir / ".hidden.rdn") << "x";

    EXPECT_TRUE(FileExists((dir / "report.rdn").string()));
    EXPECT_FALSE(FileExists((dir / ".hidden.rdn").string()));
    EXPECT_FALSE(FileExists((dir / "folder.rdn").string()));
    EXPECT_FALSE(FileExists((dir / "missing.rdn").string()));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(std::string("bad\0name", 8)));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tallyleaf::platform
