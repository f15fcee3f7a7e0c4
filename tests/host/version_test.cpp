// tallyleaf --version: the component's version and the versions of the
// libraries loaded at run time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <regex>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace tallyleaf::host {
namespace {

using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::TempFolder;

TEST(VersionTest, NamesTheComponentVersionAndTheLibraries) {
    TempFolder folder;
    auto result = tallyleaf::testing::RunCommand({BinaryFolder() + "/tallyleaf", "--version"},
                                                 {{"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
                                                  {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")}},
                                                 folder);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::regex expected(
        "tallyleaf 1\\.00\\.0014\n"
        "SQLite ([0-9.]+)\n"
        "cairo [0-9]+\\.[0-9]+\\.[0-9]+\n"
        "pango [0-9]+\\.[0-9]+\\.[0-9]+\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(result.out, match, expected)) << result.out;
    // The version of the library loaded, which the test process loads too.
    EXPECT_EQ(match[1].str(), sqlite3_libversion());
    // Asking for the version touches no registry file.
    EXPECT_FALSE(std::filesystem::exists(folder.file("registry.reg")));
}

}  // namespace
}  // namespace tallyleaf::host
