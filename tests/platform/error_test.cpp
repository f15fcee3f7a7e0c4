// Error numbers, standard texts and their HRESULTs.
#include "platform/error.h"

#include <gtest/gtest.h>

namespace tallyleaf::platform {
namespace {

TEST(ErrorTest, MapsNumberToAutomationHresult) {
    EXPECT_EQ(static_cast<std::uint32_t>(Error::HresultFor(457)), 0x800A01C9u);
    EXPECT_EQ(static_cast<std::uint32_t>(Error::HresultFor(5)), 0x800A0005u);
    EXPECT_EQ(static_cast<std::uint32_t>(Error::Runtime(3078, "x").hresult()), 0x800A0C06u);
}

TEST(ErrorTest, RuntimeErrorCarriesStandardDescriptionAndSource) {
    Error e = Error::Runtime(errors::kKeyInUse);
    EXPECT_EQ(e.number(), 457);
    EXPECT_EQ(e.source(), "Tallyleaf");
    EXPECT_EQ(e.description(), "This key is already associated with an element of this collection");
    EXPECT_STREQ(e.what(), e.description().c_str());
    EXPECT_EQ(Error::Runtime(5, "custom").description(), "custom");
}

}  // namespace
}  // namespace tallyleaf::platform
