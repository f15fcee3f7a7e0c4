// Fuzzes the report definition parser (ParseDefinition: the shape check,
// then TOML via toml++). Besides "no crash" (a deep key once overflowed the
// stack inside toml++), it checks:
//  - a refused definition raises the engine's syntax or content error, whose
//    description names the file and says to correct it; nothing else escapes;
//  - an accepted definition can be laid out: every measure is a finite
//    number within the range of its key (the page within 10 to 5080 mm,
//    positions and sizes within the page, fonts of 1 to 500 points, lines
//    up to 100 points), the page leaves room between its margins, no
//    section is taller than a page, and every section and field is found by
//    its name (a group layout's copy of a section through its heading).
// Inputs reach 128 KiB unless -max_len says otherwise: deep keys, long lists
// of sections and the limits on headers need more than libFuzzer's 4 KiB.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "printwell/definition.h"
#include "printwell/definition_bounds.h"
#include "printwell/errors.h"

namespace {

constexpr const char* kPath = "fuzz.rdn";

[[noreturn]] void Fail(const char* what, std::string_view input, std::string_view detail = {}) {
    std::fprintf(stderr, "%s\n  detail: %.*s\n--- definition ---\n%.*s\n", what,
                 static_cast<int>(detail.size()), detail.data(), static_cast<int>(input.size()),
                 input.data());
    std::abort();
}

constexpr std::size_t kMaxLength = 128 * 1024;

bool Finite(double v) { return std::isfinite(v); }
bool Measure(double v) { return Finite(v) && v >= 0; }
bool Size(double v) { return Finite(v) && v > 0; }
bool Within(double v, double most) { return Measure(v) && v <= most; }
bool SizeWithin(double v, double most) { return Size(v) && v <= most; }

void CheckStyle(const printwell::TextStyle& style, std::string_view input) {
    if (!(style.font.size >= printwell::kMinFontPoints && style.font.size <= printwell::kMaxFontPoints))
        Fail("a font size out of range", input);
    if (style.font.weight < 100 || style.font.weight > 1000) Fail("a font weight out of range", input);
    if (style.font.family.empty()) Fail("an empty font family", input);
    for (double c : {style.color.red, style.color.green, style.color.blue})
        if (!(c >= 0 && c <= 1)) Fail("a colour channel out of range", input);
}

// `sized` false: a box that may be 0 by 0 (a field shown as a line of a
// multi-line field, or hidden under a group heading, is drawn in none).
void CheckBox(const printwell::Box& box, const printwell::PageDefinition& page, std::string_view input,
              bool sized = true) {
    auto side = [&](double v, double most) { return sized ? SizeWithin(v, most) : Within(v, most); };
    if (!Within(box.x, page.width) || !Within(box.y, page.height) || !side(box.width, page.width) ||
        !side(box.height, page.height))
        Fail("a box with a position or size outside the page", input);
}

void CheckDefinition(const printwell::Definition& d, std::string_view input) {
    const auto& page = d.page;
    for (double side : {page.width, page.height})
        if (!(side >= printwell::kMinPageMillimetres && side <= printwell::kMaxPageMillimetres))
            Fail("a page size out of range", input);
    for (double m : {page.marginTop, page.marginBottom, page.marginLeft, page.marginRight})
        if (!Within(m, printwell::kMaxPageMillimetres)) Fail("a margin out of range", input);
    double printable = d.ContentBottom() - d.ContentTop();
    if (!Size(d.ContentWidth()) || !Size(printable)) Fail("no room between the margins", input);
    if (d.footer) {
        if (!SizeWithin(d.footer->height, page.height)) Fail("a footer height out of range", input);
        CheckStyle(d.footer->style, input);
    }
    const std::size_t named = d.NamedSectionCount();
    for (std::size_t s = 0; s < d.sections.size(); ++s) {
        const auto& section = d.sections[s];
        // A look (after the named sections) is found through its heading,
        // and has the name of the section it is a look of.
        const auto found = d.FindSection(section.name);
        if (section.name.empty() || !found || (s < named ? *found != s : *found >= named))
            Fail("a section not found by its name", input);
        if (s >= named && section.IsGroupHeading()) Fail("a group layout with layouts of its own", input);
        for (const auto& [target, look] : section.groupLooks)
            if (target >= named || look < named || look >= d.sections.size() ||
                d.sections[look].name != d.sections[target].name ||
                d.sections[look].fields.size() != d.sections[target].fields.size())
                Fail("a group layout that is not a copy of its section", input);
        if (!Measure(section.height) || section.height > printable)
            Fail("a section height that does not fit a page", input);
        for (std::size_t f = 0; f < section.fields.size(); ++f) {
            const auto& field = section.fields[f];
            if (field.name.empty() || section.FindField(field.name) != f)
                Fail("a field not found by its name", input);
            CheckBox(field.box, page, input, field.shownAlone);
            CheckStyle(field.style, input);
        }
        for (const auto& label : section.labels) {
            CheckBox(label.box, page, input);
            CheckStyle(label.style, input);
        }
        for (const auto& line : section.lines) {
            if (!Within(line.x1, page.width) || !Within(line.y1, page.height) ||
                !Within(line.x2, page.width) || !Within(line.y2, page.height) ||
                !SizeWithin(line.thickness, printwell::kMaxThicknessPoints))
                Fail("a line that cannot be drawn", input);
        }
        for (const auto& box : section.boxes) {
            CheckBox(box.box, page, input);
            if (!Within(box.thickness, printwell::kMaxThicknessPoints))
                Fail("a box outline that cannot be drawn", input);
        }
    }
}

}  // namespace

// Adds -max_len=128 KiB to the arguments unless the caller chose a length;
// libFuzzer reads its flags after this returns.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> arguments;
    static std::string maxLength = "-max_len=" + std::to_string(kMaxLength);
    arguments.assign(*argv, *argv + *argc);
    for (char* argument : arguments)
        if (std::string_view(argument).starts_with("-max_len=")) return 0;
    arguments.insert(arguments.begin() + 1, maxLength.data());
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
    return 0;
}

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
