// What a batch's worker process tells the batch about one report: the
// tenant (its place in the listing), the typed outcome the engine gave
// (with the laid-out pages of a report for the run's one PDF file) and
// the message boxes the report showed, in a small frame the batch checks
// before it believes it. A frame is "TLWR", the length of its body, the
// body and the body's XXH32; the body's texts carry their lengths and its
// enumerations are checked against their values, so a worker that wrote
// half a frame, or garbage, is told apart from one that reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/batch_summary.h"
#include "platform/report_outcome.h"

namespace tallyleaf::host {

struct WorkerResult {
    std::uint64_t tenant = 0;
    platform::ReportOutcome outcome;
    std::vector<ShownBox> boxes;
    friend bool operator==(const WorkerResult&, const WorkerResult&);
};

// The whole frame of `result`.
std::string EncodeWorkerResult(const WorkerResult& result);
// A frame around `body`, with its length and checksum (what
// EncodeWorkerResult puts around a result's body).
std::string WorkerFrame(std::string_view body);

// Takes the bytes a worker sends, as they come, and gives its results one
// at a time. Once a frame is found wrong the reader stays broken.
class WorkerResultReader {
public:
    // A body larger than this is taken as a broken frame (a report's
    // messages never come near it, nor do the pages of a statement for the
    // run's one file: a few hundred bytes a printed line).
    static constexpr std::uint32_t kMaxBody = 16 * 1024 * 1024;

    void Append(std::string_view bytes);
    // The next complete result; nullopt when none is complete yet, or the
    // stream is broken.
    std::optional<WorkerResult> Next();
    bool Broken() const { return !problem_.empty(); }
    // What was wrong, once broken.
    const std::string& Problem() const { return problem_; }
    // Whether bytes of an unfinished frame are waiting.
    bool Partial() const { return buffer_.size() > read_; }

private:
    std::string buffer_;
    std::size_t read_ = 0;  // bytes of `buffer_` already taken
    std::string problem_;
};

}  // namespace tallyleaf::host
