// FreeSpaceBeside: the text's band (the height of its box) is searched for
// whatever else of the section reaches into it; the nearest thing on each
// side ends the free space, a clearance before it.
#include "printwell/free_space.h"

#include <algorithm>

#include "printwell/field_text.h"

namespace printwell {
namespace {

constexpr double kTolerance = 1e-6;

class Search {
public:
    Search(const Box& own, double sectionWidth) : own_(own), left_(0), right_(sectionWidth) {}

    // Something drawn from `left` to `right` and from `top` to `bottom`.
    void Obstacle(double left, double right, double top, double bottom) {
        if (!(top < own_.y + own_.height - kTolerance && bottom > own_.y + kTolerance)) return;
        if (right <= own_.x + kTolerance) {
            left_ = std::max(left_, right + kTextClearance);
        } else if (left >= own_.x + own_.width - kTolerance) {
            right_ = std::min(right_, left - kTextClearance);
        }
        // Something on top of the box itself was put there by the definition;
        // the text is drawn over it as it would be anyway.
    }

    // A drawn box: one around the text bounds it from inside, another one
    // is in the way like any other thing.
    void DrawnBox(const Box& box) {
        const bool around = box.x <= own_.x + kTolerance && box.y <= own_.y + kTolerance &&
                            box.x + box.width >= own_.x + own_.width - kTolerance &&
                            box.y + box.height >= own_.y + own_.height - kTolerance;
        if (!around) {
            Obstacle(box.x, box.x + box.width, box.y, box.y + box.height);
            return;
        }
        left_ = std::max(left_, box.x + kTextClearance);
        right_ = std::min(right_, box.x + box.width - kTextClearance);
    }

    FreeSpan Span() const { return {std::min(left_, own_.x), std::max(right_, own_.x + own_.width)}; }

private:
    const Box& own_;
    double left_, right_;
};

}  // namespace

FreeSpan FreeSpaceBeside(const SectionDefinition& section, const std::vector<std::string>& texts,
                         TextItem item, std::size_t index, double sectionWidth) {
    const Box& own = item == TextItem::Field ? section.fields[index].box : section.labels[index].box;
    Search search(own, sectionWidth);
    for (std::size_t i = 0; i < section.fields.size(); ++i) {
        const FieldDefinition& field = section.fields[i];
        if ((item == TextItem::Field && i == index) || !field.shownAlone) continue;
        if (ShowsNothing(section, texts, i)) continue;
        search.Obstacle(field.box.x, field.box.x + field.box.width, field.box.y,
                        field.box.y + field.box.height);
    }
    for (std::size_t i = 0; i < section.labels.size(); ++i) {
        const LabelDefinition& label = section.labels[i];
        if ((item == TextItem::Label && i == index) || label.text.empty()) continue;
        search.Obstacle(label.box.x, label.box.x + label.box.width, label.box.y,
                        label.box.y + label.box.height);
    }
    for (const BoxDefinition& box : section.boxes) search.DrawnBox(box.box);
    for (const LineDefinition& line : section.lines) {
        const double half = line.thickness / kPointsPerMillimetre / 2;
        search.Obstacle(std::min(line.x1, line.x2) - half, std::max(line.x1, line.x2) + half,
                        std::min(line.y1, line.y2) - half, std::max(line.y1, line.y2) + half);
    }
    return search.Span();
}

}  // namespace printwell
