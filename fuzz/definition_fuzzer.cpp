// Fuzzes the report definition parser (ParseDefinition, TOML via toml++).
// Besides "no crash", it checks:
//  - a refused definition raises the engine's syntax or content error, whose
//    description names the file and says to correct it; nothing else escapes;
//  - an accepted definition can be laid out: every measure is a finite
//    number, sizes are positive, the page leaves room between its margins,
//    no section is taller than a page, and every section and field is found
//    by its name.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "printwell/definition.h"
#include "printwell/errors.h"

namespace {

constexpr const char* kPath = "fuzz.rdn";

[[noreturn]] void Fail(const char* what, std::string_view input, std::string_view detail = {}) {
    std::fprintf(stderr, "%s\n  detail: %.*s\n--- definition ---\n%.*s\n", what,
                 static_cast<int>(detail.size()), detail.data(), static_cast<int>(input.size()),
                 input.data());
    std::abort();
}

bool Finite(double v) { return std::isfinite(v); }
bool Measure(double v) { return Finite(v) && v >= 0; }
bool Size(double v) { return Finite(v) && v > 0; }

void CheckStyle(const printwell::TextStyle& style, std::string_view input) {
    if (!Size(style.font.size) || style.font.size > 500) Fail("a font size out of range", input);
    if (style.font.weight < 100 || style.font.weight > 1000) Fail("a font weight out of range", input);
    if (style.font.family.empty()) Fail("an empty font family", input);
    for (double c : {style.color.red, style.color.green, style.color.blue})
        if (!(c >= 0 && c <= 1)) Fail("a colour channel out of range", input);
}

void CheckBox(const printwell::Box& box, std::string_view input) {
    if (!Measure(box.x) || !Measure(box.y) || !Size(box.width) || !Size(box.height))
        Fail("a box with a position or size that cannot be laid out", input);
}

void CheckDefinition(const printwell::Definition& d, std::string_view input) {
    const auto& page = d.page;
    if (!Size(page.width) || !Size(page.height)) Fail("a page size that cannot be laid out", input);
    for (double m : {page.marginTop, page.marginBottom, page.marginLeft, page.marginRight})
        if (!Measure(m)) Fail("a margin that cannot be laid out", input);
    double printable = d.ContentBottom() - d.ContentTop();
    if (!Size(d.ContentWidth()) || !Size(printable)) Fail("no room between the margins", input);
    if (d.footer) {
        if (!Size(d.footer->height)) Fail("a footer height that cannot be laid out", input);
        CheckStyle(d.footer->style, input);
    }
    for (std::size_t s = 0; s < d.sections.size(); ++s) {
        const auto& section = d.sections[s];
        if (section.name.empty() || d.FindSection(section.name) != s)
            Fail("a section not found by its name", input);
        if (!Measure(section.height) || section.height > printable)
            Fail("a section height that does not fit a page", input);
        for (std::size_t f = 0; f < section.fields.size(); ++f) {
            const auto& field = section.fields[f];
            if (field.name.empty() || section.FindField(field.name) != f)
                Fail("a field not found by its name", input);
            CheckBox(field.box, input);
            CheckStyle(field.style, input);
        }
        for (const auto& label : section.labels) {
            CheckBox(label.box, input);
            CheckStyle(label.style, input);
        }
        for (const auto& line : section.lines) {
            if (!Measure(line.x1) || !Measure(line.y1) || !Measure(line.x2) || !Measure(line.y2) ||
                !Size(line.thickness))
                Fail("a line that cannot be drawn", input);
        }
        for (const auto& box : section.boxes) {
            CheckBox(box.box, input);
            if (!Measure(box.thickness)) Fail("a box outline that cannot be drawn", input);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        CheckDefinition(printwell::ParseDefinition(input, kPath), input);
    } catch (const tallyleaf::platform::Error& e) {
        if (e.number() != printwell::errors::kDefinitionSyntax &&
            e.number() != printwell::errors::kDefinitionInvalid)
            Fail("refused with an unexpected error number", input, e.description());
        if (e.source() != printwell::kErrorSource) Fail("refused with another source", input, e.source());
        if (e.description().find(kPath) == std::string::npos ||
            e.description().find("Correct the definition file") == std::string::npos)
            Fail("the refusal does not name the file or say what to do", input, e.description());
    } catch (const std::exception& e) {
        Fail("an exception that is not an engine error", input, e.what());
    }
    return 0;
}
