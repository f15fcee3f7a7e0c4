// NumberFormatWithComma: the format every amount of the rent summary prints
// with. The component answers it to the host as well, so the host can show
// amounts the way the report does.
#pragma once

#include <string>

namespace tallyleaf::builder {

// The money format: "0.00".
std::string NumberFormatWithComma();

}  // namespace tallyleaf::builder
