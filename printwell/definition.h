// A loaded report definition (".rdn" file): the page, and the named sections
// with their fields, labels, lines and boxes, plus an optional page footer.
// Pure data, in millimetres (positions, sizes) and points (font sizes, line
// thickness); ParseDefinition* build it from the TOML text described in
// docs/report-definitions.md. Names are kept as the definition spells them
// and found without regard to case.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace printwell {

inline constexpr std::string_view kPageHeaderSection = "PageHeader";
inline constexpr double kPointsPerMillimetre = 72.0 / 25.4;
// The size a text that does not fit its box may shrink to when the
// definition sets none (never more than the text's own size).
inline constexpr double kDefaultMinimumSize = 6;  // points

enum class Align { Left, Center, Right };
enum class FieldKind { Text, Image };

// Names found without regard to ASCII letter case in constant time, so a
// definition of many sections loads and prints in time linear in its size.
class NameIndex {
public:
    // The position given for `name` (any letter case), or nullopt.
    std::optional<std::size_t> Find(std::string_view name) const;
    // Records `name` at `position`, unless a name equal to it in letter
    // case is there already.
    void Add(std::string_view name, std::size_t position);

private:
    struct FoldedHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const;
    };
    struct FoldedEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    std::unordered_map<std::string, std::size_t, FoldedHash, FoldedEqual> positions_;
};

struct Color {
    double red = 0, green = 0, blue = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

struct FontSpec {
    std::string family = "DejaVu Sans";
    double size = 10;  // points
    int weight = 400;  // 100..1000, 400 normal, 700 bold
    bool italic = false;
};

struct TextStyle {
    FontSpec font;
    Align align = Align::Left;
    bool wrap = false;
    Color color;
    double minimumSize = kDefaultMinimumSize;  // points; a figure that does not fit shrinks to it at most
};

// A box relative to its section: x from the left margin, y from the
// section's top.
struct Box {
    double x = 0, y = 0, width = 0, height = 0;
};

struct FieldDefinition {
    std::string name;
    FieldKind kind = FieldKind::Text;
    Box box;
    TextStyle style;
    // A multi-line field shows the texts of these fields of its section
    // (indexes), one below the other, instead of its own text.
    std::vector<std::size_t> lines;
    bool dropEmptyLines = false;  // lines with nothing but blanks are left out
    // False for a field that is one of the lines of a multi-line field
    // (it is shown there, not in a box of its own), and for a field a group
    // layout hides: not drawn by itself, its box takes no room.
    bool shownAlone = true;
};

struct LabelDefinition {
    std::string text;
    Box box;
    TextStyle style;
};

struct LineDefinition {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double thickness = 0.5;  // points
    Color color;
};

struct BoxDefinition {
    Box box;
    double thickness = 0.5;  // points; 0 draws no outline
    Color color;
    std::optional<Color> fill;
};

struct SectionDefinition {
    std::string name;
    double height = 0;   // the fixed height, or the least height when it grows
    bool grows = false;  // wrapping fields stretch it to their text
    // Once printed, every new page starts with it, in place of the page
    // header printed before it ("PageHeader" is one unless it says not).
    bool pageHeader = false;
    // Never the first or the last thing on a page by itself: a print that
    // does not fit takes the print before it (or is taken by the next one)
    // to the new page.
    bool keepWithPrevious = false;
    bool keepWithNext = false;
    std::vector<FieldDefinition> fields;  // added with AddField
    std::vector<LabelDefinition> labels;
    std::vector<LineDefinition> lines;
    std::vector<BoxDefinition> boxes;

    // A group heading's layouts: for each section it has one for, the look
    // that section takes when it is printed under the heading (indexes in
    // Definition::sections). Added with Definition::AddGroupLook. A look is
    // a copy of its section (same name, flags and fields, in the same order,
    // so the texts of a print fit either) with what the layout changes; it
    // has no looks of its own.
    std::unordered_map<std::size_t, std::size_t> groupLooks;

    // Index of the field named `name` (any letter case), or nullopt.
    std::optional<std::size_t> FindField(std::string_view name) const { return fieldNames.Find(name); }
    // Appends a field and indexes its name.
    void AddField(FieldDefinition field);

    bool IsGroupHeading() const { return !groupLooks.empty(); }
    // The look section `section` takes under this heading: its own index
    // when the heading gives it none.
    std::size_t LookUnder(std::size_t section) const;

    NameIndex fieldNames;
};

// Drawn at the bottom of every page's printable area; "{page}" and
// "{pages}" in the text become the page number and the page count.
struct PageFooterDefinition {
    std::string text = "Page {page} of {pages}";
    double height = 8;
    TextStyle style;
};

struct PageDefinition {
    double width = 210, height = 297;  // after orientation
    double marginTop = 15, marginBottom = 15, marginLeft = 15, marginRight = 15;
};

struct Definition {
    std::string path;  // the file it came from, for messages
    PageDefinition page;
    // The named sections (added with AddSection), then the looks sections
    // take under group headings (added with AddGroupLook), which a print
    // reaches through its heading, never by name.
    std::vector<SectionDefinition> sections;
    std::optional<PageFooterDefinition> footer;
    NameIndex sectionNames;

    // Index of the section named `name` (any letter case), or nullopt.
    std::optional<std::size_t> FindSection(std::string_view name) const { return sectionNames.Find(name); }
    // Appends a section and indexes its name; before any look is added.
    void AddSection(SectionDefinition section);
    // Appends `look` as the look section `section` takes under group heading
    // `heading` (both named sections; the heading has none for it yet).
    void AddGroupLook(std::size_t heading, std::size_t section, SectionDefinition look);
    // The named sections: those before the first look.
    std::size_t NamedSectionCount() const { return namedSections_; }

    // Printable area: from the top margin down to the footer (or the
    // bottom margin), and the width between the side margins.
    double ContentTop() const { return page.marginTop; }
    double ContentBottom() const;
    double ContentWidth() const { return page.width - page.marginLeft - page.marginRight; }

private:
    std::size_t namedSections_ = 0;
};

// Names compare without regard to ASCII letter case.
bool SameName(std::string_view a, std::string_view b);

// Reads and parses a definition file. Throws platform::Error (errors.h:
// kDefinitionUnreadable, kDefinitionSyntax, kDefinitionInvalid) whose
// description names the file, the line and what is wrong.
Definition ParseDefinitionFile(const std::string& path);

// Parses definition text; `path` is used in messages only.
Definition ParseDefinition(std::string_view text, const std::string& path);

}  // namespace printwell
