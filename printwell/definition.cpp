// Reading ".rdn" report definitions: TOML text (toml++) checked key by key
// into a Definition. Every problem is reported with the file, the line of the
// offending key or table, and what to change; unknown keys are refused so a
// misspelt setting does not silently fall back to its default. The result is
// built in a fresh Definition, so a failed load leaves nothing behind.
#include "printwell/definition.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>

#include "platform/ascii_case.h"
#include "platform/file_descriptor.h"
#include "printwell/definition_bounds.h"
#include "printwell/errors.h"

namespace printwell {

bool SameName(std::string_view a, std::string_view b) {
    return tallyleaf::platform::EqualsIgnoringAsciiCase(a, b);
}

std::size_t NameIndex::FoldedHash::operator()(std::string_view name) const {
    // FNV-1a over the lower-case bytes: equal names in any case hash alike.
    std::size_t hash = 14695981039346656037ull;
    for (char c : name) {
        // The hash must fold letters just as SameName does: two names that FoldedEqual calls equal
        // but that hash differently would be missed by Find. The cast keeps a byte above 127 from
        // being sign-extended into the upper bits.
        hash ^= static_cast<unsigned char>(tallyleaf::platform::AsciiLower(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

bool NameIndex::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    return SameName(a, b);
}

std::optional<std::size_t> NameIndex::Find(std::string_view name) const {
    auto found = positions_.find(name);
    if (found == positions_.end()) return std::nullopt;
    return found->second;
}

// ReadSection looks a name up and refuses a duplicate before it adds one, so a name stands for one
// position.
void NameIndex::Add(std::string_view name, std::size_t position) { positions_.emplace(name, position); }

void SectionDefinition::AddField(FieldDefinition field) {
    // The index is taken before the push, when size() is still the position the field is about to
    // get, and the name is read before the field is moved away. The first field gets 0, the second
    // 1.
    fieldNames.Add(field.name, fields.size());
    fields.push_back(std::move(field));
}

void Definition::AddSection(SectionDefinition section) {
    // Looks come after every named section, so a named section's index
    // never moves.
    assert(namedSections_ == sections.size());
    // As in AddField, the position and the name are taken before the move. Once AddGroupLook has
    // run, sections is longer than namedSections_, so adding another named section would trip the
    // assert above.
    sectionNames.Add(section.name, sections.size());
    sections.push_back(std::move(section));
    namedSections_ = sections.size();
}

void Definition::AddGroupLook(std::size_t heading, std::size_t section, SectionDefinition look) {
    // The look starts as a copy of a section, so anything the copy brought along here is dropped:
    // a look has no looks of its own. It is not entered in sectionNames either, so a search by
    // name finds the section and not its look. With 3 named sections, the first look gets index 3.
    look.groupLooks.clear();
    const std::size_t index = sections.size();
    sections.push_back(std::move(look));
    // The heading is looked up by index only after the push, because growing the vector can move
    // every section and leave an earlier reference dangling. ReadGroupLayout has refused a second
    // look for the same pair, so the insertion succeeds.
    const bool added = sections[heading].groupLooks.emplace(section, index).second;
    assert(added);
    (void)added;
}

std::size_t SectionDefinition::LookUnder(std::size_t section) const {
    // Without a look the section's own index comes back, so a caller can use the result directly.
    // A look's index lies past all named sections and so differs from the section's, which is how
    // ReadGroupLayout tells that a look exists already.
    auto found = groupLooks.find(section);
    return found != groupLooks.end() ? found->second : section;
}

double Definition::ContentBottom() const {
    // Millimetres down from the top edge of the page. An A4 page with a bottom margin of 10 and a
    // footer of 8 gives 297 - 10 - 8 = 279. The page and the footer must be complete before this
    // is used to limit section heights.
    return page.height - page.marginBottom - (footer ? footer->height : 0.0);
}

namespace {

// The words fit behind "must be ..., not" in the messages. Integers and floats share one wording
// because NumberIn takes both.
const char* TypeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table:
            return "a table";
        case toml::node_type::array:
            return "a list";
        case toml::node_type::string:
            return "a text";
        case toml::node_type::integer:
        case toml::node_type::floating_point:
            return "a number";
        case toml::node_type::boolean:
            return "true or false";
        default:
            return "a date or time";
    }
}

// Where a number must lie to make sense for its key; `limit` says what the
// upper end stands for, when it is not a fixed bound.
struct Range {
    double min, max;
    bool minIncluded;  // 0 is a position, but no size
    // Empty for a plain number such as a font weight; the message then leaves out the space as
    // well.
    std::string unit;
    std::string limit;
};

const Range kPageSide{kMinPageMillimetres, kMaxPageMillimetres, true, "mm", ""};
// Margins and section heights; the page itself bounds them further.
const Range kLength{0, kMaxPageMillimetres, true, "mm", ""};
const Range kFontSize{kMinFontPoints, kMaxFontPoints, true, "points", ""};
const Range kFontWeight{100, 1000, true, "", ""};
const Range kLineThickness{0, kMaxThicknessPoints, false, "points", ""};
// A box's outline may be 0 thick, while a line must be thicker than 0.
const Range kOutlineThickness{0, kMaxThicknessPoints, true, "points", ""};

// Positions and sizes inside a section: anything past the page's edge
// would never be seen.
Range Across(const PageDefinition& page, bool size) {
    // A size excludes 0 and a position includes it. On a page 210 mm wide, x may be 0 to 210,
    // while a width must be more than 0 and at most 210. The page's final width is needed, so
    // ReadPage has to run first.
    return {0, page.width, !size, "mm", "the page's width"};
}
Range Down(const PageDefinition& page, bool size) {
    return {0, page.height, !size, "mm", "the page's height"};
}

// Walks the parsed document; knows the file for messages.
class Reader {
public:
    // Only a reference to the path is kept, so the string must outlive the Reader. ParseDefinition
    // passes its own parameter, which does.
    explicit Reader(const std::string& path) : path_(path) {}

    [[noreturn]] void Fail(const toml::node& where, const std::string& what) const {
        // A node knows its place in the file. The other overload serves keys, which are not nodes,
        // and the whole document when it has no [page]. Neither returns, so callers go on after a
        // failed check as if the value were good.
        Fail(where.source(), what);
    }
    [[noreturn]] void Fail(const toml::source_region& where, const std::string& what) const {
        Raise(errors::kDefinitionInvalid,
              fmt::format("Report definition {}, line {}: {}. Correct the definition file.", path_,
                          where.begin.line, what));
    }

    // Refuses keys outside `allowed`, naming the key and where it stands.
    void CheckKeys(const toml::table& table, std::initializer_list<std::string_view> allowed,
                   const std::string& where) const {
        // Only this table's own keys are checked; each nested table is checked by the function
        // that reads it. Keys must match exactly, letter case included, unlike section and field
        // names. toml++ keeps keys sorted, so of several unknown keys the first in that order is
        // reported, not the first in the file.
        for (auto&& [key, node] : table) {
            if (std::find(allowed.begin(), allowed.end(), key.str()) != allowed.end()) continue;
            std::string list;
            for (auto name : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
            Fail(key.source(),
                 fmt::format("unknown key '{}' in {} (known keys: {})", key.str(), where, list));
        }
    }

    const toml::table& Table(const toml::node& node, const std::string& what) const {
        if (!node.is_table()) Fail(node, fmt::format("{} must be a table, not {}", what, TypeName(node)));
        // The reference points into the parsed document, which must stay alive as long as it is
        // used.
        return *node.as_table();
    }

    // The number at `node` (an integer or a float): finite, representable
    // as a double and within `range`; `what` names it in messages.
    double NumberIn(const toml::node& node, const std::string& what, const Range& range) const {
        double value = 0;
        if (const auto* integer = node.as_integer()) {
            // Every integer TOML holds has a nearest double; the range check
            // decides whether it makes sense.
            value = static_cast<double>(integer->get());
        } else if (const auto* floating = node.as_floating_point()) {
            value = floating->get();
        } else {
            Fail(node, fmt::format("{} must be a number, not {}", what, TypeName(node)));
        }
        // TOML has nan and inf; no measure can be laid out with them.
        if (!std::isfinite(value)) Fail(node, fmt::format("{} must be a finite number, not {}", what, value));
        // For a width of 0 on a 210 mm page the lower end is excluded, so 0 <= 0 counts as low and
        // the message reads "is 0 mm; it must be more than 0 mm and at most 210 mm (the page's
        // width)". A position of 0 passes, since 0 < 0 is false.
        const bool low = range.minIncluded ? value < range.min : value <= range.min;
        if (low || value > range.max) {
            const std::string unit = range.unit.empty() ? "" : " " + range.unit;
            Fail(node, fmt::format("{} is {}{}; it must be {} {}{} and at most {}{}{}", what, value, unit,
                                   range.minIncluded ? "at least" : "more than", range.min, unit, range.max,
                                   unit, range.limit.empty() ? "" : " (" + range.limit + ")"));
        }
        return value;
    }

    std::optional<double> Number(const toml::table& table, std::string_view key, const std::string& where,
                                 const Range& range) const {
        // Nothing is returned only when the key is absent; a value of the wrong type or out of
        // range raises an error. A caller that has already seen the key may therefore dereference
        // the result without a check.
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        return NumberIn(*node, fmt::format("'{}' of {}", key, where), range);
    }

    // The number, or `fallback` when the key is absent.
    double Number(const toml::table& table, std::string_view key, const std::string& where,
                  const Range& range, double fallback) const {
        return Number(table, key, where, range).value_or(fallback);
    }

    // A number the table must have.
    double Required(const toml::table& table, std::string_view key, const std::string& where,
                    const Range& range) const {
        auto value = Number(table, key, where, range);
        // There is no node to point at for a missing key, so the message gives the line of the
        // table.
        if (!value) Fail(table, fmt::format("{} needs '{}'", where, key));
        return *value;
    }

    std::optional<std::string> Text(const toml::table& table, std::string_view key,
                                    const std::string& where) const {
        // An empty text is returned like any other. Names and font families must not be empty, and
        // their readers check that themselves.
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        if (!node->is_string())
            Fail(*node, fmt::format("'{}' of {} must be a text, not {}", key, where, TypeName(*node)));
        return *node->value<std::string>();
    }

    std::optional<bool> Flag(const toml::table& table, std::string_view key, const std::string& where) const {
        // Nothing is converted: 1 or "true" in place of true is refused.
        const toml::node* node = table.get(key);
        if (!node) return std::nullopt;
        if (!node->is_boolean())
            Fail(*node, fmt::format("'{}' of {} must be true or false, not {}", key, where, TypeName(*node)));
        return *node->value<bool>();
    }

    // One of `choices` (any letter case), or nullopt when the key is absent.
    template <typename T>
    std::optional<T> Choice(const toml::table& table, std::string_view key, const std::string& where,
                            std::initializer_list<std::pair<std::string_view, T>> choices) const {
        auto text = Text(table, key, where);
        if (!text) return std::nullopt;
        std::string list;
        // The list for the message grows while the choices are tried, so it is complete exactly
        // when none has matched. For "style" it reads "normal", "italic", "oblique".
        for (auto& [name, value] : choices) {
            if (SameName(name, *text)) return value;
            list += (list.empty() ? "\"" : ", \"") + std::string(name) + "\"";
        }
        // A text was found above, so the key exists and get() cannot be null here.
        Fail(*table.get(key), fmt::format("'{}' of {} is \"{}\"; use one of {}", key, where, *text, list));
    }

    Color ColorValue(const toml::table& table, std::string_view key, const std::string& where,
                     Color fallback) const {
        auto text = Text(table, key, where);
        if (!text) return fallback;
        // The whole text is checked before any digit is converted, because std::stoi throws on a
        // text without digits and would accept a sign or leading blanks. The cast matters as well:
        // std::isxdigit is undefined for a negative char, which a byte of a non-ASCII letter can
        // be.
        bool ok = text->size() == 7 && (*text)[0] == '#' &&
                  std::all_of(text->begin() + 1, text->end(),
                              [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
        if (!ok)
            Fail(*table.get(key),
                 fmt::format("'{}' of {} is \"{}\"; write a colour as \"#RRGGBB\"", key, where, *text));
        // Each pair of hex digits becomes a share of 1. "#FF8000" has FF at position 1, 80 at 3
        // and 00 at 5: 255 / 255 = 1, 128 / 255 = about 0.502, and 0.
        auto channel = [&](int at) { return std::stoi(text->substr(at, 2), nullptr, 16) / 255.0; };
        return Color{channel(1), channel(3), channel(5)};
    }

private:
    const std::string& path_;
};

using FontTable = std::map<std::string, FontSpec, std::less<>>;

// The keys of one [font.*] table. "font" is not among them, so a font cannot name another one; it
// can only build on "default".
const std::initializer_list<std::string_view> kFontKeys = {"family", "size", "weight", "style"};

// Applies family/size/weight/style found in `table` over `font`.
void ReadFontKeys(const Reader& reader, const toml::table& table, const std::string& where, FontSpec& font) {
    // `font` comes in holding the inherited values, and a key that is absent leaves its value
    // alone. A table with only a size therefore keeps the family, weight and slant it started
    // with.
    if (auto family = reader.Text(table, "family", where)) {
        if (family->empty()) reader.Fail(*table.get("family"), fmt::format("'family' of {} is empty", where));
        font.family = *family;
    }
    font.size = reader.Number(table, "size", where, kFontSize, font.size);
    // The weight may be a number or a word, so the type decides which reader is asked; each would
    // refuse the other's form. In both branches the key is known to exist, so the result can be
    // dereferenced.
    if (const toml::node* weight = table.get("weight")) {
        if (weight->is_number()) {
            // The cast drops a fraction: 450.7 becomes 450.
            font.weight = static_cast<int>(reader.Number(table, "weight", where, kFontWeight, font.weight));
        } else {
            font.weight = *reader.Choice<int>(table, "weight", where,
                                              {{"thin", 100},
                                               {"light", 300},
                                               {"normal", 400},
                                               {"medium", 500},
                                               {"semibold", 600},
                                               {"bold", 700},
                                               {"heavy", 900}});
        }
    }
    // There is one flag for slanted text, so "oblique" gives the same font as "italic".
    if (auto italic = reader.Choice<bool>(table, "style", where,
                                          {{"normal", false}, {"italic", true}, {"oblique", true}}))
        font.italic = *italic;
}

// Applies the style keys found in `table` over `style`: a named font in
// place of its font, then the font keys, alignment, wrapping, colour and
// smallest size.
void ReadStyleKeys(const Reader& reader, const toml::table& table, const std::string& where,
                   const FontTable& fonts, TextStyle& style) {
    // The named font replaces the whole font and must come before the single keys, which would
    // otherwise be overwritten. With a font "title" of 18 points, font = "title" and size = 12
    // give title's family, weight and slant at 12 points. Font names are matched with their letter
    // case.
    if (auto name = reader.Text(table, "font", where)) {
        auto found = fonts.find(*name);
        if (found == fonts.end())
            reader.Fail(
                *table.get("font"),
                fmt::format("{} names font \"{}\", which no [font.{}] table defines", where, *name, *name));
        style.font = found->second;
    }
    ReadFontKeys(reader, table, where, style.font);
    // From here on each absent key keeps what `style` already holds: the defaults set by
    // ReadStyle, or the section's own field style when a group layout is read.
    style.align = reader
                      .Choice<Align>(table, "align", where,
                                     {{"left", Align::Left},
                                      {"center", Align::Center},
                                      {"centre", Align::Center},
                                      {"right", Align::Right}})
                      .value_or(style.align);
    style.wrap = reader.Flag(table, "wrap", where).value_or(style.wrap);
    style.color = reader.ColorValue(table, "color", where, style.color);
    style.minimumSize = reader.Number(table, "min_size", where, kFontSize, style.minimumSize);
}

// The style of a field, label or footer: a named font as base (else the font
// "default", else the built-in one), then its own font keys, alignment,
// wrapping and colour.
TextStyle ReadStyle(const Reader& reader, const toml::table& table, const std::string& where,
                    const FontTable& fonts, Align align, bool wrap) {
    TextStyle style;
    // The font "default" need not be defined; without it the style keeps the font that a new
    // TextStyle has. The caller's alignment and wrapping are set before ReadStyleKeys, so that
    // keys in the table win over them.
    if (auto base = fonts.find("default"); base != fonts.end()) style.font = base->second;
    style.align = align;
    style.wrap = wrap;
    ReadStyleKeys(reader, table, where, fonts, style);
    return style;
}

// `sized` false: a box whose size may be left out (it is then 0 by 0).
Box ReadBox(const Reader& reader, const toml::table& table, const std::string& where,
            const PageDefinition& page, bool sized = true) {
    Box box;
    box.x = reader.Number(table, "x", where, Across(page, false), 0.0);
    box.y = reader.Number(table, "y", where, Down(page, false), 0.0);
    // A width that is given must be more than 0 even when it may be left out. A width of 0
    // afterwards can therefore only mean that the key was absent, and ResolveLines relies on that.
    // The same goes for the height.
    if (sized || table.get("width")) box.width = reader.Required(table, "width", where, Across(page, true));
    if (sized || table.get("height")) box.height = reader.Required(table, "height", where, Down(page, true));
    return box;
}

// A multi-line field's 'lines': names of text fields of the same section,
// each shown by one multi-line field only. Marks them as not shown alone;
// then every field shown in a box of its own must have a size.
void ResolveLines(const Reader& reader, const std::vector<const toml::table*>& entries,
                  SectionDefinition& section, const std::string& where, const PageDefinition& page) {
    // For each field, the index of the multi-line field that shows it. With Address (0) having the
    // lines Address1 (1) and Address2 (2), entries 1 and 2 become 0 and entry 0 stays empty. The
    // entries must be in the same order as the section's fields, since both are reached through
    // the same index.
    std::vector<std::optional<std::size_t>> shownBy(section.fields.size());
    for (std::size_t i = 0; i < section.fields.size(); ++i) {
        const toml::node* lines = entries[i]->get("lines");
        if (!lines) continue;
        FieldDefinition& field = section.fields[i];
        const std::string fieldWhere = fmt::format("field \"{}\" of {}", field.name, where);
        const toml::array* names = lines->as_array();
        if (!names || names->empty())
            reader.Fail(*lines, fmt::format("'lines' of {} must be a list of field names, such as "
                                            "[\"Address1\", \"Address2\"]",
                                            fieldWhere));
        if (field.kind != FieldKind::Text)
            reader.Fail(*lines, fmt::format("{} shows a picture and cannot have 'lines'", fieldWhere));
        for (const toml::node& entry : *names) {
            if (!entry.is_string())
                reader.Fail(entry, fmt::format("'lines' of {} must hold field names, not {}", fieldWhere,
                                               TypeName(entry)));
            const std::string name = *entry.value<std::string>();
            // The search goes over all fields of the section, so a line may be defined before or
            // after the field that shows it, and its letter case may differ.
            const std::optional<std::size_t> line = section.FindField(name);
            if (!line)
                reader.Fail(entry, fmt::format("'lines' of {} names field \"{}\", which {} does not have",
                                               fieldWhere, name, where));
            const FieldDefinition& shown = section.fields[*line];
            if (shown.kind != FieldKind::Text)
                reader.Fail(entry, fmt::format("'lines' of {} names field \"{}\", which shows a picture",
                                               fieldWhere, shown.name));
            // This also catches a name given twice in one list, because the first mention has
            // already filled the entry.
            if (shownBy[*line])
                reader.Fail(entry,
                            fmt::format("field \"{}\" of {} is a line of field \"{}\" already; a field "
                                        "can be shown in one place only",
                                        shown.name, where, section.fields[*shownBy[*line]].name));
            shownBy[*line] = i;
            field.lines.push_back(*line);
        }
    }
    // A second pass, because only now is it known for every field whether another one shows it. If
    // A has the line B and B has the line C, B is found here with lines of its own and is refused.
    for (std::size_t i = 0; i < section.fields.size(); ++i) {
        FieldDefinition& field = section.fields[i];
        // A field may list itself among its lines. It then still has a box of its own, so it stays
        // shown alone and needs a size like any other.
        if (shownBy[i] && *shownBy[i] != i) {
            if (!field.lines.empty())
                reader.Fail(*entries[i]->get("lines"),
                            fmt::format("field \"{}\" of {} is a line of field \"{}\" and cannot have lines "
                                        "of its own",
                                        field.name, where, section.fields[*shownBy[i]].name));
            // Such a field has no box of its own on the page, so the size checks below are skipped
            // for it.
            field.shownAlone = false;
            continue;
        }
        const std::string fieldWhere = fmt::format("field \"{}\" of {}", field.name, where);
        // Reached with a size of 0 only when the key was left out, since ReadBox refuses a 0 that
        // is written down. Required then raises the error that names the missing key.
        if (field.box.width <= 0) reader.Required(*entries[i], "width", fieldWhere, Across(page, true));
        if (field.box.height <= 0) reader.Required(*entries[i], "height", fieldWhere, Down(page, true));
    }
}

// The entries of a list of tables ([[section.field]] or field = [{...}]).
std::vector<const toml::table*> TableList(const Reader& reader, const toml::table& owner,
                                          std::string_view key, const std::string& where) {
    // An absent key and an empty list both give no entries. The pointers lead into the parsed
    // document, so they are good only while it lives.
    std::vector<const toml::table*> out;
    const toml::node* node = owner.get(key);
    if (!node) return out;
    if (!node->is_array())
        reader.Fail(*node, fmt::format("'{}' of {} must be a list of tables ([[...]]), not {}", key, where,
                                       TypeName(*node)));
    for (const toml::node& entry : *node->as_array())
        out.push_back(&reader.Table(entry, fmt::format("each '{}' of {}", key, where)));
    return out;
}

void ReadPage(const Reader& reader, const toml::table& table, PageDefinition& page) {
    const std::string where = "[page]";
    reader.CheckKeys(table, {"size", "orientation", "margins"}, where);
    if (const toml::node* size = table.get("size")) {
        // A size is either a list of two numbers or the name of a paper. Anything else goes to
        // Choice, which refuses it with its own message.
        if (size->is_array()) {
            const toml::array& pair = *size->as_array();
            // value_or: toml++ gives no double for an integer it cannot hold
            // exactly; NumberIn below reads those.
            auto positive = [](const toml::node& side) {
                return side.is_integer() ? side.as_integer()->get() > 0 : side.value_or(0.0) > 0;
            };
            // The count is tested first, so pair[0] and pair[1] are touched only when both exist.
            // A nan fails the test for more than 0 here, while inf passes it and is refused as not
            // finite by NumberIn.
            if (pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number() || !positive(pair[0]) ||
                !positive(pair[1]))
                reader.Fail(
                    *size,
                    "'size' of [page] as a list must be [width, height] in millimetres, both greater than 0");
            page.width = reader.NumberIn(pair[0], "the width in 'size' of [page]", kPageSide);
            page.height = reader.NumberIn(pair[1], "the height in 'size' of [page]", kPageSide);
        } else {
            // Width and height in millimetres, upright. The key is present, so Choice either finds
            // a paper or fails, and `paper` is never empty.
            auto paper = reader.Choice<std::pair<double, double>>(table, "size", where,
                                                                  {{"A4", {210, 297}},
                                                                   {"A5", {148, 210}},
                                                                   {"A3", {297, 420}},
                                                                   {"Letter", {215.9, 279.4}},
                                                                   {"Legal", {215.9, 355.6}}});
            page.width = paper->first;
            page.height = paper->second;
        }
    }
    auto landscape =
        reader.Choice<bool>(table, "orientation", where, {{"portrait", false}, {"landscape", true}});
    // The sides are swapped only when they disagree with the orientation. A4 with "landscape" is
    // 210 x 297, not yet wider than high, and becomes 297 x 210; a size of [297, 210] with
    // "landscape" stays as it is. Without the key the size is used as written. This must follow
    // the size and comes before everything that is checked against the page.
    if (landscape && *landscape != (page.width > page.height)) std::swap(page.width, page.height);
    if (const toml::node* margins = table.get("margins")) {
        if (margins->is_number()) {
            double all = *reader.Number(table, "margins", where, kLength);
            page.marginTop = page.marginBottom = page.marginLeft = page.marginRight = all;
        } else {
            // Not a single number, so it must be a table. A side it does not name keeps the
            // default margin.
            const toml::table& sides =
                reader.Table(*margins, "'margins' of [page] (a number or {top, bottom, left, right})");
            const std::string sidesWhere = "the margins of [page]";
            reader.CheckKeys(sides, {"top", "bottom", "left", "right"}, sidesWhere);
            page.marginTop = reader.Number(sides, "top", sidesWhere, kLength, page.marginTop);
            page.marginBottom = reader.Number(sides, "bottom", sidesWhere, kLength, page.marginBottom);
            page.marginLeft = reader.Number(sides, "left", sidesWhere, kLength, page.marginLeft);
            page.marginRight = reader.Number(sides, "right", sidesWhere, kLength, page.marginRight);
        }
    }
}

// The labels, lines and boxes of `table` (a section or a group layout),
// added to `section`'s.
void ReadDrawings(const Reader& reader, const toml::table& table, const std::string& where,
                  const FontTable& fonts, const PageDefinition& page, SectionDefinition& section) {
    // The drawings are appended in the order they are written, so a caller that wants to replace
    // the existing ones must clear the lists first, as ReadGroupLayout does.
    for (const toml::table* entry : TableList(reader, table, "label", where)) {
        const std::string labelWhere = fmt::format("a label of {}", where);
        reader.CheckKeys(*entry,
                         {"text", "x", "y", "width", "height", "font", "family", "size", "weight", "style",
                          "align", "wrap", "color", "min_size"},
                         labelWhere);
        LabelDefinition label;
        auto text = reader.Text(*entry, "text", labelWhere);
        // The key must be there, but its text may be empty.
        if (!text) reader.Fail(*entry, fmt::format("{} needs a 'text'", labelWhere));
        label.text = *text;
        label.box = ReadBox(reader, *entry, labelWhere, page);
        label.style = ReadStyle(reader, *entry, labelWhere, fonts, Align::Left, false);
        section.labels.push_back(std::move(label));
    }
    for (const toml::table* entry : TableList(reader, table, "line", where)) {
        const std::string lineWhere = fmt::format("a line of {}", where);
        reader.CheckKeys(*entry, {"x1", "y1", "x2", "y2", "thickness", "color"}, lineWhere);
        LineDefinition line;
        // Both ends are positions, so 0 is allowed for each and two ends may share a coordinate,
        // as in any horizontal or vertical line.
        line.x1 = reader.Required(*entry, "x1", lineWhere, Across(page, false));
        line.y1 = reader.Required(*entry, "y1", lineWhere, Down(page, false));
        line.x2 = reader.Required(*entry, "x2", lineWhere, Across(page, false));
        line.y2 = reader.Required(*entry, "y2", lineWhere, Down(page, false));
        line.thickness = reader.Number(*entry, "thickness", lineWhere, kLineThickness, line.thickness);
        line.color = reader.ColorValue(*entry, "color", lineWhere, Color{});
        section.lines.push_back(line);
    }
    for (const toml::table* entry : TableList(reader, table, "box", where)) {
        const std::string boxWhere = fmt::format("a box of {}", where);
        reader.CheckKeys(*entry, {"x", "y", "width", "height", "thickness", "color", "fill"}, boxWhere);
        BoxDefinition box;
        box.box = ReadBox(reader, *entry, boxWhere, page);
        box.thickness = reader.Number(*entry, "thickness", boxWhere, kOutlineThickness, box.thickness);
        box.color = reader.ColorValue(*entry, "color", boxWhere, Color{});
        // The key is tested first so that a box without it keeps the fill a new BoxDefinition has;
        // calling ColorValue regardless would give it the fallback colour.
        if (entry->get("fill")) box.fill = reader.ColorValue(*entry, "fill", boxWhere, Color{});
        section.boxes.push_back(box);
    }
}

void ReadSection(const Reader& reader, const toml::table& table, const FontTable& fonts,
                 Definition& definition) {
    reader.CheckKeys(table,
                     {"name", "height", "grow", "page_header", "keep_with_previous", "keep_with_next",
                      "field", "label", "line", "box", "group_layout"},
                     "a [[section]]");
    auto name = reader.Text(table, "name", "a [[section]]");
    if (!name || name->empty()) reader.Fail(table, "a [[section]] needs a 'name'");
    // Names are compared without regard to letter case, so "Detail" and "DETAIL" clash. The
    // message shows both spellings, since the clash may not be obvious from one.
    if (auto earlier = definition.FindSection(*name))
        reader.Fail(*table.get("name"), fmt::format("section \"{}\" is defined twice (also as \"{}\")", *name,
                                                    definition.sections[*earlier].name));
    SectionDefinition section;
    section.name = *name;
    const std::string where = fmt::format("section \"{}\"", section.name);

    // How the height decides growth: without a height the section grows unless grow = false; with
    // a number it is fixed unless grow = true; "auto" makes it grow. Thus height = 20 alone is a
    // fixed 20 mm, and height = 20 with grow = true starts from 20 and may grow.
    const toml::node* height = table.get("height");
    if (height && height->is_string() && SameName(*height->value<std::string>(), "auto")) {
        section.grows = true;
    } else if (height) {
        // Any text other than "auto" ends up here too and is refused as not a number.
        section.height = *reader.Number(table, "height", where, kLength);
        section.grows = reader.Flag(table, "grow", where).value_or(false);
    } else {
        section.grows = reader.Flag(table, "grow", where).value_or(true);
    }
    // The section with the page header's usual name is a page header without saying so. An
    // explicit page_header wins either way, for this section and for any other.
    section.pageHeader =
        reader.Flag(table, "page_header", where).value_or(SameName(section.name, kPageHeaderSection));
    section.keepWithPrevious = reader.Flag(table, "keep_with_previous", where).value_or(false);
    section.keepWithNext = reader.Flag(table, "keep_with_next", where).value_or(false);
    // ParseDefinition has checked that this is more than 0 before it reads any section. With
    // content from 10 to 279 mm it is 269, and a height of 270 is refused.
    double printable = definition.ContentBottom() - definition.ContentTop();
    if (section.height > printable)
        reader.Fail(*height, fmt::format("'height' of {} is {} mm, more than the {} mm a page can hold",
                                         where, section.height, printable));

    const std::vector<const toml::table*> fieldEntries = TableList(reader, table, "field", where);
    // Until the name has been read, messages can only speak of "a field of" the section; after
    // that fieldWhere names the field itself.
    for (const toml::table* entry : fieldEntries) {
        std::string fieldWhere = fmt::format("a field of {}", where);
        reader.CheckKeys(*entry,
                         {"name", "kind", "x", "y", "width", "height", "font", "family", "size", "weight",
                          "style", "align", "wrap", "color", "min_size", "lines", "drop_empty_lines"},
                         fieldWhere);
        auto fieldName = reader.Text(*entry, "name", fieldWhere);
        if (!fieldName || fieldName->empty())
            reader.Fail(*entry, fmt::format("{} needs a 'name'", fieldWhere));
        if (auto earlier = section.FindField(*fieldName))
            reader.Fail(*entry->get("name"),
                        fmt::format("field \"{}\" of {} is defined twice (also as \"{}\")", *fieldName, where,
                                    section.fields[*earlier].name));
        FieldDefinition field;
        field.name = *fieldName;
        fieldWhere = fmt::format("field \"{}\" of {}", field.name, where);
        field.kind = reader
                         .Choice<FieldKind>(*entry, "kind", fieldWhere,
                                            {{"text", FieldKind::Text}, {"image", FieldKind::Image}})
                         .value_or(FieldKind::Text);
        // The size is checked once the lines are known: a field shown as a
        // line of another needs none.
        field.box = ReadBox(reader, *entry, fieldWhere, definition.page, false);
        field.style = ReadStyle(reader, *entry, fieldWhere, fonts, Align::Left, false);
        field.dropEmptyLines = reader.Flag(*entry, "drop_empty_lines", fieldWhere).value_or(false);
        // Every entry adds exactly one field, so fieldEntries[i] and section.fields[i] belong
        // together. ResolveLines depends on it.
        section.AddField(std::move(field));
    }
    ResolveLines(reader, fieldEntries, section, where, definition.page);
    ReadDrawings(reader, table, where, fonts, definition.page, section);
    // The section joins the definition only when it is complete. Its index is then its place among
    // the [[section]] tables, which ReadGroupLayouts relies on.
    definition.AddSection(std::move(section));
}

// One [[section.group_layout]] of group heading `heading`: the look its
// section takes under the heading, a copy of that section with what the
// layout changes. `copied` counts what every look copies so far.
void ReadGroupLayout(const Reader& reader, const toml::table& table, std::size_t heading,
                     const std::vector<bool>& headings, const FontTable& fonts, Definition& definition,
                     std::size_t& copied) {
    const std::string& headingName = definition.sections[heading].name;
    const std::string where = fmt::format("a group layout of section \"{}\"", headingName);
    reader.CheckKeys(table, {"section", "height", "field", "label", "line", "box"}, where);
    auto name = reader.Text(table, "section", where);
    if (!name || name->empty())
        reader.Fail(table, fmt::format("{} needs a 'section': the name of the section it lays out", where));
    const std::optional<std::size_t> target = definition.FindSection(*name);
    if (!target)
        reader.Fail(*table.get("section"),
                    fmt::format("'section' of {} names section \"{}\", which the definition does not have",
                                where, *name));
    // This and headingName refer into definition.sections, which AddGroupLook extends and may
    // move. It is therefore called last, and neither may be used after it. The target comes from a
    // search by name, so it is a named section and a valid index into `headings`.
    const SectionDefinition& section = definition.sections[*target];
    // Printing a page header or a group heading ends the group, so such a
    // section is never printed under it.
    if (*target == heading || headings[*target] || section.pageHeader)
        reader.Fail(*table.get("section"),
                    fmt::format("{} is for section \"{}\", which is {}; printing it ends the group, so it is "
                                "never printed under the heading",
                                where, section.name,
                                *target == heading  ? "the heading itself"
                                : headings[*target] ? "a group heading"
                                                    : "a page header"));
    if (definition.sections[heading].LookUnder(*target) != *target)
        reader.Fail(*table.get("section"), fmt::format("section \"{}\" has a group layout under section "
                                                       "\"{}\" already; give each section one",
                                                       section.name, headingName));
    // Counted before the copy is made, so a layout that goes over the limit is refused without
    // being built. Looks multiply: 50 headings that each lay out a section of 200 items add 50 x
    // 200 = 10000. Everything in the section counts, even drawings that this layout will replace.
    copied += section.fields.size() + section.labels.size() + section.lines.size() + section.boxes.size();
    if (copied > kMaxGroupLayoutItems)
        reader.Fail(table, fmt::format("the group layouts hold more than {} fields, labels, lines and boxes "
                                       "together (each holds a copy of everything its section has)",
                                       kMaxGroupLayoutItems));
    const std::string lookWhere =
        fmt::format("the group layout of section \"{}\" under section \"{}\"", section.name, headingName);
    // The copy keeps whatever the layout does not mention: growth, keep flags, fields with their
    // lines, and the name index. The name index stays right because fields are only changed in
    // place, never added or removed.
    SectionDefinition look = section;
    if (table.get("height")) {
        // Only a number is taken here, not "auto". Whether the look grows stays as the section has
        // it.
        look.height = *reader.Number(table, "height", lookWhere, kLength);
        const double printable = definition.ContentBottom() - definition.ContentTop();
        if (look.height > printable)
            reader.Fail(*table.get("height"),
                        fmt::format("'height' of {} is {} mm, more than the {} mm a page can hold", lookWhere,
                                    look.height, printable));
    }
    const PageDefinition& page = definition.page;
    // One mark per field, so that a second entry for the same field is refused rather than quietly
    // overriding the first.
    std::vector<bool> laidOut(look.fields.size());
    for (const toml::table* entry : TableList(reader, table, "field", lookWhere)) {
        std::string fieldWhere = fmt::format("a field of {}", lookWhere);
        reader.CheckKeys(*entry,
                         {"name", "x", "y", "width", "height", "font", "family", "size", "weight", "style",
                          "align", "wrap", "color", "min_size", "hidden"},
                         fieldWhere);
        auto fieldName = reader.Text(*entry, "name", fieldWhere);
        if (!fieldName || fieldName->empty())
            reader.Fail(*entry, fmt::format("{} needs a 'name'", fieldWhere));
        const std::optional<std::size_t> index = look.FindField(*fieldName);
        if (!index)
            reader.Fail(*entry->get("name"),
                        fmt::format("'name' of {} names field \"{}\", which section \"{}\" does not have",
                                    fieldWhere, *fieldName, section.name));
        FieldDefinition& field = look.fields[*index];
        fieldWhere = fmt::format("field \"{}\" of {}", field.name, lookWhere);
        // This test must come before the one on shownAlone. An earlier entry with hidden = true
        // has cleared that flag, and a second entry would otherwise be reported as a line of a
        // multi-line field.
        if (laidOut[*index]) reader.Fail(*entry, fmt::format("{} is given twice", fieldWhere));
        laidOut[*index] = true;
        if (!field.shownAlone)
            reader.Fail(*entry->get("name"),
                        fmt::format("{}: the field is shown as a line of a multi-line field; lay out that "
                                    "field instead",
                                    fieldWhere));
        // Absent keys fall back to the section's box, not to 0 as in ReadBox. An entry with only x
        // = 50 moves the field sideways and keeps its y, width and height.
        field.box.x = reader.Number(*entry, "x", fieldWhere, Across(page, false), field.box.x);
        field.box.y = reader.Number(*entry, "y", fieldWhere, Down(page, false), field.box.y);
        field.box.width = reader.Number(*entry, "width", fieldWhere, Across(page, true), field.box.width);
        field.box.height = reader.Number(*entry, "height", fieldWhere, Down(page, true), field.box.height);
        // The keys are applied over the style the field has in the section. ReadStyle would start
        // again from the default font and lose it.
        ReadStyleKeys(reader, *entry, fieldWhere, fonts, field.style);
        // A field the heading's titles have no column for: not drawn under
        // the heading, whatever the client puts in it.
        if (reader.Flag(*entry, "hidden", fieldWhere).value_or(false)) field.shownAlone = false;
    }
    // Drawings of its own stand instead of the section's.
    if (table.get("label") || table.get("line") || table.get("box")) {
        // One kind is enough to replace all three: a layout with only labels also drops the
        // section's lines and boxes. An empty list counts as present, so label = [] leaves the
        // look without any drawings.
        look.labels.clear();
        look.lines.clear();
        look.boxes.clear();
        ReadDrawings(reader, table, lookWhere, fonts, page, look);
    }
    definition.AddGroupLook(heading, *target, std::move(look));
}

// The group layouts of every section, once all sections are known: a
// layout may name a section defined after its heading.
void ReadGroupLayouts(const Reader& reader, const std::vector<const toml::table*>& sectionTables,
                      const FontTable& fonts, Definition& definition) {
    // layouts[i], headings[i], sectionTables[i] and definition.sections[i] all belong to the same
    // section. That holds because no look has been added yet when the names are read here.
    std::vector<std::vector<const toml::table*>> layouts;
    std::vector<bool> headings;
    for (std::size_t i = 0; i < sectionTables.size(); ++i) {
        layouts.push_back(TableList(reader, *sectionTables[i], "group_layout",
                                    fmt::format("section \"{}\"", definition.sections[i].name)));
        // A section is a group heading when it has at least one layout. All the marks must be set
        // before the first layout is read, because a layout may aim at a section further down that
        // is a heading itself.
        headings.push_back(!layouts.back().empty());
    }
    // One count for the whole definition, passed by reference through every layout, so the limit
    // applies to all of them together.
    std::size_t copied = 0;
    for (std::size_t heading = 0; heading < layouts.size(); ++heading)
        for (const toml::table* layout : layouts[heading])
            ReadGroupLayout(reader, *layout, heading, headings, fonts, definition, copied);
}

}  // namespace

Definition ParseDefinition(std::string_view text, const std::string& path) {
    // Runs on the raw text before the parser gets to see it.
    CheckDefinitionShape(text, path);
    // Declared outside the try block because nearly everything below holds pointers or references
    // to its nodes.
    toml::table document;
    try {
        document = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        Raise(errors::kDefinitionSyntax,
              fmt::format("Report definition {}, line {}, column {}: {}. Correct the definition file.", path,
                          e.source().begin.line, e.source().begin.column, e.description()));
    }

    Reader reader(path);
    Definition definition;
    definition.path = path;
    // The order from here on matters: the page first, since positions and sizes are checked
    // against it; then the fonts, which styles refer to; then the footer, which shortens the
    // content area; and only then the sections, whose heights must fit into that area.
    reader.CheckKeys(document, {"page", "font", "section", "page_footer"}, "the definition");

    if (const toml::node* page = document.get("page"))
        ReadPage(reader, reader.Table(*page, "[page]"), definition.page);

    FontTable fonts;
    if (const toml::node* fontNode = document.get("font")) {
        const toml::table& table = reader.Table(*fontNode, "[font]");
        // "default" first: the other fonts start from it.
        if (const toml::node* base = table.get("default")) {
            const toml::table& entry = reader.Table(*base, "[font.default]");
            reader.CheckKeys(entry, kFontKeys, "[font.default]");
            // fonts["default"] creates the entry with the built-in font, and the keys found are
            // applied to it in place.
            ReadFontKeys(reader, entry, "[font.default]", fonts["default"]);
        }
        for (auto&& [key, node] : table) {
            if (key.str() == "default") continue;
            const std::string where = fmt::format("[font.{}]", key.str());
            const toml::table& entry = reader.Table(node, where);
            reader.CheckKeys(entry, kFontKeys, where);
            // Each font starts from a copy of "default" and changes only its own keys. With a
            // default of 9 points and a [font.title] that sets only size = 18, title has the
            // default's family, weight and slant at 18 points. The other named fonts have no
            // influence, so their order does not matter.
            FontSpec font = fonts.count("default") ? fonts["default"] : FontSpec{};
            ReadFontKeys(reader, entry, where, font);
            fonts[std::string(key.str())] = font;
        }
    }

    if (const toml::node* footerNode = document.get("page_footer")) {
        const toml::table& table = reader.Table(*footerNode, "[page_footer]");
        const std::string where = "[page_footer]";
        reader.CheckKeys(
            table,
            {"text", "height", "font", "family", "size", "weight", "style", "align", "color", "min_size"},
            where);
        PageFooterDefinition footer;
        // A key that is left out keeps the value that a new PageFooterDefinition has, for the text
        // as for the height.
        footer.text = reader.Text(table, "text", where).value_or(footer.text);
        footer.height = reader.Number(table, "height", where, Down(definition.page, true), footer.height);
        // The footer is centred unless it says otherwise. "wrap" is not among its keys, so the
        // false passed here is final.
        footer.style = ReadStyle(reader, table, where, fonts, Align::Center, false);
        definition.footer = footer;
    }

    const PageDefinition& page = definition.page;
    // Each margin was checked only by itself, so together they can still use up the page. On a
    // page 210 mm wide, left and right margins of 105 leave 0 and are refused. From here on the
    // area for sections is known to be larger than 0.
    if (definition.ContentWidth() <= 0 || definition.ContentBottom() - definition.ContentTop() <= 0)
        reader.Fail(document.get("page") ? document.get("page")->source() : document.source(),
                    fmt::format("the margins{} leave no room on a {} x {} mm page",
                                definition.footer ? " and the page footer" : "", page.width, page.height));

    // A definition without any [[section]] is accepted and returned with no sections.
    if (const toml::node* sections = document.get("section")) {
        if (!sections->is_array())
            reader.Fail(*sections, fmt::format("'section' must be a list of tables ([[section]]), not {}",
                                               TypeName(*sections)));
        std::vector<const toml::table*> sectionTables;
        for (const toml::node& entry : *sections->as_array()) {
            // The table is recorded before it is read, and each one read adds one section, so both
            // lists keep the same order for ReadGroupLayouts.
            sectionTables.push_back(&reader.Table(entry, "each [[section]]"));
            ReadSection(reader, *sectionTables.back(), fonts, definition);
        }
        ReadGroupLayouts(reader, sectionTables, fonts, definition);
    }
    return definition;
}

namespace {

using Descriptor = tallyleaf::platform::FileDescriptor;

[[noreturn]] void Unreadable(const std::string& path, const std::string& reason) {
    Raise(errors::kDefinitionUnreadable,
          fmt::format("Report definition {} cannot be read: {}. Check that the file exists and can be read.",
                      path, reason));
}

}  // namespace

Definition ParseDefinitionFile(const std::string& path) {
    // Without blocking, so that a FIFO in the definition's place is refused
    // below instead of waiting for a writer for ever.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // The error code is passed on at once, before another system call can change it. It supplies
    // the reason in the message, such as a missing file.
    if (file.get() < 0) Unreadable(path, std::strerror(errno));
    struct stat info {};
    // The open file is examined, not the path again, so the answer is about the very file that
    // will be read, even if the path is given another file meanwhile.
    if (::fstat(file.get(), &info) != 0) Unreadable(path, std::strerror(errno));
    // Opening a folder for reading succeeds, so it has to be recognised here. It gets a message of
    // its own because a wrong path is easily mended once that is known.
    if (S_ISDIR(info.st_mode)) Unreadable(path, "it is a folder");
    if (!S_ISREG(info.st_mode)) Unreadable(path, "it is not a regular file");
    // One byte past the limit is enough to know the file is too large,
    // whatever size it claims (a file may grow while it is read).
    std::string text;
    char buffer[64 * 1024];
    // The size is tested before each read, so the text can pass the limit by at most one buffer,
    // 65536 bytes. A text that is too long is then handed to ParseDefinition as it stands.
    while (text.size() <= kMaxDefinitionBytes) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        // A read interrupted by a signal has taken nothing, so it is simply tried again. Any other
        // failure ends the load, and what was read so far is dropped.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Unreadable(path, std::strerror(errno));
        if (got == 0) break;
        // A read may return fewer bytes than asked for, so only the bytes received are added; a
        // short read does not mean the end, only 0 does.
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return ParseDefinition(text, path);
}

}  // namespace printwell
