// The text boxes of one definition (its fields, labels and footer), shared by
// every report a thread prints from that definition. A box keeps the layouts
// it has shaped, so a batch shapes a label, or a text that comes back from
// statement to statement (a month, an amount), once per thread rather than
// once per report.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "printwell/definition.h"
#include "printwell/text_layout.h"

namespace printwell {

class DefinitionTextBoxes {
public:
    DefinitionTextBoxes(const Definition& definition, std::shared_ptr<const TextContext> context);

    TextBox& Field(std::size_t section, std::size_t field) { return *fields_[section][field]; }
    TextBox& Label(std::size_t section, std::size_t label) { return *labels_[section][label]; }
    // Null for a definition without a page footer.
    TextBox* Footer() { return footer_.get(); }

    // The calling thread's boxes for `definition` drawn with `context`, made
    // on first use. Only the few definitions used last are kept.
    static std::shared_ptr<DefinitionTextBoxes> ForThread(const std::shared_ptr<const Definition>& definition,
                                                          const std::shared_ptr<const TextContext>& context);

private:
    std::shared_ptr<const TextContext> context_;                          // the boxes draw with it
    std::vector<std::vector<std::unique_ptr<TextBox>>> fields_, labels_;  // per section
    std::unique_ptr<TextBox> footer_;
};

}  // namespace printwell
