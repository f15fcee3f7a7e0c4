// The progress bar and the plain progress lines.
#include "host/progress.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace tallyleaf::host {
namespace {

// The figures after the bar: count, rate and time left.
std::string Figures(std::size_t done, std::size_t total, double elapsed) {
    // The average over the whole run, not the current speed; 0 until time has passed, which avoids
    // a division by zero.
    const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
    std::string left = "";
    // Tested first, so the unsigned subtraction below cannot wrap, and an empty batch (0 of 0)
    // reads "done".
    if (done >= total)
        left = "done";
    else if (rate > 0)
        left = FormatDuration(static_cast<double>(total - done) / rate) + " left";
    else
        left = "starting";
    return fmt::format("{}/{}  {:.1f}/s  {}", done, total, rate, left);
}

}  // namespace

std::string FormatDuration(double seconds) {
    // Rounds before splitting into units, so 59.6 seconds become "1m00s" and not "60s". A negative
    // time counts as 0.
    const long total = std::lround(std::max(0.0, seconds));
    if (total < 60) return fmt::format("{}s", total);
    if (total < 3600) return fmt::format("{}m{:02}s", total / 60, total % 60);
    return fmt::format("{}h{:02}m", total / 3600, (total % 3600) / 60);
}

std::string ProgressBar(std::size_t done, std::size_t total, double elapsedSeconds, int width) {
    const std::string figures = Figures(done, total, elapsedSeconds);
    // The 4 columns are the brackets and the two spaces. At 500 of 1000 after 5 seconds the
    // figures take 26 columns, so a width of 79 leaves 49, cut to 40, of which 20 are filled.
    const int barWidth = std::min(40, width - static_cast<int>(figures.size()) - 4);
    // Too narrow for a bar: the figures alone, cut to the width.
    if (barWidth < 5) return figures.substr(0, static_cast<std::size_t>(std::max(0, width)));
    const double fraction =
        total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    // Rounds down, so 999 of 1000 fills 39 of 40 columns and does not look finished.
    const int filled = static_cast<int>(fraction * barWidth);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(barWidth - filled), '.') + "]  " + figures;
}

std::string ProgressLine(std::size_t done, std::size_t total, double elapsedSeconds) {
    const double rate = elapsedSeconds > 0 ? static_cast<double>(done) / elapsedSeconds : 0.0;
    std::string line = fmt::format("tallyleaf: {}/{} statements, {:.1f}/s", done, total, rate);
    if (done < total && rate > 0)
        line += ", " + FormatDuration(static_cast<double>(total - done) / rate) + " left";
    return line;
}

Progress::Progress(std::FILE* out, bool terminal, std::size_t total, double lineIntervalSeconds)
    : out_(out), terminal_(terminal), total_(total), lineInterval_(lineIntervalSeconds) {}

int Progress::Width() const {
    winsize size{};
    // One column less than the terminal has, so the line does not wrap; a carriage return could
    // not go back over a wrapped bar.
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col - 1;
    return 79;
}

void Progress::Draw(std::size_t done, double elapsedSeconds) {
    // Carriage return, the bar, then clear what a longer earlier bar left.
    std::fprintf(out_, "\r%s\x1b[K", ProgressBar(done, total_, elapsedSeconds, Width()).c_str());
    // The bar ends without a newline, so a line-buffered stream would hold it back.
    std::fflush(out_);
    drawn_ = true;
}

void Progress::Update(std::size_t done, double elapsedSeconds) {
    if (terminal_) {
        // The rate and time left move even when the count does not.
        Draw(done, elapsedSeconds);
        lastDone_ = done;
        return;
    }
    // `lastDone_` starts at the highest value, so even a count of 0 is new once the first interval
    // is over.
    if (elapsedSeconds - lastLine_ >= lineInterval_ && done != lastDone_) {
        std::fprintf(out_, "%s\n", ProgressLine(done, total_, elapsedSeconds).c_str());
        std::fflush(out_);
        lastLine_ = elapsedSeconds;
        lastDone_ = done;
    }
}

void Progress::Finish(std::size_t done, double elapsedSeconds) {
    if (terminal_) {
        Draw(done, elapsedSeconds);
        std::fprintf(out_, "\n");
    } else {
        // Written whatever the interval says, so a log ends with the final count.
        std::fprintf(out_, "%s\n", ProgressLine(done, total_, elapsedSeconds).c_str());
    }
    std::fflush(out_);
    drawn_ = false;
}

void Progress::Note(const std::string& text) {
    // Clears the bar so the text takes its line; the next Update draws it again below.
    if (terminal_ && drawn_) std::fprintf(out_, "\r\x1b[K");
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
    drawn_ = false;
}

}  // namespace tallyleaf::host
