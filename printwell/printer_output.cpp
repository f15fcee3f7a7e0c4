// PrintPdf: through the printing library (printwell/printer/), loaded on
// first use.
#include "printwell/printer_output.h"

#include "printwell/output_libraries.h"

namespace printwell {

PrintedJob PrintPdf(const std::string& pdf, const std::string& queue, const std::string& title,
                    const PrintOptions& options) {
    return PrinterLibrary().printPdf(pdf, queue, title, options);
}

}  // namespace printwell
