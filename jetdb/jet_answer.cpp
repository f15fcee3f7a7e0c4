// Writing and checking the Jet reader's framed answers.
#include "jetdb/jet_answer.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ascii_case.h"

namespace jetdb::answer {

namespace {

// Encodes and decodes a stream of tagged, length-prefixed frames. For writing, value calls collect
// in row_ until EndRow, and Frame adds the header and passes the whole to the sink. For parsing,
// Feed gathers bytes until a frame is complete, Parse drives a state machine from Start to Done,
// and ParseRow matches values against the kinds stored from the Columns frame. Both sides must
// agree on field order and widths, so a change to one needs the same change to the other.
constexpr std::size_t kFrameHeader = 5;

// Lowest byte first, whatever the machine's own byte order; bytes beyond `size` are dropped. With
// value 258 and size 4 it appends 02 01 00 00.
void PutInteger(std::string& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

void PutBytes(std::string& out, std::string_view bytes) {
    PutInteger(out, bytes.size(), 4);
    out += bytes;
}

// Reads the fields of one payload, failing when it runs short.
class PayloadReader {
public:
    PayloadReader(std::string_view payload, const char* frame) : rest_(payload), frame_(frame) {}

    // Walks from the last byte to the first, undoing PutInteger: 02 01 00 00 gives 0, 0, 1, then
    // 258. The cast to unsigned char prevents sign extension of bytes from 0x80 up.
    std::uint64_t Integer(int size) {
        Need(static_cast<std::size_t>(size));
        std::uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(rest_[i]);
        rest_.remove_prefix(static_cast<std::size_t>(size));
        return value;
    }
    // The limit is tested first, so an oversized field is reported as such even when the frame is
    // also short. The result points into the payload.
    std::string_view Bytes(std::size_t limit) {
        std::uint64_t size = Integer(4);
        if (size > limit)
            throw MalformedAnswer(
                fmt::format("a {} frame holds {} bytes where at most {} belong", frame_, size, limit));
        Need(size);
        std::string_view bytes = rest_.substr(0, size);
        rest_.remove_prefix(size);
        return bytes;
    }
    void Finish() const {
        if (!rest_.empty())
            throw MalformedAnswer(fmt::format("a {} frame has {} bytes too many", frame_, rest_.size()));
    }
    bool Empty() const { return rest_.empty(); }

private:
    void Need(std::size_t size) const {
        if (rest_.size() < size) throw MalformedAnswer(fmt::format("a {} frame is cut short", frame_));
    }
    std::string_view rest_;
    const char* frame_;
};

void CheckName(std::string_view name, const char* what) {
    if (!IsName(name)) throw MalformedAnswer(fmt::format("a {} is empty, too long or not UTF-8", what));
}

// Tests the raw number before it is cast to ColumnKind. A kind added outside YesNo to Binary needs
// this range changed.
bool IsKnownKind(std::uint64_t kind) {
    return kind >= static_cast<std::uint64_t>(ColumnKind::YesNo) &&
           kind <= static_cast<std::uint64_t>(ColumnKind::Binary);
}

// Capital digits only, so a replication ID in lower case is refused.
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
bool IsReplicationId(std::string_view text) {
    // 38 is two braces, 32 digits and four hyphens. Testing the size first makes front(), back()
    // and the fixed indexes below valid.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
        // Index 0 is the brace, so eight digits fill 1 to 8 and the first hyphen falls on 9;
        // groups of four put the others at 14, 19 and 24.
        bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        if (hyphen ? text[i] != '-' : !IsHex(text[i])) return false;
    }
    return true;
}

const char* KindName(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::YesNo:
            return "Yes/No";
        case ColumnKind::Byte:
            return "Byte";
        case ColumnKind::Integer:
            return "Integer";
        case ColumnKind::Long:
            return "Long";
        case ColumnKind::Currency:
            return "Currency";
        case ColumnKind::Single:
            return "Single";
        case ColumnKind::Double:
            return "Double";
        case ColumnKind::DateTime:
            return "Date/Time";
        case ColumnKind::Decimal:
            return "Decimal";
        case ColumnKind::Text:
            return "Text";
        case ColumnKind::Memo:
            return "Memo";
        case ColumnKind::ReplicationId:
            return "Replication ID";
        case ColumnKind::OleObject:
            return "OLE Object";
        case ColumnKind::Binary:
            return "Binary";
    }
    return "unknown";
}

// Whether `value` may stand in a column of `kind`.
bool Fits(ColumnKind kind, const Value& value) {
    auto integerIn = [&](std::int64_t low, std::int64_t high) {
        return value.tag == ValueTag::Integer && value.integer >= low && value.integer <= high;
    };
    // Stands before the Null test because a Yes/No column is the one kind that takes no Null; its
    // declaration is NOT NULL as well.
    if (kind == ColumnKind::YesNo)
        return value.tag == ValueTag::Integer && (value.integer == 0 || value.integer == -1);
    if (value.tag == ValueTag::Null) return true;
    switch (kind) {
        case ColumnKind::YesNo:
            return false;
        case ColumnKind::Byte:
            return integerIn(0, 255);
        case ColumnKind::Integer:
            return integerIn(std::numeric_limits<std::int16_t>::min(),
                             std::numeric_limits<std::int16_t>::max());
        case ColumnKind::Long:
            return integerIn(std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max());
        case ColumnKind::Currency:
            // The whole range of Currency, a 64-bit count of ten-thousandths.
            return value.tag == ValueTag::Real && std::abs(value.real) <= 922337203685477.6;
        case ColumnKind::Single:
        case ColumnKind::Double:
        case ColumnKind::DateTime:
            return value.tag == ValueTag::Real;
        case ColumnKind::Decimal:
            return value.tag == ValueTag::Integer || value.tag == ValueTag::Real;
        case ColumnKind::Text:
            // The size is in bytes, not characters: 255 characters of four bytes each just reach
            // the limit of 1020.
            return value.tag == ValueTag::Text && value.bytes.size() <= kLongestText && IsUtf8(value.bytes);
        case ColumnKind::Memo:
            return value.tag == ValueTag::Text && value.bytes.size() <= kLongestMemo && IsUtf8(value.bytes);
        case ColumnKind::ReplicationId:
            return value.tag == ValueTag::Text && IsReplicationId(value.bytes);
        case ColumnKind::OleObject:
            return value.tag == ValueTag::Blob && value.bytes.size() <= kLargestOleObject;
        case ColumnKind::Binary:
            return value.tag == ValueTag::Blob && value.bytes.size() <= kLongestBinary;
    }
    return false;
}

}  // namespace

// SQLite derives a column's affinity from these words, so they decide how values are stored.
// DOUBLE gives real affinity, VARCHAR text affinity, and CURRENCY or DATETIME numeric affinity.
// NOCASE makes text comparisons ignore ASCII case.
const char* Declaration(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::YesNo:
            return "BIT NOT NULL";
        case ColumnKind::Byte:
            return "BYTE";
        case ColumnKind::Integer:
            return "SMALLINT";
        case ColumnKind::Long:
            return "INTEGER";
        case ColumnKind::Currency:
            return "CURRENCY";
        case ColumnKind::Single:
            return "SINGLE";
        case ColumnKind::Double:
            return "DOUBLE";
        case ColumnKind::DateTime:
            return "DATETIME";
        case ColumnKind::Decimal:
            return "NUMERIC";
        case ColumnKind::Text:
            return "TEXT COLLATE NOCASE";
        // LONGTEXT, not MEMO: SQLite gives a type name with TEXT in it text
        // affinity, so a memo "007" stays "007".
        case ColumnKind::Memo:
            return "LONGTEXT COLLATE NOCASE";
        case ColumnKind::ReplicationId:
            return "VARCHAR(38)";
        case ColumnKind::OleObject:
            return "LONGBINARY";
        case ColumnKind::Binary:
            return "BINARY";
    }
    return "BINARY";
}

// Sends header and payload in one sink call. End(3), for example, becomes 'E', the length 08 00 00
// 00, then 03 and seven zero bytes, 13 bytes in all.
void AnswerWriter::Frame(FrameTag tag, std::string_view payload) {
    std::string frame;
    frame.reserve(kFrameHeader + payload.size());
    frame += static_cast<char>(tag);
    PutInteger(frame, payload.size(), 4);
    frame += payload;
    sink_(frame);
}

void AnswerWriter::Hello(std::uint32_t jetVersion) {
    std::string payload;
    PutInteger(payload, jetVersion, 4);
    Frame(FrameTag::Hello, payload);
}

void AnswerWriter::TableName(std::string_view name) { Frame(FrameTag::TableName, name); }

// Parse reads the fields in this same order. One column named Id makes a payload of 4 + 2 + 1 + 4
// + 2 = 13 bytes: two counts, kind, name length, name.
void AnswerWriter::Columns(std::uint32_t declaredRows, const std::vector<Column>& columns) {
    std::string payload;
    PutInteger(payload, declaredRows, 4);
    PutInteger(payload, columns.size(), 2);
    for (const Column& column : columns) {
        payload += static_cast<char>(column.kind);
        PutBytes(payload, column.name);
    }
    Frame(FrameTag::Columns, payload);
}

void AnswerWriter::Missing() { Frame(FrameTag::Missing, {}); }
void AnswerWriter::Refused(std::string_view reason) { Frame(FrameTag::Refused, reason); }

void AnswerWriter::End(std::uint64_t count) {
    std::string payload;
    PutInteger(payload, count, 8);
    Frame(FrameTag::End, payload);
}

void AnswerWriter::Null() { row_ += static_cast<char>(ValueTag::Null); }
// A negative value travels as its two's complement bits: -1 is sent as eight bytes of FF, and
// ParseRow casts them back.
void AnswerWriter::Integer(std::int64_t value) {
    row_ += static_cast<char>(ValueTag::Integer);
    PutInteger(row_, static_cast<std::uint64_t>(value), 8);
}
// Copies the bit pattern instead of converting the number, so the parser rebuilds exactly the same
// double.
void AnswerWriter::Real(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    row_ += static_cast<char>(ValueTag::Real);
    PutInteger(row_, bits, 8);
}
void AnswerWriter::Text(std::string_view value) {
    row_ += static_cast<char>(ValueTag::Text);
    PutBytes(row_, value);
}
void AnswerWriter::Blob(std::string_view bytes) {
    row_ += static_cast<char>(ValueTag::Blob);
    PutBytes(row_, bytes);
}
// The row carries no count, so the value calls since the last EndRow must match the columns one
// for one. Clearing row_ keeps them out of the next row.
void AnswerWriter::EndRow() {
    Frame(FrameTag::Row, row_);
    row_.clear();
}

// A piece may end anywhere, even inside a header; the incomplete rest waits in pending_. One call
// may run several handlers. A handler must not feed the same parser, since appending could move
// the bytes its views point to.
void AnswerParser::Feed(std::string_view bytes) {
    pending_.append(bytes);
    while (pending_.size() - consumed_ >= kFrameHeader) {
        std::string_view rest(pending_.data() + consumed_, pending_.size() - consumed_);
        PayloadReader header(rest.substr(1, 4), "frame header");
        std::uint64_t size = header.Integer(4);
        // Tested as soon as the header is there, so the parser does not go on buffering towards an
        // impossible length.
        if (size > kLargestFrame) throw MalformedAnswer(fmt::format("a frame of {} bytes", size));
        if (rest.size() < kFrameHeader + size) break;
        // Moves past the frame before parsing it; the payload view stays valid because pending_ is
        // not erased until the loop ends.
        consumed_ += kFrameHeader + size;
        Parse(static_cast<FrameTag>(rest[0]), rest.substr(kFrameHeader, size));
    }
    // Keep only what is not parsed yet, so the buffer holds one frame at most.
    if (consumed_ > 0 && consumed_ * 2 >= pending_.size()) {
        // Waiting until half of the buffer is consumed means no more bytes are moved than were
        // parsed: with 60 of 100 consumed, 40 move.
        pending_.erase(0, consumed_);
        consumed_ = 0;
    }
}

// The order of the tests matters: nothing is accepted after Done, a refusal is accepted in the
// other states, and End is handled before the frames that belong to one state.
void AnswerParser::Parse(FrameTag tag, std::string_view payload) {
    // Only builds the exception; the caller throws it. A tag outside printable ASCII is shown as
    // '?'.
    auto unexpected = [&] {
        return MalformedAnswer(fmt::format(
            "an unexpected frame '{}'",
            static_cast<char>(tag) >= ' ' && static_cast<char>(tag) < 127 ? static_cast<char>(tag) : '?'));
    };
    if (state_ == State::Done) throw MalformedAnswer("frames after the end of the answer");
    // The reader may refuse at any point: the file's header, its catalog,
    // or a table found damaged part of the way through.
    if (tag == FrameTag::Refused) {
        if (payload.empty() || payload.size() > 1024 || !IsUtf8(payload))
            throw MalformedAnswer("a refusal without a readable reason");
        state_ = State::Done;
        if (handler_.refused) handler_.refused(payload);
        return;
    }
    if (state_ == State::Start) {
        if (tag != FrameTag::Hello) throw unexpected();
        PayloadReader reader(payload, "Hello");
        auto version = static_cast<std::uint32_t>(reader.Integer(4));
        reader.Finish();
        if (handler_.hello) handler_.hello(version);
        state_ = kind_ == AnswerKind::Catalog ? State::Catalog : State::Definition;
        return;
    }
    if (tag == FrameTag::End) {
        // A table must describe its columns or be Missing before it can end. A catalog may end at
        // once with a count of 0.
        if (state_ == State::Definition) throw unexpected();
        PayloadReader reader(payload, "End");
        std::uint64_t count = reader.Integer(8);
        reader.Finish();
        // A lost or doubled name or row shows up here, since the sender's total must equal the
        // frames counted.
        if (count != counted_)
            throw MalformedAnswer(fmt::format("the answer ends at {} where {} were sent", count, counted_));
        state_ = State::Done;
        if (handler_.end) handler_.end(count);
        return;
    }
    switch (state_) {
        case State::Catalog: {
            if (tag != FrameTag::TableName) throw unexpected();
            CheckName(payload, "table name");
            if (++counted_ > kMostTables) throw MalformedAnswer("more tables than a Jet file holds");
            if (handler_.tableName) handler_.tableName(payload);
            return;
        }
        case State::Definition: {
            if (tag == FrameTag::Missing) {
                if (!payload.empty()) throw MalformedAnswer("a Missing frame with a payload");
                state_ = State::Done;
                if (handler_.missing) handler_.missing();
                return;
            }
            if (tag != FrameTag::Columns) throw unexpected();
            PayloadReader reader(payload, "Columns");
            auto declaredRows = static_cast<std::uint32_t>(reader.Integer(4));
            std::uint64_t count = reader.Integer(2);
            if (count == 0 || count > kMostColumns)
                throw MalformedAnswer(fmt::format("a table of {} columns", count));
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint64_t kind = reader.Integer(1);
                if (!IsKnownKind(kind))
                    throw MalformedAnswer(fmt::format("a column of unknown kind {}", kind));
                std::string_view name = reader.Bytes(kLongestName);
                CheckName(name, "column name");
                // Names that differ only in ASCII case, such as Id and ID, count as the same, as
                // they do for SQLite's columns.
                for (const Column& earlier : columns_)
                    if (tallyleaf::platform::EqualsIgnoringAsciiCase(earlier.name, name))
                        throw MalformedAnswer("two columns of the same name");
                // The name is copied because the payload view dies with the frame, while later
                // rows still need it.
                columns_.push_back({std::string(name), static_cast<ColumnKind>(kind)});
            }
            reader.Finish();
            // One Value for each column, reused from row to row.
            row_.resize(columns_.size());
            declaredRows_ = declaredRows;
            state_ = State::Rows;
            if (handler_.columns) handler_.columns(declaredRows, columns_);
            return;
        }
        case State::Rows:
            if (tag != FrameTag::Row) throw unexpected();
            ParseRow(payload);
            return;
        default:
            throw unexpected();
    }
}

// The column list drives the loop, so a row with too few values is cut short and one with too many
// fails in Finish.
void AnswerParser::ParseRow(std::string_view payload) {
    PayloadReader reader(payload, "Row");
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        Value& value = row_[i];
        // Resets what the previous row left, so that no old number or dangling view remains beside
        // the new tag.
        value = Value{};
        auto tag = reader.Integer(1);
        switch (static_cast<ValueTag>(tag)) {
            case ValueTag::Null:
                value.tag = ValueTag::Null;
                break;
            case ValueTag::Integer:
                value.tag = ValueTag::Integer;
                value.integer = static_cast<std::int64_t>(reader.Integer(8));
                break;
            case ValueTag::Real: {
                value.tag = ValueTag::Real;
                std::uint64_t bits = reader.Integer(8);
                std::memcpy(&value.real, &bits, sizeof bits);
                // Fits does not test Single, Double or Date/Time for infinity or NaN, so they are
                // stopped here.
                if (!std::isfinite(value.real))
                    throw MalformedAnswer(
                        fmt::format("the column '{}' holds a number that is not finite", columns_[i].name));
                break;
            }
            case ValueTag::Text:
                value.tag = ValueTag::Text;
                value.bytes = reader.Bytes(kLargestFrame);
                break;
            case ValueTag::Blob:
                value.tag = ValueTag::Blob;
                value.bytes = reader.Bytes(kLargestFrame);
                break;
            default:
                throw MalformedAnswer(fmt::format("a value of unknown tag {}", tag));
        }
        if (!Fits(columns_[i].kind, value))
            throw MalformedAnswer(fmt::format("the {} column '{}' holds a value it cannot hold",
                                              KindName(columns_[i].kind), columns_[i].name));
    }
    reader.Finish();
    // The declared count is an upper bound: with 10 declared, 9 rows pass and an 11th throws. End
    // is compared with the rows received, not with this number.
    if (++counted_ > declaredRows_) throw MalformedAnswer("more rows than the table's header counts");
    if (handler_.row) handler_.row(row_);
}

// An embedded NUL is valid UTF-8, so it needs its own test; a C string would end there.
bool IsName(std::string_view name) {
    return !name.empty() && name.size() <= kLongestName && IsUtf8(name) &&
           name.find('\0') == std::string_view::npos;
}

// The lead byte gives the length and the first bits of the code, and each following byte adds six
// more: E2 82 AC goes from 2 to 0x82 to 0x20AC. Empty text passes.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        std::uint32_t code = 0;
        if ((byte & 0xe0) == 0xc0) {
            length = 2;
            code = byte & 0x1f;
        } else if ((byte & 0xf0) == 0xe0) {
            length = 3;
            code = byte & 0x0f;
        } else if ((byte & 0xf8) == 0xf0) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        // Checked before the following bytes are read, since the text may stop inside a sequence.
        if (i + static_cast<std::size_t>(length) > text.size()) return false;
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xc0) != 0x80) return false;
            code = (code << 6) | (next & 0x3f);
        }
        // Indexed by length: the smallest code that needs that many bytes. C0 AF decodes to 0x2F,
        // below 0x80, and fails; F4 90 80 80 decodes to 0x110000 and fails the upper bound.
        static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

}  // namespace jetdb::answer
