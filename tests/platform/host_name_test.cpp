// HostName: the system's host name, never empty.
#include "platform/host_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tallyleaf::platform {
namespace {

TEST(HostNameTest, IsTheSystemsNameOrLocalhost) {
    char name[256] = {};
    const bool known = ::gethostname(name, sizeof name - 1) == 0 && name[0];
    EXPECT_EQ(HostName(), known ? std::string(name) : std::string("localhost"));
    EXPECT_FALSE(HostName().empty());
}

}  // namespace
}  // namespace tallyleaf::platform
