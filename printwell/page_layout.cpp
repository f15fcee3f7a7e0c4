// PageLayout: sections go down the page; a section that does not fit below
// what is already there starts a new page, which opens with the page header.
#include "printwell/page_layout.h"

namespace printwell {

PageLayout::PageLayout(const Definition& definition)
    : definition_(definition), pageHeader_(definition.FindSection(kPageHeaderSection)) {
    pages_.emplace_back();
    cursor_ = definition_.ContentTop();
}

void PageLayout::StartPage() {
    pages_.emplace_back();
    cursor_ = definition_.ContentTop();
    pageHasBody_ = false;
    if (repeat_) {
        PlacedSection header = *repeat_;
        header.top = cursor_;
        cursor_ += header.height;
        pages_.back().sections.push_back(std::move(header));
    }
}

void PageLayout::Place(std::size_t section, double height, std::vector<std::string> texts) {
    // A section that cannot fit even on a fresh page is placed anyway (and
    // clipped by the page edge) rather than pushing it on to page after page.
    const bool fits = cursor_ + height <= definition_.ContentBottom() + 1e-9;
    const bool isPageHeader = pageHeader_ && *pageHeader_ == section;
    if (!fits && (pageHasBody_ || (isPageHeader && cursor_ > definition_.ContentTop()))) StartPage();

    PlacedSection placed{section, cursor_, height, std::move(texts)};
    if (isPageHeader) {
        repeat_ = placed;
        // Printed right after a page break, it replaces the repeated copy
        // instead of appearing twice.
        auto& onPage = pages_.back().sections;
        if (!pageHasBody_ && !onPage.empty() && onPage.back().section == section && onPage.size() == 1) {
            cursor_ = onPage.back().top;
            onPage.pop_back();
        }
        placed.top = cursor_;
    }
    cursor_ += height;
    pages_.back().sections.push_back(std::move(placed));
    if (!isPageHeader) pageHasBody_ = true;
}

}  // namespace printwell
