// Reading a Jet file's catalog and copying its tables into SQLite.
//
// Values are taken from the row bytes libmdb finds, not from its text forms:
// a date is the double the file stores (the OLE date itself), money the
// scaled 64-bit integer, a Yes/No the bit of the row's null mask. Text goes
// through libmdb, which knows the file's character sets and compression.
#include "jetdb/jet_file.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "jetdb/errors.h"
#include "jetdb/mdb_library.h"
#include "jetdb/table_writer.h"

namespace jetdb {

namespace {

// Row offsets on a data page carry two flags in their top bits (deleted,
// moved elsewhere); the rest is the offset.
constexpr int kRowOffsetMask = 0x1fff;

// The longest Memo text read whole; libmdb cuts a longer one there.
constexpr size_t kLongestMemo = 1 << 20;

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

const char* Declaration(const MdbColumn& column) {
    switch (column.col_type) {
        case MDB_BOOL:
            return "BIT NOT NULL";
        case MDB_BYTE:
            return "BYTE";
        case MDB_INT:
            return "SMALLINT";
        case MDB_LONGINT:
        case MDB_COMPLEX:
            return "INTEGER";
        case MDB_MONEY:
            return "CURRENCY";
        case MDB_FLOAT:
            return "SINGLE";
        case MDB_DOUBLE:
            return "DOUBLE";
        case MDB_DATETIME:
            return "DATETIME";
        case MDB_NUMERIC:
            return "NUMERIC";
        case MDB_TEXT:
            return "TEXT COLLATE NOCASE";
        // LONGTEXT, not MEMO: SQLite gives a type name with TEXT in it text
        // affinity, so a memo "007" stays "007".
        case MDB_MEMO:
            return "LONGTEXT COLLATE NOCASE";
        case MDB_REPID:
            return "VARCHAR(38)";
        case MDB_OLE:
            return "LONGBINARY";
        default:
            return "BINARY";
    }
}

std::int64_t LittleEndian(const unsigned char* bytes, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return static_cast<std::int64_t>(value);
}

// A Single as the decimal Access shows for it (0.1, not 0.100000001490116).
double SingleAsDouble(float value) {
    std::array<char, 32> text{};
    auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    double result = value;
    std::from_chars(text.data(), written.ptr, result);
    return result;
}

std::string VersionName(guint32 version) {
    switch (version) {
        case MDB_VER_JET3:
            return "Jet 3";
        case MDB_VER_JET4:
            return "Jet 4";
        case MDB_VER_ACCDB_2007:
            return "ACE 12";
        case MDB_VER_ACCDB_2010:
            return "ACE 14";
        case MDB_VER_ACCDB_2013:
            return "ACE 15";
        case MDB_VER_ACCDB_2016:
            return "ACE 16";
        case MDB_VER_ACCDB_2019:
            return "ACE 17";
        default:
            return fmt::format("Jet version {}", version);
    }
}

}  // namespace

bool HasJetSignature(std::string_view header) {
    if (header.size() < 19) return false;
    std::string_view engine = header.substr(4, 15);
    return engine == "Standard Jet DB" || engine == "Standard ACE DB";
}

struct JetFile::Impl {
    std::string path;
    MdbHandlePtr mdb;
    std::vector<MdbCatalogEntry*> tables;  // entries of mdb's catalog

    tallyleaf::platform::Error Damaged(std::string_view table, std::string_view what) const {
        return UnrecognizedFormat(
            path, fmt::format("The table '{}' of this {} file cannot be read: {}. Compact and "
                              "repair the database in the host application, or restore a backup "
                              "copy.",
                              table, VersionName(mdb->f->jet_version), what));
    }

    void CopyValue(TableWriter& writer, int index, std::string_view table, MdbColumn& column,
                   const MdbField& field);
};

JetFile::JetFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

JetFile::~JetFile() {
    std::lock_guard lock(MdbLibraryLock());
    impl_.reset();
}

std::shared_ptr<JetFile> JetFile::Open(const std::string& path) {
    {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) throw FileNotFound(path);
        std::array<char, 19> header{};
        std::ifstream file(path, std::ios::binary);
        file.read(header.data(), header.size());
        if (!HasJetSignature(std::string_view(header.data(), static_cast<size_t>(file.gcount()))))
            throw UnrecognizedFormat(path, "It is not a Jet database (an Access .mdb file).");
    }
    std::lock_guard lock(MdbLibraryLock());
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    // No MDB_WRITABLE: libmdb opens the file for reading only.
    impl->mdb.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
    if (!impl->mdb)
        throw UnrecognizedFormat(
            path,
            "It has a Jet database signature, but its header cannot be read: the file is "
            "damaged, encrypted, or of a Jet version this engine does not know. Compact "
            "and repair it in the host application, or restore a backup copy.");
    mdb_set_bind_size(impl->mdb.get(), kLongestMemo);
    if (!mdb_read_catalog(impl->mdb.get(), MDB_TABLE))
        throw UnrecognizedFormat(
            path, fmt::format("It is a {} file whose list of tables cannot be read: the file is "
                              "damaged or encrypted. Compact and repair it in the host "
                              "application, or restore a backup copy.",
                              VersionName(impl->mdb->f->jet_version)));
    for (unsigned i = 0; i < impl->mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(impl->mdb->catalog, i));
        if (mdb_is_user_table(entry)) impl->tables.push_back(entry);
    }
    return std::shared_ptr<JetFile>(new JetFile(std::move(impl)));
}

std::string JetFile::Version() const { return VersionName(impl_->mdb->f->jet_version); }

std::vector<std::string> JetFile::TableNames() const {
    std::vector<std::string> names;
    for (const MdbCatalogEntry* entry : impl_->tables) names.emplace_back(entry->object_name);
    return names;
}

void JetFile::Impl::CopyValue(TableWriter& writer, int index, std::string_view table, MdbColumn& column,
                              const MdbField& field) {
    MdbHandle* handle = mdb.get();
    // A Yes/No is its null-mask bit: set is Yes.
    if (column.col_type == MDB_BOOL) return writer.Integer(index, field.is_null ? 0 : -1);
    if (field.is_null) return writer.Null(index);
    const unsigned char* bytes = handle->pg_buf + field.start;
    auto fixed = [&](int size) {
        if (field.siz < size)
            throw Damaged(table, fmt::format("the column '{}' holds {} bytes where {} belong", column.name,
                                             field.siz, size));
    };
    switch (column.col_type) {
        case MDB_BYTE:
            fixed(1);
            return writer.Integer(index, bytes[0]);
        case MDB_INT:
            fixed(2);
            return writer.Integer(index, static_cast<std::int16_t>(LittleEndian(bytes, 2)));
        case MDB_LONGINT:
        case MDB_COMPLEX:
            fixed(4);
            return writer.Integer(index, static_cast<std::int32_t>(LittleEndian(bytes, 4)));
        case MDB_MONEY:
            fixed(8);
            return writer.Real(index, static_cast<double>(LittleEndian(bytes, 8)) / 10000.0);
        case MDB_FLOAT:
            fixed(4);
            return writer.Real(index, SingleAsDouble(mdb_get_single(handle->pg_buf, field.start)));
        case MDB_DOUBLE:
        case MDB_DATETIME:
            fixed(8);
            return writer.Real(index, mdb_get_double(handle->pg_buf, field.start));
        case MDB_NUMERIC: {
            fixed(17);
            // libmdb's own export passes the column's sizes in this order.
            GlibText text(mdb_numeric_to_string(handle, field.start, column.col_scale, column.col_prec));
            std::string_view digits(text ? text.get() : "");
            std::int64_t whole = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
            if (error == std::errc{} && end == digits.data() + digits.size())
                return writer.Integer(index, whole);
            double real = 0;
            auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), real);
            if (parsed.ec != std::errc{})
                throw Damaged(table,
                              fmt::format("the column '{}' holds the number '{}'", column.name, digits));
            return writer.Real(index, real);
        }
        case MDB_TEXT:
        case MDB_MEMO: {
            // An empty text is a value of length 0, not Null.
            if (field.siz == 0) return writer.Text(index, "");
            GlibText text(mdb_col_to_string(handle, handle->pg_buf, field.start, column.col_type, field.siz));
            return writer.Text(index, text ? text.get() : "");
        }
        case MDB_REPID: {
            fixed(16);
            GlibText text(mdb_uuid_to_string(handle->pg_buf, field.start));
            return writer.Text(index, text ? text.get() : "");
        }
        case MDB_OLE: {
            column.cur_value_start = field.start;
            column.cur_value_len = field.siz;
            size_t size = 0;
            GlibBytes data(mdb_ole_read_full(handle, &column, &size));
            if (!data) return writer.Null(index);
            return writer.Blob(index, data.get(), size);
        }
        default:
            return writer.Blob(index, bytes, static_cast<size_t>(field.siz));
    }
}

std::optional<std::size_t> JetFile::CopyTable(sqlite3* db, std::string_view name) {
    std::lock_guard lock(MdbLibraryLock());
    MdbCatalogEntry* entry = nullptr;
    for (MdbCatalogEntry* candidate : impl_->tables)
        if (SameName(candidate->object_name, name)) entry = candidate;
    if (!entry) return std::nullopt;
    std::string tableName = entry->object_name;

    MdbTablePtr table(mdb_read_table(entry));
    if (!table || !mdb_read_columns(table.get()))
        throw impl_->Damaged(tableName, "its definition is damaged");
    std::vector<ColumnSpec> specs;
    for (unsigned i = 0; i < table->num_cols; ++i) {
        const auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        specs.push_back({column->name, Declaration(*column)});
    }
    TableWriter writer(db, tableName, specs);

    MdbHandle* handle = impl_->mdb.get();
    std::vector<MdbField> fields(table->num_cols > 0 ? table->num_cols : 1);
    mdb_rewind_table(table.get());
    size_t rows = 0;
    // mdb_fetch_row walks the data pages and skips deleted rows; the row it
    // found is the one before its position, on the page it left loaded.
    while (mdb_fetch_row(table.get())) {
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(handle, static_cast<int>(table->cur_row) - 1, &start, &size) != 0)
            throw impl_->Damaged(tableName, "a row lies outside its page");
        int count = mdb_crack_row(table.get(), start & kRowOffsetMask, size, fields.data());
        if (count < static_cast<int>(table->num_cols))
            throw impl_->Damaged(tableName, "a row does not hold all its columns");
        for (unsigned i = 0; i < table->num_cols; ++i) {
            auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            impl_->CopyValue(writer, static_cast<int>(i), tableName, *column, fields[i]);
        }
        writer.EndRow();
        ++rows;
    }
    // The table's header counts its rows; fewer found means rows libmdb
    // could not follow (moved by an edit) or a damaged page, and a report
    // from part of a table would be wrong without saying so.
    if (rows != table->num_rows)
        throw impl_->Damaged(tableName, fmt::format("{} of its {} rows were found", rows, table->num_rows));
    return writer.Finish();
}

}  // namespace jetdb
