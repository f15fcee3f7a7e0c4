// ShownText: a field's own text, or its lines joined by line breaks, with
// the blank ones dropped when the field says so.
#include "printwell/field_text.h"

namespace printwell {
namespace {

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos; }

// Appends `text` to `out` as lines of their own, leaving out blank lines
// when `dropEmpty`.
void AppendLines(std::string_view text, bool dropEmpty, bool& first, std::string& out) {
    if (!dropEmpty) {
        if (!first) out += '\n';
        out += text;
        first = false;
        return;
    }
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!IsBlank(line)) {
            if (!first) out += '\n';
            out += line;
            first = false;
        }
        start = end + 1;
    }
}

}  // namespace

std::string_view ShownText(const SectionDefinition& section, const std::vector<std::string>& texts,
                           std::size_t field, std::string& scratch) {
    const FieldDefinition& declared = section.fields[field];
    auto text = [&](std::size_t index) -> std::string_view {
        return index < texts.size() ? std::string_view(texts[index]) : std::string_view();
    };
    if (declared.lines.empty() && !declared.dropEmptyLines) return text(field);
    scratch.clear();
    bool first = true;
    if (declared.lines.empty()) {
        AppendLines(text(field), true, first, scratch);
    } else {
        for (std::size_t line : declared.lines)
            AppendLines(text(line), declared.dropEmptyLines, first, scratch);
    }
    return scratch;
}

bool ShowsNothing(const SectionDefinition& section, const std::vector<std::string>& texts,
                  std::size_t field) {
    std::string scratch;
    return ShownText(section, texts, field, scratch).empty();
}

}  // namespace printwell
