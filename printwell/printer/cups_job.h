// The printing library (libprintwell-printer.so): a finished PDF document
// sent to CUPS as one job. Only the engine's printer output loads it, and
// with it libcups; see printwell/output_libraries.h.
#pragma once

#include <string>

#include "printwell/printer_output.h"

namespace printwell::printer {

// What printwell::PrintPdf does (printwell/printer_output.h).
PrintedJob PrintPdf(const std::string& pdf, const std::string& queue, const std::string& title,
                    const PrintOptions& options);

}  // namespace printwell::printer
