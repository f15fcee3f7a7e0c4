// UseParameter: the three selectors, by their exact names only.
#include "component/use_parameter.h"

#include <gtest/gtest.h>

namespace tallyleaf::component {
namespace {

TEST(UseParameterTest, AnswersTrueForTheThreeSelectorsOnly) {
    EXPECT_TRUE(UseParameter("bTenantEnabled"));
    EXPECT_TRUE(UseParameter("bFromEnabled"));
    EXPECT_TRUE(UseParameter("bToEnabled"));
    EXPECT_FALSE(UseParameter("btenantenabled"));
    EXPECT_FALSE(UseParameter("sTenantCode"));
    EXPECT_FALSE(UseParameter(""));
}

}  // namespace
}  // namespace tallyleaf::component
