// Helpers shared by the engine's tests: a temporary folder, files written
// from text, the small report definition most tests use, and the PDF read
// back page by page with pdftotext.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace printwell::testing {

using TempFolder = tallyleaf::testing::TempFolder;

inline std::string WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

inline std::string ReadFile(const std::string& path) { return TempFolder::read(path); }

inline std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Output of a command (standard output only).
inline std::string Run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

// The text of each page of a PDF, as pdftotext -layout lays it out.
inline std::vector<std::string> PdfPages(const std::string& pdf) {
    std::string text = Run("pdftotext -layout '" + pdf + "' -");
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find('\f', start)) != std::string::npos; start = at + 1)
        pages.push_back(text.substr(start, at - start));
    if (start < text.size() && text.find_first_not_of(" \n", start) != std::string::npos)
        pages.push_back(text.substr(start));
    return pages;
}

// An A5 page (148 x 210 mm), 10 mm margins and an 8 mm page footer: the
// printable height is 210 - 10 - 10 - 8 = 182 mm.
inline constexpr double kFixturePrintableHeight = 182;
inline constexpr double kFixtureHeaderHeight = 20;
inline constexpr double kFixturePageHeaderHeight = 8;
inline constexpr double kFixtureDetailHeight = 6;

inline const char* kFixtureDefinition = R"(# A small report used by the engine's tests.
[page]
size = "A5"
margins = 10

[font.default]
family = "DejaVu Sans"
size = 10

[font.title]
size = 14
weight = "bold"

[page_footer]
text = "Page {page} of {pages}"
height = 8
size = 8

[[section]]
name = "Header"
height = 20

  [[section.field]]
  name = "Title"
  x = 0
  y = 0
  width = 95
  height = 8
  font = "title"

  [[section.field]]
  name = "Logo"
  kind = "image"
  x = 100
  y = 0
  width = 28
  height = 18
  align = "right"

[[section]]
name = "PageHeader"
height = 8

  [[section.label]]
  text = "Item"
  width = 60
  height = 6
  weight = "bold"

  [[section.label]]
  text = "Amount"
  x = 90
  width = 38
  height = 6
  weight = "bold"
  align = "right"

  [[section.line]]
  x1 = 0
  y1 = 7
  x2 = 128
  y2 = 7

[[section]]
name = "Detail"
height = 6
field = [
  { name = "Item", width = 60, height = 6 },
  { name = "Amount", x = 90, width = 38, height = 6, align = "right" },
]

[[section]]
name = "Memo"
height = "auto"

  [[section.field]]
  name = "Body"
  width = 40
  height = 5
  wrap = true
)";

}  // namespace printwell::testing
