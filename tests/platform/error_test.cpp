// Error numbers, standard texts, their HRESULTs, and the numbered error of
// any exception.
#include "platform/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace tallyleaf::platform {
namespace {

// Checks that an error number becomes the low 16 bits of an HRESULT starting at 0x800A0000, that a
// known number brings its standard text, and that a thrown object of whatever type turns into one
// numbered Error. The first two tests build errors directly. The third throws from a table of
// callables; NumberedFrom catches each and passes the current exception to NumberedError. For
// example, 457 is 0x1C9 and gives 0x800A01C9.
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

Error NumberedFrom(auto&& raise) {
    try {
        raise();
    } catch (...) {
        // The conversion runs inside the handler because std::current_exception is null once
        // nothing is being handled.
        return NumberedError(std::current_exception());
    }
    ADD_FAILURE() << "nothing was raised";
    // Reached only if raise returned normally; the failure is already recorded, and the caller
    // still gets an Error to compare.
    return Error(0, "", "");
}

TEST(ErrorTest, EveryExceptionBecomesANumberedError) {
    const struct {
        std::function<void()> raise;
        std::int32_t number;
        const char* source;
        const char* description;
    } cases[] = {
        {[] { throw Error(3078, "Tallyleaf Database Engine", "no table"); }, 3078,
         "Tallyleaf Database Engine", "no table"},
        {[] { throw std::bad_alloc(); }, errors::kOutOfMemory, kRuntimeSource, "Out of memory"},
        {[] { throw std::runtime_error("disk on fire"); }, errors::kInternalError, kRuntimeSource,
         "Internal error: disk on fire"},
        {[] { throw 42; }, errors::kInternalError, kRuntimeSource, "Internal error"},
    };
    for (const auto& c : cases) {
        const Error e = NumberedFrom(c.raise);
        EXPECT_EQ(e.number(), c.number) << c.description;
        EXPECT_EQ(e.source(), c.source) << c.description;
        EXPECT_EQ(e.description(), c.description);
    }
    // Row 2 is the runtime_error. 0x33 is 51, the number of kInternalError.
    EXPECT_EQ(static_cast<std::uint32_t>(NumberedFrom(cases[2].raise).hresult()), 0x800A0033u);
}

}  // namespace
}  // namespace tallyleaf::platform
