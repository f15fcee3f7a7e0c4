// Points module General's application folder, where reported errors are
// logged, at a temporary folder while it lives, so the errors a test reports
// on purpose never land in the log of the file system's root.
#pragma once

#include <string>

#include "general/general_state.h"
#include "support/temp_folder.h"

namespace tallyleaf::testing {

class ScopedApplicationFolder {
public:
    ScopedApplicationFolder() : saved_(general::General().sAppPath) {
        general::General().sAppPath = folder_.str();
    }
    ~ScopedApplicationFolder() { general::General().sAppPath = saved_; }
    ScopedApplicationFolder(const ScopedApplicationFolder&) = delete;
    ScopedApplicationFolder& operator=(const ScopedApplicationFolder&) = delete;

    const TempFolder& folder() const { return folder_; }

private:
    TempFolder folder_;
    std::string saved_;
};

}  // namespace tallyleaf::testing
