// How the host shows a numbered error: "error N (0xHHHHHHHH): DESCRIPTION",
// with the HRESULT a COM client gets for N, and on standard error as a line
// of its own after "tallyleaf: ". The batch summary lists failed reports
// with the same text.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace tallyleaf::host {

inline std::string ErrorText(std::int32_t number, std::string_view description) {
    return fmt::format("error {} (0x{:08X}): {}", number,
                       static_cast<std::uint32_t>(platform::Error::HresultFor(number)), description);
}

// "tallyleaf: error N (0x...): DESCRIPTION" on standard error.
inline void PrintErrorLine(const platform::Error& error) {
    std::cerr << "tallyleaf: " << ErrorText(error.number(), error.description()) << "\n";
}

}  // namespace tallyleaf::host
