// The machine registry file most command tests start from: REGEDIT4 with
// the host's "apppath" naming the folder that holds the test's database.
#pragma once

#include <string>

namespace tallyleaf::testing {

inline std::string MachineRegistryWithAppPath(const std::string& folder) {
    return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\r\n\"apppath\"=\"" + folder +
           "\"\r\n";
}

}  // namespace tallyleaf::testing
