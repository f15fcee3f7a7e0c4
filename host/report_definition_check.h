// Whether a report name finds its definition, checked by the host before
// anything runs. PrintReport returns without a word when the definition is
// missing (the host application relies on that), so the command looks first,
// as PrintReport will look: in the folder the component is loaded from (the
// registered library's folder, symbolic links not followed), the name as
// given, ".rdn", by the same file search; and it says which file it looked
// for and which reports that folder holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tallyleaf::host {

// The message for a report name without a definition; nullopt when the
// definition is there, or when the component's class is not registered (its
// creation then says what is wrong).
std::optional<std::string> MissingDefinition(const std::string& report);

// The report names a folder offers: its visible .rdn files, without the
// extension, sorted, each after `prefix` (the folder part of the name asked
// for, so they can be given as they are shown).
std::vector<std::string> ReportsIn(const std::string& folder, const std::string& prefix);

}  // namespace tallyleaf::host
