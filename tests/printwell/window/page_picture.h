// Finding the page in a screenshot of the preview window and comparing it
// with the same page of the report's PDF, rendered by pdftoppm to exactly
// the pixels the window gave the page. The window frames each page with a
// one-pixel dark edge on its grey background, so the page is the white
// area inside that frame; its top edge shows when the page is scrolled to
// its top, and the part shown is compared from there.
#pragma once

#include <cstdlib>
#include <string>

#include "../support.h"
#include "../virtual_display.h"

namespace printwell::testing {

struct PageArea {
    int x = 0, y = 0, width = 0, height = 0;  // the page's pixels in the screenshot
    bool found = false;
};

inline bool Near(const std::uint8_t* pixel, int r, int g, int b, int tolerance) {
    return std::abs(pixel[0] - r) <= tolerance && std::abs(pixel[1] - g) <= tolerance &&
           std::abs(pixel[2] - b) <= tolerance;
}
inline bool White(const std::uint8_t* pixel) { return Near(pixel, 255, 255, 255, 2); }
inline bool Edge(const std::uint8_t* pixel) { return Near(pixel, 51, 51, 51, 4); }

// The page whose left and top edges show, on the row `row` of the shot.
inline PageArea FindPage(const Picture& shot, int row) {
    PageArea area;
    if (row < 0 || row >= shot.height) return area;
    int left = -1, right = -1;
    for (int x = 1; x + 1 < shot.width; ++x)
        if (Edge(shot.At(x, row)) && White(shot.At(x + 1, row))) {
            left = x + 1;
            break;
        }
    for (int x = shot.width - 2; x > left && left >= 0; --x)
        if (Edge(shot.At(x, row)) && White(shot.At(x - 1, row))) {
            right = x;
            break;
        }
    if (left < 0 || right < 0) return area;
    // Down the page's left margin, which is white from its top to its bottom.
    const int column = left + 2;
    int top = row, bottom = row;
    while (top > 0 && White(shot.At(column, top - 1))) --top;
    while (bottom + 1 < shot.height && White(shot.At(column, bottom + 1))) ++bottom;
    if (top == 0 || !Edge(shot.At(column, top - 1))) return area;  // its top is not in view
    area = PageArea{left, top, right - left, bottom - top + 1, true};
    return area;
}

// Page `page` (from 1) of a PDF at exactly width x height pixels.
inline Picture RenderPdfPage(const std::string& pdf, int page, int width, int height,
                             const std::string& scratch) {
    const std::string out = scratch + "/page-" + std::to_string(page) + "-" + std::to_string(width);
    const std::string command = "pdftoppm -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                " -singlefile -scale-to-x " + std::to_string(width) + " -scale-to-y " +
                                std::to_string(height) + " '" + pdf + "' '" + out + "'";
    if (std::system(command.c_str()) != 0) return {};
    return Picture::ReadPpm(out + ".ppm");
}

struct Difference {
    double differing = 1;  // share of pixels unlike every pixel around their place in the other
    double mean = 255;     // mean difference of a channel, place by place
};

// How far the shown page is from the rendered one, over the rows shown.
// The two renderers place glyph edges up to a pixel apart and smooth them a
// little differently, so a pixel counts as differing only when no pixel
// within one of its place in the other picture is near it. A wrong page, a
// shifted or a blurred one differs in far more pixels than that.
inline Difference Compare(const Picture& shown, const Picture& expected) {
    Difference difference;
    if (shown.width != expected.width || shown.height > expected.height || shown.width < 3 ||
        shown.height < 3)
        return difference;
    std::size_t differing = 0, total = 0;
    double sum = 0;
    auto distance = [](const std::uint8_t* a, const std::uint8_t* b) {
        return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
    };
    for (int y = 1; y + 1 < shown.height; ++y)
        for (int x = 1; x + 1 < shown.width; ++x) {
            const std::uint8_t* a = shown.At(x, y);
            for (int c = 0; c < 3; ++c) sum += std::abs(a[c] - expected.At(x, y)[c]);
            int nearest = 255;
            for (int dy = -1; dy <= 1 && nearest > 64; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    nearest = std::min(nearest, distance(a, expected.At(x + dx, y + dy)));
            if (nearest > 64) ++differing;
            ++total;
        }
    difference.differing = static_cast<double>(differing) / static_cast<double>(total);
    difference.mean = sum / (3.0 * static_cast<double>(total));
    return difference;
}

}  // namespace printwell::testing
