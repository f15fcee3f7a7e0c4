// ShowMessageBox over the desktop's dialogs and standard error.
#include "host/message_boxes.h"

#include <unistd.h>

#include <cstdio>

#include "platform/desktop.h"

namespace tallyleaf::host {
namespace {

// Drops the '\r' of each "\r\n" pair and keeps a lone or final one: "a\r\nb" becomes "a\nb",
// "a\rb" stays.
std::string ForTerminal(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

void ShowOnStandardError(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), ForTerminal(text).c_str());
    std::fflush(stderr);
    if (::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) {
        std::fprintf(stderr, "(press Enter)");
        std::fflush(stderr);
        int c;
        // Reads through the end of the line, so extra characters typed before Enter do not answer
        // the next box; EOF also ends the wait.
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
}

}  // namespace

void ShowMessageBox(const std::string& title, const std::string& text) {
    // True ends it here; only false sends the text to standard error.
    if (platform::ShowDesktopMessageBox(title, text)) return;
    ShowOnStandardError(title, text);
}

}  // namespace tallyleaf::host
