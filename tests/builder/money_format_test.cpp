// NumberFormatWithComma: the same format on every call.
#include "builder/money_format.h"

#include <gtest/gtest.h>

namespace tallyleaf::builder {
namespace {

TEST(MoneyFormatTest, IsTwoDecimals) {
    EXPECT_EQ(NumberFormatWithComma(), "0.00");
    EXPECT_EQ(NumberFormatWithComma(), "0.00");
}

}  // namespace
}  // namespace tallyleaf::builder
