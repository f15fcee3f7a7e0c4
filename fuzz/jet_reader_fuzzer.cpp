// Fuzzes the Jet reader: what the reader process does with libmdb on a Jet
// file (the catalog, then each table), run here in process under the
// sanitizers on the bytes of a file. Besides "no crash, no hang", it checks
// that the engine's check of the framed form accepts every answer the
// reader gives, whole: the reader never sends what the engine would take
// for a malformed answer, and never loses a table the catalog named.
//
// Seeds: Debian's two Jet files and damaged copies of them, made by
// scripts/make-jet-fuzz-seeds into the build folder (the files are never
// committed), and the small inputs in fuzz/corpus/jet_reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "jetdb/jet_answer.h"
#include "jetdb/jet_reader.h"

namespace {

using namespace jetdb::answer;

// At most this many tables of one input are read, so one run stays short.
constexpr std::size_t kTablesRead = 8;

[[noreturn]] void Fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

struct Outcome {
    bool complete = false;
    bool missing = false;
    std::vector<std::string> names;
};

Outcome Check(AnswerKind kind, const std::string& answer) {
    Outcome outcome;
    AnswerHandler handler;
    handler.tableName = [&](std::string_view name) { outcome.names.emplace_back(name); };
    handler.missing = [&] { outcome.missing = true; };
    AnswerParser parser(kind, handler);
    try {
        // In pieces, as it comes through a pipe.
        for (std::size_t at = 0; at < answer.size(); at += 4096)
            parser.Feed(std::string_view(answer).substr(at, 4096));
    } catch (const MalformedAnswer& e) {
        Fail("the engine refused the reader's answer", e.what());
    }
    outcome.complete = parser.Complete();
    if (!outcome.complete) Fail("the reader's answer is not whole", "");
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // libmdb reads the buffer in place for as long as the reader is open.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto reader = jetdb::reader::JetReader::OpenBytes(bytes);
    std::string catalog;
    AnswerWriter catalogWriter([&](std::string_view piece) { catalog.append(piece); });
    reader->AnswerCatalog(catalogWriter);
    Outcome tables = Check(AnswerKind::Catalog, catalog);
    for (std::size_t i = 0; i < tables.names.size() && i < kTablesRead; ++i) {
        std::string answer;
        AnswerWriter writer([&](std::string_view piece) { answer.append(piece); });
        reader->AnswerTable(tables.names[i], writer);
        if (Check(AnswerKind::Table, answer).missing)
            Fail("a table of the catalog is missing", tables.names[i]);
    }
    return 0;
}
