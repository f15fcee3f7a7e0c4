// The preview on a terminal: the finished report's pages as text, with the
// keys at the bottom (p print, n/b or PgDn/PgUp next and previous page,
// arrows to scroll, q or Esc to close). It puts the terminal in raw mode
// and its alternate screen while open and restores both when closed or
// destroyed. Input is read without blocking, from the thread's message pump
// (platform::RunPendingMessages), so a key pressed while the component
// waits is handled inside that wait: "p" raises the print event there.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "printwell/definition.h"
#include "printwell/page_layout.h"

namespace printwell {

class TerminalPreview {
public:
    struct Actions {
        std::function<void()> print;   // the user pressed "p"
        std::function<void()> closed;  // the preview has been closed
    };

    // True when both the input and the output are a terminal.
    static bool CanShow(int input = 0, int output = 1);

    // Shows page 1 and starts taking keys from the message pump.
    static std::shared_ptr<TerminalPreview> Open(std::shared_ptr<const Definition> definition,
                                                 std::vector<Page> pages, Actions actions, int input = 0,
                                                 int output = 1);
    ~TerminalPreview();
    TerminalPreview(const TerminalPreview&) = delete;
    TerminalPreview& operator=(const TerminalPreview&) = delete;

    bool IsOpen() const { return open_; }

    // Shows another report in the open preview (a rerun that previews).
    void Replace(std::shared_ptr<const Definition> definition, std::vector<Page> pages);

    // Shows a short message on the key line (what became of a print).
    void SetStatus(std::string status);

    // Handles the keys that have arrived; returns at once when none have.
    void RunPending();

    void Close();

private:
    TerminalPreview(std::shared_ptr<const Definition> definition, std::vector<Page> pages, Actions actions,
                    int input, int output);
    void Draw();
    void Print();
    void Write(const std::string& text);

    std::shared_ptr<const Definition> definition_;
    std::vector<Page> pages_;
    Actions actions_;
    int input_, output_;
    termios saved_{};
    bool rawMode_ = false;
    bool open_ = false;
    bool printing_ = false;
    std::size_t page_ = 0;
    int scroll_ = 0;
    int lastColumns_ = 0, lastRows_ = 0;
    std::string status_;
    std::unique_ptr<tallyleaf::platform::MessageSource> source_;
};

}  // namespace printwell
