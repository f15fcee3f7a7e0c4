// Reading a Jet file's catalog and tables with libmdb, in the reader process.
//
// Values are taken from the row bytes libmdb finds, not from its text forms:
// a date is the double the file stores (the OLE date itself), money the
// scaled 64-bit integer (as the nearest double to its exact decimal), a
// Yes/No the bit of the row's null mask, a Jet 4 text its UTF-16 decoded
// here (libmdb turns characters past U+FFFF into "??"). Long values (Memo,
// OLE Object) are followed here along their chain of pages, with checks
// libmdb lacks. Jet 3 texts go through libmdb, which knows their code pages.
#include "jetdb/jet_reader.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "jetdb/jet_values.h"
#include "jetdb/mdb_library.h"

namespace jetdb::reader {

namespace {

using answer::AnswerWriter;
using answer::ColumnKind;

// Row offsets on a data page carry two flags in their top bits (deleted,
// moved elsewhere); the rest is the offset.
constexpr int kRowOffsetMask = 0x1fff;
// The header of a long value in its row: length and flags, where the rest
// lies, and four unused bytes.
constexpr int kLongValueHeader = 12;
// The tdef page of the catalog table (MSysObjects), in every Jet version.
constexpr unsigned long kCatalogPage = 2;

// A refusal: the table (or the file) cannot be read, and why.
struct Damage {
    std::string reason;
};

ColumnKind KindOf(const MdbColumn& column) {
    switch (column.col_type) {
        case MDB_BOOL:
            return ColumnKind::YesNo;
        case MDB_BYTE:
            return ColumnKind::Byte;
        case MDB_INT:
            return ColumnKind::Integer;
        case MDB_LONGINT:
        case MDB_COMPLEX:
            return ColumnKind::Long;
        case MDB_MONEY:
            return ColumnKind::Currency;
        case MDB_FLOAT:
            return ColumnKind::Single;
        case MDB_DOUBLE:
            return ColumnKind::Double;
        case MDB_DATETIME:
            return ColumnKind::DateTime;
        case MDB_NUMERIC:
            return ColumnKind::Decimal;
        case MDB_TEXT:
            return ColumnKind::Text;
        case MDB_MEMO:
            return ColumnKind::Memo;
        case MDB_REPID:
            return ColumnKind::ReplicationId;
        case MDB_OLE:
            return ColumnKind::OleObject;
        default:
            return ColumnKind::Binary;
    }
}

std::int64_t LittleEndian(const unsigned char* bytes, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return static_cast<std::int64_t>(value);
}

// Cuts a UTF-8 text to at most `limit` bytes, at a character's start.
void CutUtf8(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    text.resize(end);
}

// One value of a row, before it is written.
struct FieldValue {
    answer::ValueTag tag = answer::ValueTag::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

}  // namespace

struct JetReader::Impl {
    MdbHandlePtr mdb;
    std::size_t pages = 0;  // in the file
    std::vector<std::unique_ptr<MdbCatalogEntry>> tables;
    std::optional<Damage> catalogDamage;
    bool catalogRead = false;

    std::size_t PageSize() const { return static_cast<std::size_t>(mdb->fmt->pg_size); }

    void ReadCatalog();
    MdbTablePtr ReadDefinition(MdbCatalogEntry& entry, const char* what);
    void CheckUsageMap(const MdbTableDef& table, const char* what) const;
    // A value longer than `limit` is cut there when `cut`, else refused.
    std::string ReadLongValue(const unsigned char* header, int size, std::size_t limit, bool cut,
                              const char* column);
    std::string_view RowOnPage(std::uint32_t pageRow, const char* column);
    FieldValue Convert(MdbColumn& column, const MdbField& field, int rowColumns);
    void Send(AnswerWriter& out, const FieldValue& value) const;
};

JetReader::JetReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JetReader::~JetReader() = default;

std::unique_ptr<JetReader> JetReader::OpenFile(const std::string& path) {
    auto impl = std::make_unique<Impl>();
    // No MDB_WRITABLE: libmdb opens the file for reading only.
    impl->mdb.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
    struct stat file {};
    if (impl->mdb && ::stat(path.c_str(), &file) == 0)
        impl->pages = static_cast<std::size_t>(file.st_size) / impl->PageSize();
    return std::unique_ptr<JetReader>(new JetReader(std::move(impl)));
}

std::unique_ptr<JetReader> JetReader::OpenBytes(std::string_view bytes) {
    auto impl = std::make_unique<Impl>();
    if (bytes.size() >= 19)
        impl->mdb.reset(mdb_open_buffer(const_cast<char*>(bytes.data()), bytes.size(), MDB_NOFLAGS));
    if (impl->mdb) impl->pages = bytes.size() / impl->PageSize();
    return std::unique_ptr<JetReader>(new JetReader(std::move(impl)));
}

// The usage map lists a table's pages, as a bitmap (type 0: first page,
// then one bit a page) or as a list of bitmap pages (type 1). libmdb walks
// it without checking its size or the pages it names.
void JetReader::Impl::CheckUsageMap(const MdbTableDef& table, const char* what) const {
    const unsigned char* map = table.usage_map;
    std::size_t size = table.map_sz;
    if (!map || size < 5 || size > PageSize()) throw Damage{fmt::format("{} list of pages is damaged", what)};
    if (map[0] == 0) return;
    if (map[0] != 1) throw Damage{fmt::format("{} list of pages is of an unknown kind", what)};
    for (std::size_t at = 1; at + 4 <= size; at += 4) {
        auto page = static_cast<std::size_t>(LittleEndian(map + at, 4) & 0xffffffff);
        if (page != 0 && page >= pages)
            throw Damage{fmt::format("{} list of pages names a page past the file's end", what)};
    }
}

MdbTablePtr JetReader::Impl::ReadDefinition(MdbCatalogEntry& entry, const char* what) {
    if (entry.table_pg == 0 || entry.table_pg >= pages)
        throw Damage{fmt::format("{} definition lies past the file's end", what)};
    if (mdb_read_pg(mdb.get(), entry.table_pg) != mdb->fmt->pg_size || mdb->pg_buf[0] != MDB_PAGE_TABLE)
        throw Damage{fmt::format("{} definition is damaged", what)};
    MdbTablePtr table(mdb_read_table(&entry));
    if (!table) throw Damage{fmt::format("{} definition is damaged", what)};
    CheckUsageMap(*table, what);
    if (!mdb_read_columns(table.get()) || table->num_cols == 0 || table->num_cols > answer::kMostColumns)
        throw Damage{fmt::format("{} list of columns is damaged", what)};
    return table;
}

// The row `pageRow` (page number times 256 plus the row's index) of a long
// value page, checked to lie within that page.
std::string_view JetReader::Impl::RowOnPage(std::uint32_t pageRow, const char* column) {
    std::size_t page = pageRow >> 8, row = pageRow & 0xff;
    auto damaged = [&] {
        return Damage{fmt::format("the long value in the column '{}' is damaged", column)};
    };
    if (page == 0 || page >= pages || mdb_read_alt_pg(mdb.get(), page) != mdb->fmt->pg_size) throw damaged();
    const unsigned char* buffer = mdb->alt_pg_buf;
    if (buffer[0] != MDB_PAGE_DATA) throw damaged();
    std::size_t countAt = mdb->fmt->row_count_offset;
    auto rows = static_cast<std::size_t>(LittleEndian(buffer + countAt, 2));
    std::size_t offsetsEnd = countAt + 2 + 2 * rows;
    if (row >= rows || offsetsEnd > PageSize()) throw damaged();
    auto offsetOf = [&](std::size_t index) {
        return static_cast<std::size_t>(LittleEndian(buffer + countAt + 2 + 2 * index, 2)) & kRowOffsetMask;
    };
    std::size_t start = offsetOf(row), end = row == 0 ? PageSize() : offsetOf(row - 1);
    if (start < offsetsEnd || start >= end || end > PageSize()) throw damaged();
    return {reinterpret_cast<const char*>(buffer) + start, end - start};
}

// A Memo or OLE Object value: inline in its row, on one long value page,
// or along a chain of them, each row starting with where the next lies.
std::string JetReader::Impl::ReadLongValue(const unsigned char* header, int size, std::size_t limit, bool cut,
                                           const char* column) {
    auto damaged = [&] {
        return Damage{fmt::format("the long value in the column '{}' is damaged", column)};
    };
    if (size < kLongValueHeader) throw damaged();
    auto lengthAndFlags = static_cast<std::uint32_t>(LittleEndian(header, 4));
    std::size_t length = lengthAndFlags & 0x3fffffff;
    auto pageRow = static_cast<std::uint32_t>(LittleEndian(header + 4, 4));
    if (length > limit && cut) length = limit;
    if (length > limit)
        throw Damage{fmt::format("the column '{}' holds a value of {} bytes, more than the {} read whole",
                                 column, length, limit)};
    switch (lengthAndFlags >> 30) {
        case 2:  // inline
            return std::string(reinterpret_cast<const char*>(header) + kLongValueHeader,
                               std::min(length, static_cast<std::size_t>(size - kLongValueHeader)));
        case 1:  // one page
            return std::string(RowOnPage(pageRow, column).substr(0, length));
        case 0: {  // a chain of pages
            std::string value;
            while (pageRow != 0 && value.size() < length) {
                std::string_view row = RowOnPage(pageRow, column);
                // Each piece holds a byte at least, so a chain that loops
                // ends at the length.
                if (row.size() <= 4) throw damaged();
                pageRow = static_cast<std::uint32_t>(
                    LittleEndian(reinterpret_cast<const unsigned char*>(row.data()), 4));
                value.append(row.substr(4));
            }
            if (value.size() > length) value.resize(length);
            return value;
        }
        default:
            throw damaged();
    }
}

FieldValue JetReader::Impl::Convert(MdbColumn& column, const MdbField& field, int rowColumns) {
    FieldValue value;
    auto integer = [&](std::int64_t v) {
        value.tag = answer::ValueTag::Integer;
        value.integer = v;
        return value;
    };
    auto real = [&](double v) {
        // Jet stores no infinities or NaNs in its numbers; such bytes are damage.
        if (!std::isfinite(v)) throw Damage{fmt::format("the column '{}' holds no number", column.name)};
        value.tag = answer::ValueTag::Real;
        value.real = v;
        return value;
    };
    auto text = [&](std::string v, answer::ValueTag tag = answer::ValueTag::Text) {
        value.tag = tag;
        value.bytes = std::move(v);
        return value;
    };
    // A column added after the row was written is not in it: Null, or No
    // for a Yes/No, as Access reads it. libmdb marks such a field Null
    // itself; a Yes/No has no field to mark, so its place in the row is
    // compared with the row's column count (0-based in libmdb's Jet 4
    // definitions; its Jet 3 ones count from 1).
    bool jet3 = mdb->f->jet_version == MDB_VER_JET3;
    bool inRow = column.row_col_num - (jet3 ? 1 : 0) < rowColumns;
    // A Yes/No is its null-mask bit: set is Yes.
    if (column.col_type == MDB_BOOL) return integer(field.is_null || !inRow ? 0 : -1);
    if (field.is_null || !inRow) return value;
    MdbHandle* handle = mdb.get();
    if (field.start < 0 || field.siz < 0 || field.start + field.siz > handle->fmt->pg_size)
        throw Damage{fmt::format("the column '{}' lies outside its page", column.name)};
    const unsigned char* bytes = handle->pg_buf + field.start;
    auto fixed = [&](int size) {
        if (field.siz < size)
            throw Damage{
                fmt::format("the column '{}' holds {} bytes where {} belong", column.name, field.siz, size)};
    };
    switch (column.col_type) {
        case MDB_BYTE:
            fixed(1);
            return integer(bytes[0]);
        case MDB_INT:
            fixed(2);
            return integer(static_cast<std::int16_t>(LittleEndian(bytes, 2)));
        case MDB_LONGINT:
        case MDB_COMPLEX:
            fixed(4);
            return integer(static_cast<std::int32_t>(LittleEndian(bytes, 4)));
        case MDB_MONEY:
            fixed(8);
            return real(values::CurrencyAmount(LittleEndian(bytes, 8)));
        case MDB_FLOAT:
            fixed(4);
            return real(values::SingleAsDouble(mdb_get_single(handle->pg_buf, field.start)));
        case MDB_DOUBLE:
        case MDB_DATETIME: {
            fixed(8);
            return real(mdb_get_double(handle->pg_buf, field.start));
        }
        case MDB_NUMERIC: {
            fixed(17);
            // libmdb's own export passes the column's sizes in this order.
            GlibText digitsText(
                mdb_numeric_to_string(handle, field.start, column.col_scale, column.col_prec));
            std::string_view digits(digitsText ? digitsText.get() : "");
            std::int64_t whole = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
            if (error == std::errc{} && end == digits.data() + digits.size()) return integer(whole);
            double number = 0;
            auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            if (parsed.ec != std::errc{} || !std::isfinite(number))
                throw Damage{fmt::format("the column '{}' holds the number '{}'", column.name, digits)};
            return real(number);
        }
        case MDB_TEXT: {
            // An empty text is a value of length 0, not Null.
            if (field.siz == 0) return text("");
            std::string decoded;
            if (jet3) {
                GlibText converted(
                    mdb_col_to_string(handle, handle->pg_buf, field.start, MDB_TEXT, field.siz));
                decoded = converted ? converted.get() : "";
            } else {
                decoded = values::Jet4Text(
                    {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(field.siz)});
            }
            CutUtf8(decoded, answer::kLongestText);
            return text(std::move(decoded));
        }
        case MDB_MEMO: {
            if (field.siz == 0) return text("");
            std::string stored = ReadLongValue(bytes, field.siz, answer::kLongestMemo, true, column.name);
            std::string decoded;
            if (jet3) {
                std::vector<char> converted(stored.size() * 3 + 1);
                int size = mdb_unicode2ascii(handle, stored.data(), stored.size(), converted.data(),
                                             converted.size());
                decoded.assign(converted.data(), static_cast<std::size_t>(std::max(size, 0)));
            } else {
                decoded = values::Jet4Text(stored);
            }
            CutUtf8(decoded, answer::kLongestMemo);
            return text(std::move(decoded));
        }
        case MDB_REPID:
            fixed(16);
            return text(values::ReplicationIdText(bytes));
        case MDB_OLE:
            return text(ReadLongValue(bytes, field.siz, answer::kLargestOleObject, false, column.name),
                        answer::ValueTag::Blob);
        default:
            return text(
                std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(field.siz)),
                answer::ValueTag::Blob);
    }
}

void JetReader::Impl::Send(AnswerWriter& out, const FieldValue& value) const {
    switch (value.tag) {
        case answer::ValueTag::Null:
            return out.Null();
        case answer::ValueTag::Integer:
            return out.Integer(value.integer);
        case answer::ValueTag::Real:
            return out.Real(value.real);
        case answer::ValueTag::Text:
            return out.Text(value.bytes);
        case answer::ValueTag::Blob:
            return out.Blob(value.bytes);
    }
}

namespace {

// Walks the rows of `table`, handing each to `visit` with its fields.
template <typename Visit>
std::size_t EachRow(MdbHandle* mdb, std::size_t pages, MdbTableDef& table, const char* what, Visit visit) {
    std::vector<MdbField> fields(table.num_cols);
    mdb_rewind_table(&table);
    std::size_t rows = 0;
    // mdb_fetch_row walks the data pages and skips deleted rows; the row it
    // found is the one before its position, on the page it left loaded.
    while (mdb_fetch_row(&table)) {
        // libmdb takes the part of a page that the file's end cuts off as
        // if it were there.
        if (table.cur_phys_pg >= pages)
            throw Damage{fmt::format("a page of {} lies past the file's end", what)};
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(mdb, static_cast<int>(table.cur_row) - 1, &start, &size) != 0)
            throw Damage{fmt::format("a row of {} lies outside its page", what)};
        start &= kRowOffsetMask;
        if (size == 0 || static_cast<std::size_t>(start) + size > static_cast<std::size_t>(mdb->fmt->pg_size))
            throw Damage{fmt::format("a row of {} lies outside its page", what)};
        int count = mdb_crack_row(&table, start, size, fields.data());
        if (count <= 0) throw Damage{fmt::format("a row of {} cannot be read", what)};
        visit(fields, count);
        ++rows;
    }
    return rows;
}

// The position of the column called `name` among the table's columns.
std::optional<std::size_t> ColumnNamed(MdbTableDef& table, std::string_view name) {
    for (unsigned i = 0; i < table.num_cols; ++i) {
        auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table.columns, i));
        if (name == column->name) return i;
    }
    return std::nullopt;
}

MdbColumn& ColumnAt(MdbTableDef& table, std::size_t index) {
    return *static_cast<MdbColumn*>(g_ptr_array_index(table.columns, index));
}

}  // namespace

// The catalog is the table MSysObjects: one row per object, with its name,
// type, flags and the page of its definition in Id.
void JetReader::Impl::ReadCatalog() {
    if (catalogRead) return;
    catalogRead = true;
    try {
        MdbCatalogEntry objects{};
        objects.mdb = mdb.get();
        std::snprintf(objects.object_name, sizeof objects.object_name, "MSysObjects");
        objects.object_type = MDB_TABLE;
        objects.table_pg = kCatalogPage;
        MdbTablePtr table = ReadDefinition(objects, "the catalog's");
        auto id = ColumnNamed(*table, "Id");
        auto name = ColumnNamed(*table, "Name");
        auto type = ColumnNamed(*table, "Type");
        auto flags = ColumnNamed(*table, "Flags");
        if (!id || !name || !type || !flags || ColumnAt(*table, *id).col_type != MDB_LONGINT ||
            ColumnAt(*table, *name).col_type != MDB_TEXT || ColumnAt(*table, *type).col_type != MDB_INT ||
            ColumnAt(*table, *flags).col_type != MDB_LONGINT)
            throw Damage{"the catalog lacks its columns"};
        // The fields come in the order of the table's columns.
        auto field = [&](std::vector<MdbField>& fields, std::size_t index, int count) {
            return Convert(ColumnAt(*table, index), fields[index], count);
        };
        EachRow(mdb.get(), pages, *table, "the catalog", [&](std::vector<MdbField>& fields, int count) {
            FieldValue objectType = field(fields, *type, count);
            FieldValue objectFlags = field(fields, *flags, count);
            FieldValue objectId = field(fields, *id, count);
            // A user table: type 1 without the system flags.
            if (objectType.tag != answer::ValueTag::Integer || (objectType.integer & 0x7f) != MDB_TABLE)
                return;
            if (objectFlags.tag != answer::ValueTag::Integer || (objectFlags.integer & 0x80000002) != 0)
                return;
            FieldValue objectName = field(fields, *name, count);
            if (objectName.tag != answer::ValueTag::Text || !answer::IsName(objectName.bytes) ||
                objectName.bytes.size() > MDB_MAX_OBJ_NAME || objectId.tag != answer::ValueTag::Integer)
                throw Damage{"the catalog holds a table without a name or a page"};
            if (tables.size() >= answer::kMostTables)
                throw Damage{"the catalog holds more tables than a Jet file can"};
            auto entry = std::make_unique<MdbCatalogEntry>();
            *entry = MdbCatalogEntry{};
            entry->mdb = mdb.get();
            std::snprintf(entry->object_name, sizeof entry->object_name, "%s", objectName.bytes.c_str());
            entry->object_type = MDB_TABLE;
            entry->table_pg = static_cast<unsigned long>(objectId.integer & 0x00ffffff);
            entry->flags = static_cast<int>(objectFlags.integer);
            tables.push_back(std::move(entry));
        });
    } catch (const Damage& damage) {
        catalogDamage = damage;
        tables.clear();
    }
}

namespace {

constexpr const char* kUnreadableHeader =
    "It has a Jet database signature, but its header cannot be read: the file is damaged, encrypted, or "
    "of a Jet version this engine does not know.";

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void JetReader::AnswerCatalog(AnswerWriter& out) {
    if (!impl_->mdb) return out.Refused(kUnreadableHeader);
    out.Hello(impl_->mdb->f->jet_version);
    impl_->ReadCatalog();
    if (impl_->catalogDamage) return out.Refused(impl_->catalogDamage->reason);
    for (const auto& entry : impl_->tables) out.TableName(entry->object_name);
    out.End(impl_->tables.size());
}

void JetReader::AnswerTable(std::string_view name, AnswerWriter& out) {
    if (!impl_->mdb) return out.Refused(kUnreadableHeader);
    out.Hello(impl_->mdb->f->jet_version);
    impl_->ReadCatalog();
    if (impl_->catalogDamage) return out.Refused(impl_->catalogDamage->reason);
    MdbCatalogEntry* entry = nullptr;
    for (const auto& candidate : impl_->tables)
        if (SameName(candidate->object_name, name)) entry = candidate.get();
    if (!entry) return out.Missing();
    std::size_t sent = 0;
    try {
        MdbTablePtr table = impl_->ReadDefinition(*entry, "its");
        std::vector<answer::Column> columns;
        for (unsigned i = 0; i < table->num_cols; ++i) {
            const MdbColumn& column = ColumnAt(*table, i);
            std::string_view columnName(column.name, strnlen(column.name, sizeof column.name));
            bool repeated = false;
            for (const answer::Column& earlier : columns)
                repeated = repeated || g_ascii_strcasecmp(earlier.name.c_str(), column.name) == 0;
            if (!answer::IsName(columnName) || repeated) throw Damage{"its list of columns is damaged"};
            columns.push_back({std::string(columnName), KindOf(column)});
        }
        out.Columns(table->num_rows, columns);
        std::size_t rows =
            EachRow(impl_->mdb.get(), impl_->pages, *table, "the table",
                    [&](std::vector<MdbField>& fields, int count) {
                        if (sent == table->num_rows)
                            throw Damage{fmt::format("it holds more rows than the {} its header counts",
                                                     table->num_rows)};
                        for (unsigned i = 0; i < table->num_cols; ++i) {
                            auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
                            impl_->Send(out, impl_->Convert(*column, fields[i], count));
                        }
                        out.EndRow();
                        ++sent;
                    });
        // The table's header counts its rows; fewer found means rows libmdb
        // could not follow (moved by an edit) or a damaged page, and a report
        // from part of a table would be wrong without saying so.
        if (rows != table->num_rows)
            return out.Refused(fmt::format("{} of its {} rows were found", rows, table->num_rows));
        out.End(sent);
    } catch (const Damage& damage) {
        out.Refused(damage.reason);
    }
}

}  // namespace jetdb::reader
