// Section and Field: lookups by name, Clear, and the height of a print.
#include "printwell/report_objects.h"

#include <fmt/format.h>

#include <algorithm>

#include "printwell/errors.h"
#include "printwell/field_text.h"

namespace printwell {

using tallyleaf::platform::Variant;

// `what` only goes into the message, so the error tells the caller which call was given the wrong
// kind of name.
std::string NameArgument(const Variant& name, const char* what) {
    if (name.type() != Variant::Type::Text)
        Raise(errors::kBadArgument,
              fmt::format("{} needs a name given as text. Pass the name in quotes.", what));
    return name.asText();
}

Field::Field(std::shared_ptr<const Definition> definition, std::size_t section, std::size_t field,
             std::shared_ptr<DefinitionTextBoxes> boxes)
    : definition_(std::move(definition)), section_(section), field_(field), boxes_(std::move(boxes)) {}

Section::Section(std::shared_ptr<const Definition> definition, std::size_t index,
                 std::shared_ptr<DefinitionTextBoxes> boxes)
    : definition_(std::move(definition)), index_(index), boxes_(std::move(boxes)) {
    // Fields are added in definition order, so fields_[i] stands for Declared().fields[i];
    // GetField relies on the two lists having the same indexes.
    for (std::size_t i = 0; i < Declared().fields.size(); ++i)
        fields_.push_back(std::make_shared<Field>(definition_, index_, i, boxes_));
}

// Only the texts are emptied. The Field objects stay, so references handed out by GetField remain
// usable for the next print.
void Section::Clear() {
    for (auto& field : fields_) field->ClearText();
}

std::shared_ptr<tallyleaf::engines::ReportField> Section::GetField(const Variant& name) {
    const std::string wanted = NameArgument(name, "GetField");
    auto index = Declared().FindField(wanted);
    if (!index)
        Raise(errors::kUnknownField,
              fmt::format("Section \"{}\" of report definition {} has no field \"{}\". Check the field name "
                          "against the definition file.",
                          Declared().name, definition_->path, wanted));
    // Each lookup of a name gives the same shared object, so a text set through one reference
    // shows through the others.
    return fields_[*index];
}

// The layout comes from `look`, which may differ from index_, and the texts from the argument, not
// from fields_. In a growing section of height 10, a wrapping field at y 4 with box height 5 and
// text measuring 12 gives max(10, 4 + 12) = 16.
double Section::MeasureHeight(std::size_t look, const std::vector<std::string>& texts) {
    const SectionDefinition& declared = definition_->sections[look];
    if (!declared.grows) return declared.height;
    // Starting from the declared height means content can lengthen the section but never shorten
    // it.
    double bottom = declared.height;
    std::string scratch;
    for (std::size_t i = 0; i < declared.fields.size(); ++i) {
        const FieldDefinition& field = declared.fields[i];
        if (!field.shownAlone) continue;
        double height = field.box.height;
        if (field.kind == FieldKind::Text && field.style.wrap) {
            const std::string_view shown = ShownText(declared, texts, i, scratch);
            // An empty text keeps the declared box height, and a short one never shrinks it.
            if (!shown.empty()) height = std::max(height, boxes_->Field(look, i).TextHeight(shown));
        }
        bottom = std::max(bottom, field.box.y + height);
    }
    for (const LabelDefinition& label : declared.labels)
        bottom = std::max(bottom, label.box.y + label.box.height);
    for (const BoxDefinition& box : declared.boxes) bottom = std::max(bottom, box.box.y + box.box.height);
    // Either end of a line may be the lower one, so both are compared.
    for (const LineDefinition& line : declared.lines) bottom = std::max({bottom, line.y1, line.y2});
    return bottom;
}

}  // namespace printwell
