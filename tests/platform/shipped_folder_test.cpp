// ShippedFolder: the folder of the loaded platform library, which a build
// shares with everything it ships.
#include "platform/shipped_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tallyleaf::platform {
namespace {

namespace fs = std::filesystem;

TEST(ShippedFolderTest, IsTheFolderOfTheLoadedPlatformLibrary) {
    const std::string folder = ShippedFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::exists(fs::path(folder) / "libtallyleaf-platform.so")) << folder;
    // The test runs against the build's own library, beside the command.
    EXPECT_EQ(fs::path(folder), fs::canonical(TALLYLEAF_BINARY_DIR));
    EXPECT_FALSE(folder.ends_with('/'));
}

}  // namespace
}  // namespace tallyleaf::platform
