// TerminalPreview: raw terminal input through poll(), ANSI output.
#include "printwell/terminal_preview.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error.h"
#include "platform/write_all.h"
#include "printwell/text_page.h"

namespace printwell {
namespace {

constexpr const char* kEnter = "\x1b[?1049h\x1b[?25l";  // alternate screen, cursor hidden
constexpr const char* kLeave = "\x1b[?25h\x1b[?1049l";

// Display width of a UTF-8 text, one column per character.
int Columns(const std::string& text) {
    int count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// The leading part of a UTF-8 text that takes at most `columns` columns.
std::string Cut(const std::string& text, int columns) {
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == columns)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace

bool TerminalPreview::CanShow(int input, int output) { return ::isatty(input) && ::isatty(output); }

std::shared_ptr<TerminalPreview> TerminalPreview::Open(std::shared_ptr<const Definition> definition,
                                                       std::vector<Page> pages, Actions actions, int input,
                                                       int output) {
    std::shared_ptr<TerminalPreview> preview(
        new TerminalPreview(std::move(definition), std::move(pages), std::move(actions), input, output));
    // The pump holds the preview only while it runs it: closing the preview
    // from inside a key handler must not free it under that handler.
    std::weak_ptr<TerminalPreview> weak = preview;
    preview->source_ = std::make_unique<tallyleaf::platform::MessageSource>([weak] {
        if (auto alive = weak.lock()) alive->RunPending();
    });
    preview->Draw();
    return preview;
}

TerminalPreview::TerminalPreview(std::shared_ptr<const Definition> definition, std::vector<Page> pages,
                                 Actions actions, int input, int output)
    : definition_(std::move(definition)),
      pages_(std::move(pages)),
      actions_(std::move(actions)),
      input_(input),
      output_(output) {
    if (::tcgetattr(input_, &saved_) == 0) {
        termios raw = saved_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        rawMode_ = ::tcsetattr(input_, TCSANOW, &raw) == 0;
    }
    Write(kEnter);
    open_ = true;
}

TerminalPreview::~TerminalPreview() {
    if (open_) {
        open_ = false;
        Write(kLeave);
        if (rawMode_) ::tcsetattr(input_, TCSANOW, &saved_);
    }
}

void TerminalPreview::Write(const std::string& text) {
    // A terminal that went away has nothing more to show: the error is dropped.
    (void)tallyleaf::platform::WriteAll(output_, text);
}

void TerminalPreview::Replace(std::shared_ptr<const Definition> definition, std::vector<Page> pages) {
    definition_ = std::move(definition);
    pages_ = std::move(pages);
    page_ = 0;
    scroll_ = 0;
    if (open_) Draw();
}

void TerminalPreview::Draw() {
    winsize size{};
    int columns = 80, rows = 24;
    if (::ioctl(output_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
    lastColumns_ = columns;
    lastRows_ = rows;
    // Below the page: the status (up to three lines, so an error can be
    // read whole) and the key line.
    std::vector<std::string> status;
    for (std::string rest = PrintableText(status_); !rest.empty() && status.size() < 3;) {
        std::string line = Cut(rest, columns);
        rest.erase(0, line.size());
        status.push_back(std::move(line));
    }
    if (status.empty()) status.emplace_back();
    const int pageRows = std::max(rows - 1 - static_cast<int>(status.size()), 1);
    // Fit the page to the screen when every line stays on a row of its
    // own; otherwise keep the lines apart and let the page scroll.
    const double mmPerRow =
        std::min(definition_->page.height / pageRows, FinestRowHeight(*definition_, pages_));
    const std::vector<std::string> lines = TextPage(*definition_, pages_, page_, columns, mmPerRow);
    const int maxScroll = std::max(0, static_cast<int>(lines.size()) - pageRows);
    scroll_ = std::clamp(scroll_, 0, maxScroll);

    std::string screen = "\x1b[H\x1b[2J";
    for (int r = 0; r < pageRows; ++r) {
        const std::size_t index = static_cast<std::size_t>(scroll_ + r);
        if (index < lines.size()) screen += Cut(lines[index], columns);
        screen += "\r\n";
    }
    std::string keys = "Page " + std::to_string(page_ + 1) + " of " + std::to_string(pages_.size()) +
                       "  p print  n/PgDn next  b/PgUp previous" +
                       (maxScroll > 0 ? "  \u2191/\u2193 scroll" : "") + "  q/Esc close";
    for (const std::string& line : status) screen += line + "\r\n";
    keys = Cut(keys, columns);
    screen += "\x1b[7m" + keys +
              std::string(static_cast<std::size_t>(std::max(0, columns - Columns(keys))), ' ') + "\x1b[0m";
    Write(screen);
}

void TerminalPreview::SetStatus(std::string status) {
    status_ = std::move(status);
    if (open_) Draw();
}

void TerminalPreview::Print() {
    if (printing_) {
        status_ = "already printing";
        Draw();
        return;
    }
    printing_ = true;
    status_ = "printing...";
    Draw();
    // The print runs the whole report again, and this preview keeps taking
    // keys during it; the engine reports the output on the key line, a
    // failure is shown here.
    try {
        if (actions_.print) actions_.print();
    } catch (const tallyleaf::platform::Error& e) {
        status_ = "printing failed: " + e.description();
    } catch (const std::exception& e) {
        status_ = std::string("printing failed: ") + e.what();
    }
    printing_ = false;
    if (open_) Draw();
}

void TerminalPreview::RunPending() {
    if (!open_) return;
    pollfd ready{input_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & (POLLIN | POLLHUP))) {
        winsize size{};
        if (::ioctl(output_, TIOCGWINSZ, &size) == 0 &&
            (size.ws_col != lastColumns_ || size.ws_row != lastRows_))
            Draw();
        return;
    }
    char buffer[64];
    const ssize_t count = ::read(input_, buffer, sizeof buffer);
    if (count <= 0) {
        // The terminal is gone: nobody can close the preview any more.
        if (count == 0 || (errno != EAGAIN && errno != EINTR)) Close();
        return;
    }
    const std::string keys(buffer, static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < keys.size() && open_; ++i) {
        const char key = keys[i];
        const std::size_t page = page_;
        const int scroll = scroll_;
        if (key == '\x1b') {
            const std::string rest = keys.substr(i + 1, 3);
            if (rest.rfind("[6~", 0) == 0) {
                i += 3;
                if (page_ + 1 < pages_.size()) ++page_;
            } else if (rest.rfind("[5~", 0) == 0) {
                i += 3;
                if (page_ > 0) --page_;
            } else if (rest.rfind("[A", 0) == 0 || rest.rfind("OA", 0) == 0) {
                i += 2;
                --scroll_;
            } else if (rest.rfind("[B", 0) == 0 || rest.rfind("OB", 0) == 0) {
                i += 2;
                ++scroll_;
            } else if (rest.empty()) {
                Close();
                break;
            } else {
                i += rest.size();
            }  // a key the preview does not use
        } else if (key == 'q' || key == 'Q' || key == '\x03') {
            Close();
            break;
        } else if (key == 'p' || key == 'P') {
            Print();
            continue;
        } else if (key == 'n' || key == 'N' || key == ' ') {
            if (page_ + 1 < pages_.size()) ++page_;
        } else if (key == 'b' || key == 'B') {
            if (page_ > 0) --page_;
        } else if (key == 'j') {
            ++scroll_;
        } else if (key == 'k') {
            --scroll_;
        }
        if (page != page_) scroll_ = 0;
        if (page != page_ || scroll != scroll_) Draw();
    }
}

void TerminalPreview::Close() {
    if (!open_) return;
    open_ = false;
    Write(kLeave);
    if (rawMode_) ::tcsetattr(input_, TCSANOW, &saved_);
    source_.reset();
    if (actions_.closed) actions_.closed();
}

}  // namespace printwell
