// The host's error text: number, HRESULT in eight upper-case hex digits,
// description.
#include "host/error_text.h"

#include <gtest/gtest.h>

namespace tallyleaf::host {
namespace {

// The HRESULT is 0x800A0000 plus the number: 457 is 0x1C9 and gives 0x800A01C9, 3078 is 0xC06 and
// gives 0x800A0C06. An empty description still leaves the colon and space.
TEST(ErrorTextTest, ShowsNumberHresultAndDescription) {
    EXPECT_EQ(ErrorText(457, "This key is already associated with an element of this collection"),
              "error 457 (0x800A01C9): This key is already associated with an element of this collection");
    EXPECT_EQ(ErrorText(5, "--param needs NAME=VALUE, got 'bad'"),
              "error 5 (0x800A0005): --param needs NAME=VALUE, got 'bad'");
    EXPECT_EQ(ErrorText(3078, ""), "error 3078 (0x800A0C06): ");
}

TEST(ErrorTextTest, TheErrorLineGoesToStandardError) {
    ::testing::internal::CaptureStderr();
    // The error is built from its number alone, yet the line carries a description, the program's
    // name and a newline.
    PrintErrorLine(platform::Error::Runtime(platform::errors::kObjectRequired));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tallyleaf: error 424 (0x800A01A8): Object required\n");
}

}  // namespace
}  // namespace tallyleaf::host
