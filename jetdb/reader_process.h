// Running the Jet reader process (tallyleaf-jet-reader, shipped beside the
// platform library) for a Jet file: it answers the file's catalog, then each
// table asked for. The engine watches it while it works on an answer: an
// answer that stops coming for `silence`, resident memory above `memory`,
// more than `warnings` bytes on its standard error, or more than `answer`
// bytes of answer end it at once. Its answer goes to the parser as it
// arrives; its standard error is kept as a one-line summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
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

// The reader process of one Jet file. It starts on the first answer asked
// for, answers the catalog, and then stays for the file's tables, one
// request at a time, until this object goes (or the engine ends it: after
// a failure the next request starts a new one). Not for use by two threads
// at once.
class ReaderProcess {
public:
    ReaderProcess(std::string path, ReaderOptions options);
    ~ReaderProcess();
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    // The catalog, and the table called `table`, fed to `parser` as they
    // arrive. Each returns the warnings of its answer once it is complete,
    // and throws ReaderFailure otherwise. An exception from the parser's
    // handler ends the reader and goes on as it is, except MalformedAnswer,
    // which becomes a ReaderFailure.
    ReaderWarnings Catalog(answer::AnswerParser& parser);
    ReaderWarnings Table(const std::string& table, answer::AnswerParser& parser);

private:
    struct Running;
    void Start(answer::AnswerParser* catalog, ReaderWarnings* warnings);
    ReaderWarnings Collect(answer::AnswerParser& parser);
    void Stop();

    std::string path_;
    ReaderOptions options_;
    std::unique_ptr<Running> running_;
};

}  // namespace jetdb
