// The Jet reader's conversions of stored bytes, on bytes alone: Jet 4 texts
// (UTF-16, compressed or not, surrogate pairs, lone surrogates, a half
// character at the end), Replication IDs, and Currency's exact decimal and
// its nearest double.
#include "jetdb/jet_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace jetdb::values {
namespace {

TEST(JetValues, Jet4TextsBecomeUtf8) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"UTF-16", "R\0e\0n\0t\0"s, "Rent"},
        {"beyond Latin-1", "\xAC\x20"s, "\xE2\x82\xAC"},  // the euro sign
        {"a surrogate pair", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"a lone high surrogate",
         "\x3D\xD8"
         "a\0"s,
         "\xEF\xBF\xBD"
         "a"},
        {"a lone low surrogate", "\x00\xDE"s, "\xEF\xBF\xBD"},
        {"a high surrogate at the end", "a\0\x3D\xD8"s, "a\xEF\xBF\xBD"},
        {"half a character at the end", "a\0b"s, "a"},
        {"compressed",
         "\xFF\xFE"
         "abc"s,
         "abc"},
        {"compressed with a run of two bytes",
         "\xFF\xFE"
         "a\0\xAC\x20\0b"s,
         "a\xE2\x82\xAC"
         "b"},
        {"compressed, Latin-1", "\xFF\xFE\xE9"s, "\xC3\xA9"},
        // Not compressed without the FF FE mark: a 0 byte is a character's half.
        {"a NUL character", "a\0\0\0b\0"s, "a\0b"s},
    };
    for (const auto& c : cases) EXPECT_EQ(Jet4Text(c.stored), c.expected) << c.name;
}

TEST(JetValues, ReplicationIdsHaveFiveGroups) {
    const unsigned char guid[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(ReplicationIdText(guid), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
}

TEST(JetValues, CurrencyIsItsExactDecimalAndTheNearestDouble) {
    struct Case {
        std::int64_t tenThousandths;
        const char* text;
        double amount;
    } cases[] = {
        {0, "0", 0.0},
        {10000, "1", 1.0},
        {-5, "-0.0005", -0.0005},
        {1234500, "123.45", 123.45},
        {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807", 922337203685477.5807},
        {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808", -922337203685477.5808},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CurrencyText(c.tenThousandths), c.text);
        EXPECT_EQ(CurrencyAmount(c.tenThousandths), c.amount) << c.text;
    }
}

TEST(JetValues, SinglesReadAsTheDecimalAccessShows) {
    EXPECT_EQ(SingleAsDouble(0.1f), 0.1);
    EXPECT_EQ(SingleAsDouble(-2.5f), -2.5);
}

}  // namespace
}  // namespace jetdb::values
