// FileExists: regular visible files only.
#include "platform/file_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace tallyleaf::platform {
namespace {

TEST(FileSearchTest, OnlyVisibleRegularFilesExist) {
    // A folder of the test's own, so parallel runs never share it.
    tallyleaf::testing::TempFolder folder;
    const std::filesystem::path dir = folder.str();
    std::filesystem::create_directories(dir / "folder.rdn");
    std::ofstream(dir / "report.rdn") << "x";
    std::ofstream(dir / ".hidden.rdn") << "x";

    EXPECT_TRUE(FileExists((dir / "report.rdn").string()));
    EXPECT_FALSE(FileExists((dir / ".hidden.rdn").string()));
    EXPECT_FALSE(FileExists((dir / "folder.rdn").string()));
    EXPECT_FALSE(FileExists((dir / "missing.rdn").string()));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(std::string("bad\0name", 8)));
}

}  // namespace
}  // namespace tallyleaf::platform
