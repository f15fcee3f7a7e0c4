// The page model of a report run: every printed section is recorded with
// the page it landed on, its top and height and a copy of its field texts.
// Pages are rendered only when the report ends, which is what lets the page
// footer say "Page N of M". PageLayout places sections one below the other,
// starts a new page when a section does not fit, and repeats the page header
// at the top of each new page once it has been printed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "printwell/definition.h"

namespace printwell {

struct PlacedSection {
    std::size_t section = 0;         // index in Definition::sections
    double top = 0;                  // millimetres from the page's top edge
    double height = 0;               // as measured when printed
    std::vector<std::string> texts;  // one per field, in definition order
};

struct Page {
    std::vector<PlacedSection> sections;
};

class PageLayout {
public:
    // The definition must outlive the layout.
    explicit PageLayout(const Definition& definition);

    // Places one print of a section of the given height.
    void Place(std::size_t section, double height, std::vector<std::string> texts);

    // The pages so far; at least one (a report that printed nothing is one
    // empty page).
    const std::vector<Page>& Pages() const { return pages_; }

private:
    void StartPage();

    const Definition& definition_;
    std::optional<std::size_t> pageHeader_;  // index of "PageHeader", if defined
    std::optional<PlacedSection> repeat_;    // the page header as last printed
    std::vector<Page> pages_;
    double cursor_ = 0;         // where the next section goes
    bool pageHasBody_ = false;  // anything besides the repeated page header
};

}  // namespace printwell
