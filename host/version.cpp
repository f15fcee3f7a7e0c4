// VersionText from the component's version and the libraries' own answers.
#include "host/version.h"

#include <cairo.h>
#include <fmt/format.h>
#include <pango/pango.h>
#include <sqlite3.h>

namespace tallyleaf::host {

std::string VersionText() {
    return fmt::format(
        "tallyleaf {}\n"
        "SQLite {}\n"
        "cairo {}\n"
        "pango {}",
        TALLYLEAF_COMPONENT_VERSION, sqlite3_libversion(), cairo_version_string(), pango_version_string());
}

}  // namespace tallyleaf::host
