// Renderer: cairo drawing of the page model (boxes, lines, texts through the
// definition's text boxes, pictures scaled into their boxes, the footer).
#include "printwell/renderer.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "printwell/field_text.h"
#include "printwell/free_space.h"
#include "printwell/picture.h"

namespace printwell {
namespace {

// Sections, boxes and margins are measured in millimetres and cairo draws in points. Line and box
// thicknesses go to cairo without this conversion, so they are in points already.
double Pt(double mm) { return mm * kPointsPerMillimetre; }

// The room of one text of a printed section, found only when asked.
class SectionRoom final : public TextRoomSource {
public:
    // Keeps references to the definition and the placed section, so it must not outlive either.
    // DrawSection makes one as a temporary for a single Draw call.
    SectionRoom(const Definition& definition, const PlacedSection& placed, TextItem item, std::size_t index)
        : definition_(definition), placed_(placed), item_(item), index_(index) {}

    TextRoom Room() const override {
        const double left = definition_.page.marginLeft, width = definition_.ContentWidth();
        const FreeSpan span =
            FreeSpaceBeside(definition_.sections[placed_.section], placed_.texts, item_, index_, width);
        // The free span counts from the left margin, so the margin is added back: with a margin of
        // 10 mm, a span of 20 to 80 becomes 30 to 90 mm from the page edge. The last two values
        // are the full content width.
        return {Pt(left + span.left), Pt(left + span.right), Pt(left), Pt(left + width)};
    }

private:
    const Definition& definition_;
    const PlacedSection& placed_;
    TextItem item_;
    std::size_t index_;
};

void SetColor(cairo_t* cr, const Color& color) {
    cairo_set_source_rgb(cr, color.red, color.green, color.blue);
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would never end.
std::string ReplaceAll(std::string text, std::string_view from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// The text boxes must belong to this same definition, because sections, labels and fields are
// looked up in both by the same indexes.
Renderer::Renderer(const Definition& definition, DefinitionTextBoxes& boxes)
    : definition_(definition), boxes_(boxes) {}

// The surface stays owned by the cache, and callers must not destroy it. The box's pixel size is
// part of the key because the picture is loaded for that size, so one file in two box sizes gives
// two entries.
cairo_surface_t* Renderer::Picture(const std::string& text, PixelSize most) {
    const auto key = std::make_tuple(text, most.width, most.height);
    auto found = pictures_.find(key);
    if (found != pictures_.end()) return found->second.get();
    // A relative path is taken from the definition's folder.
    std::filesystem::path path(text);
    if (path.is_relative()) path = std::filesystem::path(definition_.path).parent_path() / path;
    std::shared_ptr<const CodedPicture> decoded = LoadPicture(path.string(), most);
    CairoSurfacePtr surface = decoded ? PictureSurface(decoded) : nullptr;
    return pictures_.emplace(key, std::move(surface)).first->second.get();
}

void Renderer::DrawImage(cairo_t* cr, const std::string& path, const FieldDefinition& field, double xPt,
                         double yPt) {
    if (path.empty()) return;
    const double boxWidth = Pt(field.box.width), boxHeight = Pt(field.box.height);
    cairo_surface_t* picture = Picture(path, PicturePixelsFor(boxWidth, boxHeight));
    if (!picture) return;  // missing or unreadable: the box stays empty
    const double width = cairo_image_surface_get_width(picture),
                 height = cairo_image_surface_get_height(picture);
    // The smaller ratio keeps the proportions and fits both sides. A 400 by 100 picture in a box
    // of 100 by 50 points gets min(0.25, 0.5) = 0.25 and is drawn 100 by 25, 12.5 points below the
    // box's top. Small pictures are enlarged the same way.
    const double scale = std::min(boxWidth / width, boxHeight / height);
    const double drawnWidth = width * scale, drawnHeight = height * scale;
    double x = xPt;
    if (field.style.align == Align::Center) x += (boxWidth - drawnWidth) / 2;
    if (field.style.align == Align::Right) x += boxWidth - drawnWidth;
    const double y = yPt + (boxHeight - drawnHeight) / 2;
    // Without the save and restore, everything drawn afterwards would be shifted and scaled too.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // Scaling comes after the move, so x and y stay in points while the rectangle below is in
    // picture pixels.
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, picture, 0, 0);
    // The filter belongs to the pattern that the line above has just made, so it can only be set
    // after it.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Later items paint over earlier ones: boxes lie lowest, then lines, labels and fields.
void Renderer::DrawSection(cairo_t* cr, const PlacedSection& placed) {
    const SectionDefinition& section = definition_.sections[placed.section];
    const double left = definition_.page.marginLeft, top = placed.top;

    for (const BoxDefinition& box : section.boxes) {
        cairo_rectangle(cr, Pt(left + box.box.x), Pt(top + box.box.y), Pt(box.box.width), Pt(box.box.height));
        if (box.fill) {
            SetColor(cr, *box.fill);
            // Keeps the rectangle as the current path, so that the border can be stroked along it.
            cairo_fill_preserve(cr);
        }
        if (box.thickness > 0) {
            SetColor(cr, box.color);
            cairo_set_line_width(cr, box.thickness);
            cairo_stroke(cr);
        }
        // A box without a border still has its path here, which would otherwise be joined to the
        // next shape.
        cairo_new_path(cr);
    }
    for (const LineDefinition& line : section.lines) {
        SetColor(cr, line.color);
        cairo_set_line_width(cr, line.thickness);
        cairo_move_to(cr, Pt(left + line.x1), Pt(top + line.y1));
        cairo_line_to(cr, Pt(left + line.x2), Pt(top + line.y2));
        cairo_stroke(cr);
    }
    for (std::size_t i = 0; i < section.labels.size(); ++i) {
        const LabelDefinition& label = section.labels[i];
        boxes_.Label(placed.section, i)
            .Draw(cr, label.text, Pt(left + label.box.x), Pt(top + label.box.y), label.box.height,
                  SectionRoom(definition_, placed, TextItem::Label, i));
    }
    std::string scratch;
    // Stops at the shorter list, so a print recorded with fewer texts than the section has fields
    // is not read past its end.
    for (std::size_t i = 0; i < section.fields.size() && i < placed.texts.size(); ++i) {
        const FieldDefinition& field = section.fields[i];
        if (!field.shownAlone) continue;
        const double x = Pt(left + field.box.x), y = Pt(top + field.box.y);
        if (field.kind == FieldKind::Image) {
            DrawImage(cr, placed.texts[i], field, x, y);
        } else {
            // In a grown section a wrapping field may use the height it grew to.
            double height = field.box.height;
            // Both heights are in millimetres. In a section grown to 40, a field at 5 with a box
            // of 10 may use 35; the maximum keeps it from getting less than its own box.
            if (section.grows && field.style.wrap) height = std::max(height, placed.height - field.box.y);
            boxes_.Field(placed.section, i)
                .Draw(cr, ShownText(section, placed.texts, i, scratch), x, y, height,
                      SectionRoom(definition_, placed, TextItem::Field, i));
        }
    }
}

// `index` counts from zero and must be below the number of pages. The whole list is passed because
// the footer shows the total.
void Renderer::DrawPage(cairo_t* cr, const std::vector<Page>& pages, std::size_t index) {
    for (const PlacedSection& placed : pages[index].sections) DrawSection(cr, placed);
    if (definition_.footer) {
        // On the first of three pages, "{page}/{pages}" becomes "1/3". The closing brace keeps
        // "{page}" from matching inside "{pages}".
        std::string text = ReplaceAll(definition_.footer->text, "{page}", std::to_string(index + 1));
        text = ReplaceAll(std::move(text), "{pages}", std::to_string(pages.size()));
        const double left = Pt(definition_.page.marginLeft), right = left + Pt(definition_.ContentWidth());
        boxes_.Footer()->Draw(cr, text, left, Pt(definition_.ContentBottom()), definition_.footer->height,
                              FixedRoom(TextRoom{left, right, left, right}));
    }
}

}  // namespace printwell
