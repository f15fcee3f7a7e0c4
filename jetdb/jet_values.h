// How the Jet reader turns the bytes a Jet file stores into the values the
// engine keeps: these need no libmdb, so they are tested on bytes alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jetdb::values {

// Currency is a 64-bit count of ten-thousandths. The amount is the double
// nearest to that exact decimal (one rounding, from the decimal itself), so
// every amount of up to 15 significant digits, and so every one under 10^11
// and every whole one, reads back as the decimal Access shows.
double CurrencyAmount(std::int64_t tenThousandths);

// The exact decimal of a Currency value: "-12.5", "922337203685477.5807".
std::string CurrencyText(std::int64_t tenThousandths);

// A Replication ID (a GUID: 32-, 16- and 16-bit fields little-endian, then
// eight bytes) in its registry form, {00112233-4455-6677-8899-AABBCCDDEEFF}.
std::string ReplicationIdText(const unsigned char* sixteenBytes);

// A Single as the decimal Access shows for it (0.1, not 0.100000001490116).
double SingleAsDouble(float value);

// A Jet 4 text (Text or Memo) as UTF-8. Jet 4 stores UTF-16 little-endian;
// a text starting FF FE is compressed: a 0 byte where a character starts
// switches between one byte per character (the low byte; high byte 0) and
// two. Surrogate pairs become one character (emoji and the other characters
// past U+FFFF); a lone surrogate becomes U+FFFD.
std::string Jet4Text(std::string_view stored);

}  // namespace jetdb::values
