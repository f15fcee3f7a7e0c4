// The Jet reader: what the reader process (tallyleaf-jet-reader) does with
// libmdb, which parses files it cannot defend against. It runs only behind
// the wall of that process, and in the fuzz target; the engine never calls
// libmdb itself. Its answers are in the framed form of jet_answer.h.
//
// Where libmdb trusts a structure of the file that decides where it reads
// next (the usage map of a table's pages, a row's place on its page, the
// chain of a long value), the reader checks it first and refuses the table
// with the reason; the properties libmdb parses for every catalog entry
// (where damage made it loop for ever) are not read at all: the reader
// walks the catalog table itself and reads only the names, types and flags.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "jetdb/jet_answer.h"

namespace jetdb::reader {

class JetReader {
public:
    // The file at `path`, or the bytes of one (which must outlive the
    // reader). A file libmdb cannot open is answered as refused.
    static std::unique_ptr<JetReader> OpenFile(const std::string& path);
    static std::unique_ptr<JetReader> OpenBytes(std::string_view bytes);
    ~JetReader();
    JetReader(const JetReader&) = delete;
    JetReader& operator=(const JetReader&) = delete;

    // The user tables' names.
    void AnswerCatalog(answer::AnswerWriter& out);
    // The table called `name` (any letter case), whole.
    void AnswerTable(std::string_view name, answer::AnswerWriter& out);

private:
    struct Impl;
    explicit JetReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace jetdb::reader
