// The laid-out pages of one report as a plain value: for each page, the
// sections printed on it, each with its place and the texts its fields
// showed. The report engine hands them back to a host that gathers many
// reports into one document (ReportOutput::DocumentPages), so that another
// engine object, on another thread, draws them exactly as the report's own
// PDF would show them. Only texts and numbers, so a host can also carry them
// between processes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tallyleaf::platform {

struct ReportPages {
    // One print of a section: its index among the definition's sections,
    // its top and height on the page in millimetres, one text per field in
    // the definition's order.
    struct Print {
        std::size_t section = 0;
        double top = 0;
        double height = 0;
        std::vector<std::string> texts;

        friend bool operator==(const Print&, const Print&) = default;
    };
    using Page = std::vector<Print>;

    // The definition file the pages were laid out with.
    std::string definitionPath;
    std::vector<Page> pages;

    friend bool operator==(const ReportPages&, const ReportPages&) = default;
};

}  // namespace tallyleaf::platform
