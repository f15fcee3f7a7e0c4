// What a PDF page shows, for tests that check where text is drawn: the
// words with their boxes in points (pdftotext -bbox), and the page rendered
// as grey pixels (pdftoppm) to see which part of a word is inked. A word
// that a clip hides in part still has its whole box in the text, but no
// ink there.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace tallyleaf::testing {

// Standard output of a shell command.
inline std::string CommandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

struct DrawnWord {
    int page = 0;  // from 0
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;

    double Height() const { return yMax - yMin; }
    bool SharesALineWith(const DrawnWord& other) const {
        return page == other.page && yMin < other.yMax - 0.5 && other.yMin < yMax - 0.5;
    }
    bool Overlaps(const DrawnWord& other) const {
        return SharesALineWith(other) && xMin < other.xMax - 0.2 && other.xMin < xMax - 0.2;
    }
};

inline std::string Unescape(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (auto [from, to] : entities)
        for (std::size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, std::string_view(from).size(), to);
    return text;
}

// Every word of the PDF, page by page, in the order pdftotext reads them.
inline std::vector<DrawnWord> DrawnWords(const std::string& pdf) {
    const std::string xml = CommandOutput("pdftotext -bbox '" + pdf + "' -");
    const std::regex token(
        R"re(<page |<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::vector<DrawnWord> words;
    int page = -1;
    for (std::sregex_iterator it(xml.begin(), xml.end(), token), end; it != end; ++it) {
        const std::smatch& m = *it;
        if (!m[1].matched) {
            ++page;
            continue;
        }
        words.push_back(
            {page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), Unescape(m[5])});
    }
    return words;
}

// One page rendered in grey, one byte a pixel (0 black, 255 white).
struct PageImage {
    int width = 0, height = 0;
    double pixelsPerPoint = 1;
    std::vector<std::uint8_t> pixels;

    std::uint8_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 255;
        return pixels[static_cast<std::size_t>(y) * width + x];
    }

    // The left and right ends in points of the ink (pixels darker than
    // mid-grey) inside the rectangle, or an empty pair when there is none.
    std::pair<double, double> InkSpan(double xMin, double yMin, double xMax, double yMax) const {
        const int x0 = static_cast<int>(xMin * pixelsPerPoint), x1 = static_cast<int>(xMax * pixelsPerPoint);
        const int y0 = static_cast<int>(yMin * pixelsPerPoint), y1 = static_cast<int>(yMax * pixelsPerPoint);
        int left = x1 + 1, right = x0 - 1;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (At(x, y) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        if (left > right) return {0, 0};
        return {left / pixelsPerPoint, (right + 1) / pixelsPerPoint};
    }
};

// Page `page` (from 0) of the PDF at `dpi`, through a PGM file in `folder`.
inline PageImage RenderPage(const std::string& pdf, int page, const std::string& folder, int dpi = 288) {
    const std::string base = folder + "/page-" + std::to_string(page);
    CommandOutput("pdftoppm -gray -r " + std::to_string(dpi) + " -f " + std::to_string(page + 1) + " -l " +
                  std::to_string(page + 1) + " -singlefile '" + pdf + "' '" + base + "'");
    std::ifstream in(base + ".pgm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    PageImage image;
    if (magic != "P5" || maximum != 255 || width <= 0 || height <= 0) {
        ADD_FAILURE() << "pdftoppm gave no page " << page << " of " << pdf;
        return image;
    }
    image.width = width;
    image.height = height;
    image.pixelsPerPoint = dpi / 72.0;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    return image;
}

// Whether the word is inked from one end of its box to the other: no part
// of it is hidden. `slack` points of blank are allowed at each end (the
// side bearings of the glyphs).
inline ::testing::AssertionResult InkedWhole(const PageImage& image, const DrawnWord& word,
                                             double slack = 1.5) {
    const auto [left, right] = image.InkSpan(word.xMin, word.yMin, word.xMax, word.yMax);
    if (left == 0 && right == 0) return ::testing::AssertionFailure() << "\"" << word.text << "\" has no ink";
    if (left > word.xMin + slack || right < word.xMax - slack)
        return ::testing::AssertionFailure()
               << "\"" << word.text << "\" spans " << word.xMin << " to " << word.xMax
               << " pt but is inked from " << left << " to " << right << " pt";
    return ::testing::AssertionSuccess();
}

}  // namespace tallyleaf::testing
