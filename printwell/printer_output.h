// Printing through CUPS: a finished PDF document sent to a queue (or the CUPS
// default destination) as one job titled with the report's name and whom
// it is for. The CUPS
// server is the one the environment names (CUPS_SERVER, client.conf), looked
// up afresh for every job. The work is done by the printing library
// (printwell/printer/), loaded on first use.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/report_destination.h"

namespace printwell {

// Job options by their CUPS names ("copies", "page-ranges", "sides", ...),
// as a print dialog chooses them; they take the place of the queue's own
// defaults of the same name.
using PrintOptions = std::vector<std::pair<std::string, std::string>>;

// The job's title as the queue lists it, so a pile of printed statements
// can be told apart: "RentSummary SMITH01 (Ann Smith)", the report's name
// alone when the host names no recipient. Made drawable UTF-8 (see
// drawable_text.h) on one line, and cut at a character to the 255 bytes
// IPP allows a job's name.
std::string PrintJobTitle(const std::string& report, const tallyleaf::platform::ReportRecipient& recipient);

struct PrintedJob {
    std::string queue;
    int id = 0;
};

// Returns once CUPS has accepted the job. Throws platform::Error
// kPrintFailed with CUPS's own message when there is no server, no such
// queue (or no default one), or the job is refused, and naming the file
// when the printing library cannot be loaded.
PrintedJob PrintPdf(const std::string& pdf, const std::string& queue, const std::string& title,
                    const PrintOptions& options = {});

}  // namespace printwell
