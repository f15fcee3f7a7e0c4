// DefinitionTextBoxes: the boxes of a definition, and the thread's few kept
// sets of them.
#include "printwell/definition_text_boxes.h"

#include <algorithm>

#include "printwell/thread_kept.h"

namespace printwell {

DefinitionTextBoxes::DefinitionTextBoxes(const Definition& definition,
                                         std::shared_ptr<const TextContext> context)
    : context_(std::move(context)) {
    context_->UseFontsOf(definition);
    for (const SectionDefinition& section : definition.sections) {
        auto& fields = fields_.emplace_back();
        for (const FieldDefinition& field : section.fields)
            fields.push_back(
                std::make_unique<TextBox>(*context_, field.style, field.box.width, field.box.height));
        auto& labels = labels_.emplace_back();
        for (const LabelDefinition& label : section.labels)
            labels.push_back(
                std::make_unique<TextBox>(*context_, label.style, label.box.width, label.box.height));
    }
    if (definition.footer)
        footer_ = std::make_unique<TextBox>(*context_, definition.footer->style, definition.ContentWidth(),
                                            definition.footer->height);
}

std::shared_ptr<DefinitionTextBoxes> DefinitionTextBoxes::ForThread(
    const std::shared_ptr<const Definition>& definition, const std::shared_ptr<const TextContext>& context) {
    // A batch prints from one definition; a handful covers a program that
    // mixes a few reports. Each entry holds its definition, so a pointer
    // found here always means that very definition.
    constexpr std::size_t kKept = 4;
    struct Entry {
        std::shared_ptr<const Definition> definition;
        std::shared_ptr<const TextContext> context;
        std::shared_ptr<DefinitionTextBoxes> boxes;
    };
    thread_local ThreadKept<std::vector<Entry>> kept;
    std::vector<Entry>& entries = kept.Get();
    auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
        return entry.definition == definition && entry.context == context;
    });
    if (found != entries.end()) return found->boxes;
    if (entries.size() >= kKept) entries.erase(entries.begin());
    auto boxes = std::make_shared<DefinitionTextBoxes>(*definition, context);
    entries.push_back(Entry{definition, context, boxes});
    return boxes;
}

}  // namespace printwell
