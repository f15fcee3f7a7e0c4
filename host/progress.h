// Progress of a batch run on standard error: on a terminal a bar redrawn in
// place (done/total, rate, time left); otherwise, for logs, a plain line now
// and then. Only the thread that owns it writes, so lines never interleave.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tallyleaf::host {

// "12s", "3m05s", "2h01m".
std::string FormatDuration(double seconds);

// "[#######.............]  350/1000   70.0/s  9s left" in `width` columns at
// most; the bar takes what the figures leave.
std::string ProgressBar(std::size_t done, std::size_t total, double elapsedSeconds, int width);

// "tallyleaf: 350/1000 statements, 70.0/s, 9s left"
std::string ProgressLine(std::size_t done, std::size_t total, double elapsedSeconds);

class Progress {
public:
    // `terminal`: redraw a bar in place; otherwise a line every
    // `lineIntervalSeconds`.
    Progress(std::FILE* out, bool terminal, std::size_t total, double lineIntervalSeconds = 5.0);

    // Shows `done` after `elapsedSeconds`; call it often, it writes only
    // when there is something new to show.
    void Update(std::size_t done, double elapsedSeconds);
    // The last state, and the terminal's line left clean for what follows.
    void Finish(std::size_t done, double elapsedSeconds);
    // Writes a line of text above the bar.
    void Note(const std::string& text);

private:
    void Draw(std::size_t done, double elapsedSeconds);
    int Width() const;

    std::FILE* out_;
    bool terminal_;
    std::size_t total_;
    double lineInterval_;
    double lastLine_ = 0;
    std::size_t lastDone_ = static_cast<std::size_t>(-1);
    bool drawn_ = false;
};

}  // namespace tallyleaf::host
