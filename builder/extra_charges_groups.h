// ExtraChargesGroups: the GL codes of the extra charges as an SQL value list.
#pragma once

#include <string>

namespace tallyleaf::builder {

// "('xydhgus','A','B')": a placeholder code first, so the list is never
// empty, then every GL code of type 1 that pays extra charges.
std::string ExtraChargesGroups();

}  // namespace tallyleaf::builder
