// TextPage: the page model drawn into a grid of characters.
#include "printwell/text_page.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "printwell/drawable_text.h"
#include "printwell/field_text.h"
#include "printwell/text_layout.h"

namespace printwell {

// Turns one laid-out page into rows of characters for a terminal. TextPage makes a Grid of blanks
// and draws each placed section into it, first box outlines, then lines, labels and fields, and
// adds the footer last; a later character replaces an earlier one in the same cell, so a section's
// texts win over its rules. Positions stay in millimetres until Grid turns them into cells, and
// Put drops what falls outside. FinestRowHeight works out a row height from the same pages, which
// suits TextPage's last argument. Control characters become blanks on both ways out, by bytes in
// PrintableText and by code points in Grid.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// Newlines and tabs become blanks too, so the result is a single line, whereas Grid's own
// splitting keeps newlines as line breaks.
std::string PrintableText(std::string_view text) {
    std::string out = DrawableUtf8(text);
    // In UTF-8 a byte below 0x80 is a whole character, so this test on single bytes cannot hit the
    // middle of a longer sequence.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    // C1 controls (U+0080..U+009F) are two bytes in UTF-8: C2 80..C2 9F.
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) == 0xC2 && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(out[i + 1]) <= 0x9F)
            out.replace(i, 2, " ");
    return out;
}

namespace {

// Keeps a reference to the definition, which must outlive the grid. Every row is columns_ cells
// wide from the start, and Put relies on that.
class Grid {
public:
    // mmPerRow must be above zero, as row positions are divided by it.
    Grid(const Definition& definition, int columns, double mmPerRow)
        : definition_(definition), columns_(std::max(columns, 1)), mmPerRow_(mmPerRow) {
        // Rounding up keeps a last, partly used row: 297 mm at 4 mm per row is 74.25, so 75 rows.
        rows_.assign(static_cast<std::size_t>(std::ceil(definition.page.height / mmPerRow_)),
                     std::u32string(static_cast<std::size_t>(columns_), U' '));
    }

    // Rounds to the nearest cell: on a page 210 mm wide with 80 columns, 20 mm is 7.62 and gives
    // column 8. The page's right edge gives columns_, one past the last cell.
    int Column(double mm) const {
        return static_cast<int>(std::lround(mm / definition_.page.width * columns_));
    }
    // The small addition keeps a position on a row boundary in its own row when the division comes
    // out a hair low: 0.3 / 0.1 is 2.9999999999999996 in doubles and must give row 3.
    int Row(double mm) const { return static_cast<int>(std::floor(mm / mmPerRow_ + 1e-6)); }
    // At least one row, so a text in a box lower than a row still appears.
    int RowsFor(double mm) const { return std::max(1, static_cast<int>(std::lround(mm / mmPerRow_))); }

    // The one place where cells are written and bounds are checked, so the drawing methods may
    // pass positions off the page.
    void Put(int row, int column, char32_t c) {
        if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= columns_) return;
        rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = c;
    }

    // Both ends are drawn, and they may come in either order.
    void HorizontalLine(int row, int from, int to) {
        for (int c = std::min(from, to); c <= std::max(from, to); ++c) Put(row, c, U'\u2500');
    }
    void VerticalLine(int column, int from, int to) {
        for (int r = std::min(from, to); r <= std::max(from, to); ++r) Put(r, column, U'\u2502');
    }

    // Text in a box whose left edge is `left` and right edge `right` (page
    // millimetres): aligned as the style says, allowed to run past its box
    // (a terminal cell is much wider than a printed letter), at most as many
    // rows as the box is high.
    void Text(const std::string& text, double left, double right, double top, double height,
              const TextStyle& style) {
        // Lines takes a width of 0 as no wrapping, so a wrapped box narrower than a cell is given
        // a width of 1.
        std::vector<std::u32string> lines =
            Lines(text, style.wrap ? std::max(1, Column(right) - Column(left)) : 0);
        const int first = Row(top);
        const int count = std::min(static_cast<int>(lines.size()), RowsFor(height));
        for (int i = 0; i < count; ++i) {
            const std::u32string& line = lines[static_cast<std::size_t>(i)];
            const int length = static_cast<int>(line.size());
            int start = Column(left);
            // The right edge is exclusive: with edges at columns 10 and 20, four characters start
            // at 16 when right-aligned and at 13 when centred.
            if (style.align == Align::Right) start = Column(right) - length;
            if (style.align == Align::Center) start = (Column(left) + Column(right) - length) / 2;
            // A line too long for its place would start left of the page; moved to column 0 it
            // keeps its beginning and runs on to the right.
            start = std::max(start, 0);
            for (int c = 0; c < length; ++c) Put(first + i, start + c, line[static_cast<std::size_t>(c)]);
        }
    }

    std::vector<std::string> Finish() const {
        std::vector<std::string> out;
        for (const std::u32string& row : rows_) {
            // For a blank row the search gives npos, and npos + 1 wraps to 0, which leaves an
            // empty string.
            std::u32string trimmed = row.substr(0, row.find_last_not_of(U' ') + 1);
            if (row.find_last_not_of(U' ') == std::u32string::npos) trimmed.clear();
            GCharPtr utf8(g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(trimmed.data()),
                                         static_cast<glong>(trimmed.size()), nullptr, nullptr, nullptr));
            // A row GLib cannot convert comes back as null and becomes an empty row, so the rows
            // below keep their places.
            out.emplace_back(utf8 ? utf8.get() : "");
        }
        return out;
    }

private:
    // The text's lines; with a width, long lines are wrapped at blanks.
    static std::vector<std::u32string> Lines(const std::string& text, int width) {
        // The fast GLib conversion does not check its input, so the text must be made valid first.
        const std::string valid = DrawableUtf8(text);
        glong count = 0;
        std::unique_ptr<gunichar, GFree> chars(
            g_utf8_to_ucs4_fast(valid.c_str(), static_cast<glong>(valid.size()), &count));
        std::u32string all(reinterpret_cast<const char32_t*>(chars.get()), static_cast<std::size_t>(count));
        // Control characters would move the terminal's cursor or start an
        // escape sequence: a text from the data shows them as blanks.
        std::erase(all, U'\r');
        for (char32_t& c : all)
            if (c != U'\n' && IsControl(c)) c = U' ';
        std::vector<std::u32string> lines;
        std::size_t start = 0;
        // With <= an empty text still gives one empty line, and a text ending in a newline gives
        // an empty last line.
        while (start <= all.size()) {
            std::size_t end = all.find(U'\n', start);
            std::u32string line =
                all.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start);
            // The search for a blank includes the position just past the width: at width 5, "hello
            // world" is cut at 5 into "hello" and "world".
            while (width > 0 && static_cast<int>(line.size()) > width) {
                std::size_t cut = line.rfind(U' ', static_cast<std::size_t>(width));
                // With no blank to cut at, or only a leading one, the line is cut at the full
                // width, so every round shortens it and the loop ends.
                if (cut == std::u32string::npos || cut == 0) cut = static_cast<std::size_t>(width);
                lines.push_back(line.substr(0, cut));
                // Only a blank at the cut is dropped; a word cut by force keeps all its letters.
                line = line.substr(cut + (line[cut] == U' ' ? 1 : 0));
            }
            lines.push_back(line);
            if (end == std::u32string::npos) break;
            start = end + 1;
        }
        return lines;
    }

    const Definition& definition_;
    int columns_;
    double mmPerRow_;
    std::vector<std::u32string> rows_;
};

}  // namespace

// The index must be below pages.size(), and the pages must have been laid out from this
// definition, since their section numbers index its sections.
std::vector<std::string> TextPage(const Definition& definition, const std::vector<Page>& pages,
                                  std::size_t index, int columns, double millimetresPerRow) {
    Grid grid(definition, columns, millimetresPerRow);
    const double left = definition.page.marginLeft;
    for (const PlacedSection& placed : pages[index].sections) {
        const SectionDefinition& section = definition.sections[placed.section];
        const double top = placed.top;
        for (const BoxDefinition& box : section.boxes) {
            if (box.thickness <= 0) continue;
            const int l = grid.Column(left + box.box.x), r = grid.Column(left + box.box.x + box.box.width);
            const int t = grid.Row(top + box.box.y), b = grid.Row(top + box.box.y + box.box.height);
            // The vertical sides come after the horizontal ones, so the corner cells show the
            // vertical stroke.
            grid.HorizontalLine(t, l, r);
            grid.HorizontalLine(b, l, r);
            grid.VerticalLine(l, t, b);
            grid.VerticalLine(r, t, b);
        }
        for (const LineDefinition& line : section.lines) {
            const int r1 = grid.Row(top + line.y1), r2 = grid.Row(top + line.y2);
            const int c1 = grid.Column(left + line.x1), c2 = grid.Column(left + line.x2);
            // The test is on cells, so a slight slope within one row is drawn flat; a line that
            // changes both row and column is not drawn.
            if (r1 == r2)
                grid.HorizontalLine(r1, c1, c2);
            else if (c1 == c2)
                grid.VerticalLine(c1, r1, r2);
        }
        for (const LabelDefinition& label : section.labels)
            grid.Text(label.text, left + label.box.x, left + label.box.x + label.box.width, top + label.box.y,
                      label.box.height, label.style);
        for (std::size_t i = 0; i < section.fields.size() && i < placed.texts.size(); ++i) {
            const FieldDefinition& field = section.fields[i];
            std::string scratch;
            const std::string_view shown = ShownText(section, placed.texts, i, scratch);
            // This comes before the picture mark, so an image field with an empty text shows
            // nothing.
            if (!field.shownAlone || shown.empty()) continue;
            const std::string text = field.kind == FieldKind::Image ? "[picture]" : std::string(shown);
            double height = field.box.height;
            // In a growing section a wrapped field may use the space down to the section's bottom:
            // at 2 mm in a section placed 20 mm high it gets 18 mm, and never less than its own
            // height.
            if (section.grows && field.style.wrap) height = std::max(height, placed.height - field.box.y);
            grid.Text(text, left + field.box.x, left + field.box.x + field.box.width, top + field.box.y,
                      height, field.style);
        }
    }
    if (definition.footer) {
        std::string text = definition.footer->text;
        // The closing brace keeps "{page}" from matching inside "{pages}". The values are digits
        // only, so replacing cannot create a new key and the search ends.
        for (auto [key, value] : {std::pair<std::string, std::string>{"{page}", std::to_string(index + 1)},
                                  {"{pages}", std::to_string(pages.size())}})
            for (std::size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        grid.Text(text, left, left + definition.ContentWidth(), definition.ContentBottom(),
                  definition.footer->height, definition.footer->style);
    }
    return grid.Finish();
}

double FinestRowHeight(const Definition& definition, const std::vector<Page>& pages) {
    constexpr double kSmallest = 2.0;  // finer than this would be no use on a terminal
    double finest = definition.page.height;
    std::set<std::size_t> printed;
    for (const Page& page : pages)
        for (const PlacedSection& placed : page.sections) {
            // Lower sections are passed over rather than forcing rows too fine to use.
            if (placed.height >= kSmallest) finest = std::min(finest, placed.height);
            printed.insert(placed.section);
        }
    for (std::size_t index : printed) {
        // The set sorts the tops and merges equal ones, so texts side by side give no gap of zero.
        // Tops at 0, 5 and 9 give gaps of 5 and 4, and 4 counts.
        std::set<double> tops;
        for (const FieldDefinition& field : definition.sections[index].fields) tops.insert(field.box.y);
        for (const LabelDefinition& label : definition.sections[index].labels) tops.insert(label.box.y);
        for (auto it = tops.begin(); it != tops.end() && std::next(it) != tops.end(); ++it) {
            const double gap = *std::next(it) - *it;
            if (gap >= kSmallest) finest = std::min(finest, gap);
        }
    }
    // The other candidates were already tested against kSmallest; this covers a page that is
    // itself lower than that.
    return std::max(finest, kSmallest);
}

}  // namespace printwell
