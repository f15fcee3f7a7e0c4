// PrintPdf: through the printing library (printwell/printer/), loaded on
// first use; and the job's title.
#include "printwell/printer_output.h"

#include "printwell/drawable_text.h"
#include "printwell/output_libraries.h"

namespace printwell {

std::string PrintJobTitle(const std::string& report, const tallyleaf::platform::ReportRecipient& recipient) {
    std::string title = report;
    if (!recipient.code.empty()) title += " " + recipient.code;
    if (!recipient.name.empty()) title += " (" + recipient.name + ")";
    title = DrawableUtf8(title);
    for (char& c : title)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    constexpr std::size_t kLongest = 255;
    if (title.size() > kLongest) {
        std::size_t cut = kLongest;
        // Not inside a character: back to the byte that starts one.
        while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
        title.resize(cut);
    }
    return title;
}

PrintedJob PrintPdf(const std::string& pdf, const std::string& queue, const std::string& title,
                    const PrintOptions& options) {
    return PrinterLibrary().printPdf(pdf, queue, title, options);
}

}  // namespace printwell
