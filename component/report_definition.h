// Where a report's definition file lies: the component folder, a separator,
// the report name exactly as the host gives it, and ".rdn". Folder parts and
// ".." in the name are the host's to choose (it keeps definitions where it
// likes, and runs this code in its own process), so they are used as they
// are. Only a NUL cannot be part of any path. PrintReport and the batch in
// host/ both use these two functions, so they agree on what a name means.
#pragma once

#include <string>
#include <string_view>

#include "platform/path_separator.h"

namespace tallyleaf::component {

// False for a name that no file can have: one holding NUL.
inline bool IsUsableReportName(std::string_view name) { return name.find('\0') == std::string_view::npos; }

// The definition path of `name` in `folder`; the extension is always added,
// also to a name that already ends in ".rdn".
inline std::string DefinitionPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    path += platform::kPathSeparator;
    path += name;
    path += ".rdn";
    return path;
}

}  // namespace tallyleaf::component
