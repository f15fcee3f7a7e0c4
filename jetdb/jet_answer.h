// The framed form in which the Jet reader process hands a Jet file's
// catalog and tables to the engine. libmdb runs only in that process; the
// engine trusts nothing it sends and checks every frame (counts, kinds,
// lengths, ranges, UTF-8) before a value reaches SQLite.
//
// A frame is a tag byte, a 32-bit little-endian payload length, and the
// payload. An answer is a sequence of frames:
//
//   catalog:  Hello, TableName*, End(number of names)
//   table:    Hello, then Missing (no such table), Refused(reason), or
//             Columns(row count, columns), Row*, End(number of rows)
//
// Refused(reason) may also stand anywhere before the end, even first (a
// file libmdb cannot open). Hello carries the file's Jet version. A Row holds one value per column,
// each a value tag and its data; the column's kind says which tags it may
// take (a Long column Integer or Null, a Yes/No column Integer 0 or -1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace jetdb::answer {

// The Jet column types, as the answer names them.
enum class ColumnKind : std::uint8_t {
    YesNo = 1,
    Byte,
    Integer,
    Long,
    Currency,
    Single,
    Double,
    DateTime,
    Decimal,
    Text,
    Memo,
    ReplicationId,
    OleObject,
    Binary,
};

enum class FrameTag : char {
    Hello = 'J',
    TableName = 'N',
    Columns = 'C',
    Row = 'R',
    Missing = 'M',
    Refused = 'X',
    End = 'E',
};

enum class ValueTag : std::uint8_t { Null = 0, Integer = 1, Real = 2, Text = 3, Blob = 4 };

struct Column {
    std::string name;
    ColumnKind kind;
};

// Limits the engine holds every answer to. A value past them is not a Jet
// value but a damaged file or a reader gone wrong.
inline constexpr std::size_t kLongestName = 64 * 4;         // 64 characters of up to 4 UTF-8 bytes
inline constexpr std::size_t kMostColumns = 255;            // Jet's own limit
inline constexpr std::size_t kMostTables = 32768;           // Jet's object limit
inline constexpr std::size_t kLongestText = 255 * 4;        // a Text column holds 255 characters
inline constexpr std::size_t kLongestMemo = 4 << 20;        // the Memo text the reader takes whole
inline constexpr std::size_t kLongestBinary = 4096;         // a fixed or variable column within its page
inline constexpr std::size_t kLargestOleObject = 64 << 20;  // an OLE Object read whole
inline constexpr std::size_t kLargestFrame = kLargestOleObject + (1 << 20);

// The SQLite declaration a column of `kind` gets in the copy.
const char* Declaration(ColumnKind kind);

// Thrown by the parser for an answer that breaks the form.
class MalformedAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes an answer through `sink` (the reader's standard output, or a
// buffer). Values are buffered a row at a time.
class AnswerWriter {
public:
    using Sink = std::function<void(std::string_view bytes)>;
    explicit AnswerWriter(Sink sink) : sink_(std::move(sink)) {}

    void Hello(std::uint32_t jetVersion);
    void TableName(std::string_view name);
    void Columns(std::uint32_t declaredRows, const std::vector<Column>& columns);
    void Missing();
    void Refused(std::string_view reason);
    void End(std::uint64_t count);

    // The values of one row, in column order, then EndRow.
    void Null();
    void Integer(std::int64_t value);
    void Real(double value);
    void Text(std::string_view value);
    void Blob(std::string_view bytes);
    void EndRow();

private:
    void Frame(FrameTag tag, std::string_view payload);
    Sink sink_;
    std::string row_;
};

// One value of a row, as the parser checked it. Text and blobs point into
// the frame being parsed and are valid only during the callback.
struct Value {
    ValueTag tag = ValueTag::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes;
};

// What the parser hands on, frame by frame.
struct AnswerHandler {
    std::function<void(std::uint32_t jetVersion)> hello;
    std::function<void(std::string_view name)> tableName;
    std::function<void(std::uint32_t declaredRows, const std::vector<Column>& columns)> columns;
    std::function<void(const std::vector<Value>& row)> row;
    std::function<void()> missing;
    std::function<void(std::string_view reason)> refused;
    std::function<void(std::uint64_t count)> end;
};

enum class AnswerKind { Catalog, Table };

// Parses an answer fed in pieces of any size, checking each frame before
// handing it on; throws MalformedAnswer at the first fault.
class AnswerParser {
public:
    AnswerParser(AnswerKind kind, AnswerHandler handler) : kind_(kind), handler_(std::move(handler)) {}

    void Feed(std::string_view bytes);
    // Whether the answer is complete (End, Missing or Refused seen).
    bool Complete() const { return state_ == State::Done; }

private:
    enum class State { Start, Catalog, Definition, Rows, Done };
    void Parse(FrameTag tag, std::string_view payload);
    void ParseRow(std::string_view payload);

    AnswerKind kind_;
    AnswerHandler handler_;
    State state_ = State::Start;
    std::string pending_;
    std::size_t consumed_ = 0;  // of pending_
    std::vector<Column> columns_;
    std::vector<Value> row_;
    std::uint64_t counted_ = 0;  // names or rows so far
    std::uint64_t declaredRows_ = 0;
};

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

// Whether `name` may name a table or a column: UTF-8 without NUL, 1 to
// kLongestName bytes.
bool IsName(std::string_view name);

}  // namespace jetdb::answer
