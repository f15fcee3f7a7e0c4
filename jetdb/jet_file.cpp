// A Jet file's catalog and tables, as the reader process answers them.
#include "jetdb/jet_file.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "jetdb/errors.h"
#include "jetdb/jet_answer.h"
#include "jetdb/table_writer.h"
#include "platform/ascii_case.h"

namespace jetdb {

namespace {

// Opens an Access database through a reader process and copies its tables into SQLite. Open checks
// the file's signature, then has the reader list the tables and keeps that list; CopyTable looks a
// name up in it and streams the rows into a TableWriter. Both work through AnswerHandler
// callbacks, which note a refusal in a local variable that is acted on once the reader call
// returns. A refusal or reader failure becomes an error with the advice below, while warnings on a
// whole answer go to stderr.
constexpr const char* kWhatToDo =
    "Compact and repair it in Access, or restore a backup copy (then 'tallyleaf import-mdb' can copy it "
    "into a SQLite file that the report reads).";

// libmdb's jet_version numbers.
std::string VersionName(std::uint32_t version) {
    // A number outside the list is shown as it is, for example "Jet version 9", so the message
    // still says what the file reported.
    switch (version) {
        case 0:
            return "Jet 3";
        case 1:
            return "Jet 4";
        case 2:
            return "ACE 12";
        case 3:
            return "ACE 14";
        case 4:
            return "ACE 15";
        case 5:
            return "ACE 16";
        case 6:
            return "ACE 17";
        default:
            return fmt::format("Jet version {}", version);
    }
}

// " (libmdb warned ...)", or "" without warnings.
std::string InParentheses(const ReaderWarnings& warnings) {
    // The leading space is part of the result, so callers append it straight after a reason and
    // get no stray space without warnings.
    std::string summary = warnings.Summary();
    return summary.empty() ? summary : " (" + summary + ")";
}

// A reader that gave no whole answer: the file is damaged in a way libmdb
// could not survive.
tallyleaf::platform::Error ReaderStopped(const std::string& path, const ReaderFailure& failure) {
    return UnrecognizedFormat(path, fmt::format("The Jet file is damaged: {}{}. {}", failure.what(),
                                                InParentheses(failure.warnings()), kWhatToDo));
}

// One line for the warnings of an answer that was whole.
void Report(const std::string& path, std::string_view what, const ReaderWarnings& warnings) {
    if (warnings.lines == 0) return;
    std::fprintf(stderr, "%s: reading %s of '%s': %s\n", kSource, std::string(what).c_str(), path.c_str(),
                 warnings.Summary().c_str());
}

}  // namespace

bool HasJetSignature(std::string_view header) {
    // Bytes 4 to 18 hold the 15-character engine name, hence at least 19 bytes; the test also
    // keeps substr from throwing on an empty header. The first four bytes are not looked at.
    if (header.size() < 19) return false;
    std::string_view engine = header.substr(4, 15);
    return engine == "Standard Jet DB" || engine == "Standard ACE DB";
}

struct JetFile::Impl {
    std::string path;
    // Its reader, which answers one request at a time.
    std::mutex lock;
    std::unique_ptr<ReaderProcess> reader;
    // 0 also means Jet 3 in VersionName, so Open tracks separately whether a version has arrived.
    std::uint32_t version = 0;
    // Filled while Open runs and only read afterwards, so its readers do not take the lock.
    std::vector<std::string> tables;

    tallyleaf::platform::Error Damaged(std::string_view table, std::string_view what) const {
        return UnrecognizedFormat(path, fmt::format("The table '{}' of this {} file cannot be read: {}. {}",
                                                    table, VersionName(version), what, kWhatToDo));
    }
};

JetFile::JetFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
JetFile::~JetFile() = default;

std::shared_ptr<JetFile> JetFile::Open(const std::string& path, const ReaderOptions& options) {
    {
        // The enclosing block closes the file before the reader is created for it.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) throw FileNotFound(path);
        std::array<char, 19> header{};
        std::ifstream file(path, std::ios::binary);
        file.read(header.data(), header.size());
        // gcount() is how many bytes really came, so a file shorter than 19 bytes fails the
        // signature test instead of being judged on the zero filling.
        if (!HasJetSignature(std::string_view(header.data(), static_cast<size_t>(file.gcount()))))
            throw UnrecognizedFormat(path, "It is not a Jet database (an Access .mdb file).");
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->reader = std::make_unique<ReaderProcess>(path, options);
    std::optional<std::string> refusal;
    bool versionKnown = false;
    answer::AnswerHandler handler;
    handler.hello = [&](std::uint32_t version) {
        impl->version = version;
        versionKnown = true;
    };
    handler.tableName = [&](std::string_view name) { impl->tables.emplace_back(name); };
    handler.refused = [&](std::string_view reason) { refusal = std::string(reason); };
    // The parser takes a copy of the handler, so the callbacks must be set before this line. They
    // refer to locals, so the parser must not outlive this call.
    answer::AnswerParser parser(answer::AnswerKind::Catalog, handler);
    ReaderWarnings warnings;
    try {
        warnings = impl->reader->Catalog(parser);
    } catch (const ReaderFailure& failure) {
        throw ReaderStopped(path, failure);
    }
    // Without a version the message must not name one; VersionName would turn the initial 0 into
    // Jet 3.
    if (refusal && !versionKnown)
        throw UnrecognizedFormat(path, fmt::format("{}{} {}", *refusal, InParentheses(warnings), kWhatToDo));
    if (refusal)
        throw UnrecognizedFormat(
            path, fmt::format("It is a {} file whose list of tables cannot be read: {}{}. {}",
                              VersionName(impl->version), *refusal, InParentheses(warnings), kWhatToDo));
    Report(path, "the list of tables", warnings);
    return std::shared_ptr<JetFile>(new JetFile(std::move(impl)));
}

std::string JetFile::Version() const { return VersionName(impl_->version); }

std::vector<std::string> JetFile::TableNames() const { return impl_->tables; }

// Returns nullopt when the name is not in the list or the reader reports the table missing,
// otherwise the count that the writer's Finish gives.
std::optional<std::size_t> JetFile::CopyTable(sqlite3* db, std::string_view name) {
    const std::string* found = nullptr;
    for (const std::string& candidate : impl_->tables)
        if (tallyleaf::platform::EqualsIgnoringAsciiCase(candidate, name)) found = &candidate;
    if (!found) return std::nullopt;
    // The catalog's spelling is used from here on, for the request and for the new table, whatever
    // case the caller gave.
    const std::string tableName = *found;

    std::unique_ptr<TableWriter> writer;
    std::optional<std::size_t> rows;
    std::optional<std::string> refusal;
    bool missing = false;
    answer::AnswerHandler handler;
    handler.columns = [&](std::uint32_t, const std::vector<answer::Column>& columns) {
        std::vector<ColumnSpec> specs;
        for (const answer::Column& column : columns)
            specs.push_back({column.name, answer::Declaration(column.kind)});
        // The parser accepts rows and End only after Columns, so the row and end callbacks can use
        // the writer without a null test.
        writer = std::make_unique<TableWriter>(db, tableName, specs);
    };
    handler.row = [&](const std::vector<answer::Value>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const answer::Value& value = values[i];
            int index = static_cast<int>(i);
            switch (value.tag) {
                case answer::ValueTag::Null:
                    writer->Null(index);
                    break;
                case answer::ValueTag::Integer:
                    writer->Integer(index, value.integer);
                    break;
                case answer::ValueTag::Real:
                    writer->Real(index, value.real);
                    break;
                case answer::ValueTag::Text:
                    writer->Text(index, value.bytes);
                    break;
                case answer::ValueTag::Blob:
                    writer->Blob(index, value.bytes.data(), value.bytes.size());
                    break;
            }
        }
        writer->EndRow();
    };
    // Finish runs only on End, so a refusal part of the way through leaves the copy unfinished.
    handler.end = [&](std::uint64_t) { rows = writer->Finish(); };
    handler.missing = [&] { missing = true; };
    handler.refused = [&](std::string_view reason) { refusal = std::string(reason); };
    answer::AnswerParser parser(answer::AnswerKind::Table, handler);
    ReaderWarnings warnings;
    try {
        // Keeps two copies from using the one reader at once; it is released before errors and
        // warnings are formatted.
        std::lock_guard lock(impl_->lock);
        warnings = impl_->reader->Table(tableName, parser);
    } catch (const ReaderFailure& failure) {
        throw ReaderStopped(impl_->path, failure);
    }
    // The writer rolls back whatever it wrote of a table that is not whole.
    if (refusal) throw impl_->Damaged(tableName, *refusal + InParentheses(warnings));
    Report(impl_->path, fmt::format("the table '{}'", tableName), warnings);
    if (missing) return std::nullopt;
    return rows;
}

}  // namespace jetdb
