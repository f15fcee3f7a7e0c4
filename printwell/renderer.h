// Draws the recorded pages of a report onto a cairo context, one page at a
// time, in points with the page's top-left corner at the origin: each placed
// section's boxes, lines, labels and fields, then the page footer. The PDF
// file, the printer's job and the e-mail attachment are all drawn with it.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "printwell/definition.h"
#include "printwell/definition_text_boxes.h"
#include "printwell/gobject_ptr.h"
#include "printwell/page_layout.h"
#include "printwell/picture_file.h"
#include "printwell/text_layout.h"

namespace printwell {

class Renderer {
public:
    // `boxes` are the definition's text boxes; both must outlive the renderer.
    Renderer(const Definition& definition, DefinitionTextBoxes& boxes);

    double PageWidthPoints() const { return definition_.page.width * kPointsPerMillimetre; }
    double PageHeightPoints() const { return definition_.page.height * kPointsPerMillimetre; }

    void DrawPage(cairo_t* cr, const std::vector<Page>& pages, std::size_t index);

private:
    void DrawSection(cairo_t* cr, const PlacedSection& placed);
    void DrawImage(cairo_t* cr, const std::string& path, const FieldDefinition& field, double xPt,
                   double yPt);
    cairo_surface_t* Picture(const std::string& text, PixelSize most);

    const Definition& definition_;
    DefinitionTextBoxes& boxes_;
    // Pictures by the text of their field and the pixels of its box; null
    // for one that could not be read, so a missing logo is looked for once
    // per report, not per page. The surfaces are this renderer's own: what
    // the thread keeps of a picture is its pixels.
    std::map<std::tuple<std::string, int, int>, CairoSurfacePtr> pictures_;
};

}  // namespace printwell
