// What `tallyleaf --version` prints: the component's version and the
// versions of the libraries a report's output depends on, as loaded.
#pragma once

#include <string>

namespace tallyleaf::host {

// "tallyleaf 1.00.0014" and one line per library (no newline at the end): SQLite (the property
// database), cairo and pango (the rendered pages). The library versions
// are those of the libraries loaded at run time, not of the headers built
// against, so a report of a problem names what really ran.
std::string VersionText();

}  // namespace tallyleaf::host
