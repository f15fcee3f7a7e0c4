// What GTK's print dialog chose, as the CUPS job options the engine's
// printer output sends: copies, collation, order, the pages (ranges, or the
// page the window shows), sides, pages per sheet, even or odd pages, when
// to print, and the printer's own options, which GTK keeps as settings
// named "cups-" and the option's name. GTK's own CUPS backend sends a job
// the same way.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <ctime>

#include "printwell/printer_output.h"

namespace printwell::window {

// `currentPage` (from 0) is the page printed when the dialog chose "Current
// Page"; `now` is the time a "print at" time of day is taken from.
PrintOptions CupsOptions(GtkPrintSettings* settings, std::size_t currentPage, std::time_t now);

}  // namespace printwell::window
