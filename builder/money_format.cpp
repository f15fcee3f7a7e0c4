// NumberFormatWithComma: two decimals, no grouping (see platform::Format).
#include "builder/money_format.h"

namespace tallyleaf::builder {

std::string NumberFormatWithComma() { return "0.00"; }

}  // namespace tallyleaf::builder
