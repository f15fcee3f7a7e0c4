// The section and field objects the engine hands out. A section keeps its
// fields; a field keeps its text and draws with its definition's text box.
// Both hold the definition they belong to, so a reference a caller keeps
// stays valid after the engine loads another definition.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engines/report.h"
#include "printwell/definition.h"
#include "printwell/definition_text_boxes.h"
#include "printwell/text_layout.h"

namespace printwell {

class Field final : public tallyleaf::engines::ReportField {
public:
    Field(std::shared_ptr<const Definition> definition, std::size_t section, std::size_t field,
          std::shared_ptr<DefinitionTextBoxes> boxes);

    void SetText(const std::string& text) override { text_ = text; }

    const std::string& Text() const { return text_; }
    void ClearText() { text_.clear(); }
    const FieldDefinition& Declared() const { return definition_->sections[section_].fields[field_]; }
    const Definition& Owner() const { return *definition_; }
    const std::string& SectionName() const { return definition_->sections[section_].name; }

    // The field's text box, shared with the other reports of the thread.
    TextBox& Box() { return boxes_->Field(section_, field_); }

private:
    std::shared_ptr<const Definition> definition_;
    std::size_t section_, field_;
    std::shared_ptr<DefinitionTextBoxes> boxes_;
    std::string text_;
};

class Section final : public tallyleaf::engines::ReportSection {
public:
    Section(std::shared_ptr<const Definition> definition, std::size_t index,
            std::shared_ptr<DefinitionTextBoxes> boxes);

    std::string Name() const override { return Declared().name; }
    void Clear() override;
    std::shared_ptr<tallyleaf::engines::ReportField> GetField(
        const tallyleaf::platform::Variant& name) override;

    const SectionDefinition& Declared() const { return definition_->sections[index_]; }
    const std::vector<std::shared_ptr<Field>>& Fields() const { return fields_; }

    // The height this print takes in `look` (the section's index, or the
    // look it takes under a group heading): the fixed height, or for a
    // growing section the extent of its content with wrapping fields
    // measured. `texts` are its fields' texts, in definition order.
    double MeasureHeight(std::size_t look, const std::vector<std::string>& texts);

private:
    std::shared_ptr<const Definition> definition_;
    std::size_t index_;
    std::shared_ptr<DefinitionTextBoxes> boxes_;
    std::vector<std::shared_ptr<Field>> fields_;
};

// The text of a name argument; anything but text is error kBadArgument.
std::string NameArgument(const tallyleaf::platform::Variant& name, const char* what);

}  // namespace printwell
