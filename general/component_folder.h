// The component folder: the folder libtallyleaf.so was loaded from. Report
// definitions and the default logo lie there, and it is the default
// application folder.
#pragma once

#include <string>

namespace tallyleaf::general {

std::string ComponentFolder();

}  // namespace tallyleaf::general
