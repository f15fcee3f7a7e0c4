// The page model of a report run: every printed section is recorded with
// the page it landed on, its top and height and a copy of its field texts.
// Pages are rendered only when the report ends, which is what lets the page
// footer say "Page N of M". PageLayout places sections one below the other,
// starts a new page when a section does not fit, taking along the prints
// that are kept with it, and repeats the page header in force (the last
// page header section printed) at the top of each new page. It also follows
// the group heading in force, whose layouts the prints under it take.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "printwell/definition.h"

namespace printwell {

struct PlacedSection {
    std::size_t section = 0;         // index in Definition::sections: a section or its look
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

    // The look a print of named section `section` takes now: the one the
    // group heading in force gives it, else the section itself.
    std::size_t LookOf(std::size_t section) const {
        return group_ ? definition_.sections[*group_].LookUnder(section) : section;
    }

    // Places one print of a section (or of the look LookOf gave) of the
    // given height. A group heading's print puts its group in force; a page
    // header's, or another heading's, ends it.
    void Place(std::size_t section, double height, std::vector<std::string> texts);

    // The pages so far; at least one (a report that printed nothing is one
    // empty page).
    const std::vector<Page>& Pages() const { return pages_; }

private:
    void StartPage();
    // Puts a print at the cursor of the current page.
    void PutOnPage(PlacedSection placed);
    // The prints at the end of the current page that must go to the next
    // page with a print of `section`, `height` high, taken off the page;
    // none when they would leave the page without a body or would not fit
    // on the next one.
    std::vector<PlacedSection> TakeKeptPrints(std::size_t section, double height);

    const Definition& definition_;
    std::optional<PlacedSection> repeat_;  // the page header in force, as last printed
    std::optional<std::size_t> group_;     // the group heading in force
    std::vector<Page> pages_;
    double cursor_ = 0;               // where the next section goes
    bool pageHasBody_ = false;        // anything besides page headers
    std::size_t repeatedOnPage_ = 0;  // the page's first prints that are the repeated page header (0 or 1)
};

}  // namespace printwell
