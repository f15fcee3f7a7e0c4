// PageLayout: sections go down the page; a section that does not fit below
// what is already there starts a new page, which opens with the page header
// in force, and takes with it the prints at the end of the old page that
// keep with it.
#include "printwell/page_layout.h"

#include <iterator>

namespace printwell {
namespace {

constexpr double kTolerance = 1e-9;

}  // namespace

PageLayout::PageLayout(const Definition& definition) : definition_(definition) {
    pages_.emplace_back();
    cursor_ = definition_.ContentTop();
}

void PageLayout::StartPage() {
    pages_.emplace_back();
    cursor_ = definition_.ContentTop();
    pageHasBody_ = false;
    repeatedOnPage_ = 0;
    if (repeat_) {
        PlacedSection header = *repeat_;
        header.top = cursor_;
        cursor_ += header.height;
        pages_.back().sections.push_back(std::move(header));
        repeatedOnPage_ = 1;
    }
}

std::vector<PlacedSection> PageLayout::TakeKeptPrints(std::size_t section, double height) {
    std::vector<PlacedSection>& onPage = pages_.back().sections;
    std::size_t first = onPage.size();
    bool tied = definition_.sections[section].keepWithPrevious;
    while (first > repeatedOnPage_) {
        const SectionDefinition& before = definition_.sections[onPage[first - 1].section];
        if (!tied && !before.keepWithNext) break;
        --first;
        tied = before.keepWithPrevious;
    }
    // A page whose whole body keeps together stays as it is: moving it all
    // would only leave an empty page behind.
    if (first == onPage.size() || first == repeatedOnPage_) return {};
    double needed = definition_.ContentTop() + (repeat_ ? repeat_->height : 0) + height;
    for (std::size_t i = first; i < onPage.size(); ++i) needed += onPage[i].height;
    if (needed > definition_.ContentBottom() + kTolerance) return {};
    std::vector<PlacedSection> kept(
        std::make_move_iterator(onPage.begin() + static_cast<std::ptrdiff_t>(first)),
        std::make_move_iterator(onPage.end()));
    onPage.erase(onPage.begin() + static_cast<std::ptrdiff_t>(first), onPage.end());
    return kept;
}

void PageLayout::PutOnPage(PlacedSection placed) {
    std::vector<PlacedSection>& onPage = pages_.back().sections;
    if (definition_.sections[placed.section].pageHeader) {
        // Printed where only page headers stand so far, it takes their
        // place instead of appearing below them.
        if (!pageHasBody_ && !onPage.empty()) {
            cursor_ = onPage.front().top;
            onPage.clear();
            repeatedOnPage_ = 0;
        }
        placed.top = cursor_;
        repeat_ = placed;
    } else {
        pageHasBody_ = true;
    }
    placed.top = cursor_;
    cursor_ += placed.height;
    onPage.push_back(std::move(placed));
}

void PageLayout::Place(std::size_t section, double height, std::vector<std::string> texts) {
    const SectionDefinition& printed = definition_.sections[section];
    if (printed.IsGroupHeading())
        group_ = section;
    else if (printed.pageHeader)
        group_.reset();
    // A section that cannot fit even on a fresh page is placed anyway (and
    // runs past the page's bottom) rather than pushing it on to page after
    // page.
    const bool fits = cursor_ + height <= definition_.ContentBottom() + kTolerance;
    const bool isPageHeader = printed.pageHeader;
    if (!fits && (pageHasBody_ || (isPageHeader && cursor_ > definition_.ContentTop()))) {
        std::vector<PlacedSection> kept = TakeKeptPrints(section, height);
        StartPage();
        for (PlacedSection& print : kept) PutOnPage(std::move(print));
    }
    PutOnPage(PlacedSection{section, cursor_, height, std::move(texts)});
}

}  // namespace printwell
