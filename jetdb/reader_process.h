// Running the Jet reader process (tallyleaf-jet-reader, built beside the
// library or program that holds the engine) for one answer: the catalog of
// a Jet file, or one of its tables. The engine watches it while it works:
// an answer that stops coming for `silence`, resident memory above
// `memory`, more than `warnings` bytes on its standard error, or more than
// `answer` bytes of answer end it at once. Its answer goes to the parser
// as it arrives; its standard error is kept as a one-line summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "jetdb/jet_answer.h"

namespace jetdb {

struct ReaderOptions {
    // The reader program; empty for the one installed beside the engine.
    std::string program;
    std::chrono::milliseconds silence{10000};
    std::size_t memory = 256u << 20;
    std::size_t warnings = 1u << 20;
    std::size_t answer = 4ull << 30;
};

// libmdb's warnings, counted by line, with the first one kept.
struct ReaderWarnings {
    std::size_t lines = 0;
    std::size_t bytes = 0;
    std::string first;
    // A sanitizer build's reader reports its crashes itself and exits 1.
    bool sanitizerReport = false;
    // "libmdb warned 3 times, first: Warning: ..." ("" when it did not).
    std::string Summary() const;
};

// Why the reader gave no whole answer, in words for the error's reason:
// "the reader stopped after 10 s without answering".
class ReaderFailure : public std::runtime_error {
public:
    ReaderFailure(const std::string& reason, ReaderWarnings warnings)
        : std::runtime_error(reason), warnings_(std::move(warnings)) {}
    const ReaderWarnings& warnings() const { return warnings_; }

private:
    ReaderWarnings warnings_;
};

// Runs the reader on `path` for its catalog, or for `table`, and feeds its
// answer to `parser`. Returns its warnings when the answer is complete;
// throws ReaderFailure otherwise. An exception from the parser's handler
// ends the reader and goes on as it is, except MalformedAnswer, which
// becomes a ReaderFailure.
ReaderWarnings RunReader(const std::string& path, const std::optional<std::string>& table,
                         answer::AnswerParser& parser, const ReaderOptions& options);

}  // namespace jetdb
