// ListTenancies: one query of the tenancy table, on the calling thread's
// shared database.
#include "component/tenancy_listing.h"

#include <cmath>
#include <vector>

#include "engines/database.h"
#include "general/database_connection.h"
#include "general/recordset_operations.h"
#include "general/sql_text.h"
#include "platform/conversions.h"
#include "platform/error.h"
#include "platform/ole_date.h"

namespace tallyleaf::component {

// Collects the conditions first and joins them afterwards, so an empty filter gives the whole
// table without a where clause, and code and day together give "where reference = ... and [when
// started] < ... and (...)".
std::string TenancyListingSql(const TenancyFilter& filter) {
    std::string sql =
        "select reference, name, [property code], [when started], [when ended], email from tenancy";
    std::vector<std::string> conditions;
    if (filter.code) conditions.push_back("reference = " + general::SqlText(platform::Variant(*filter.code)));
    if (filter.activeOn) {
        // Drops the time of day, so the filter means the whole day: 45000.75 becomes 45000, and a
        // tenancy must have started before 45001 and not have ended before 45000.
        const double day = std::floor(filter.activeOn->value);
        // A start with a time of day on that day still counts: compare with
        // the next day, exclusive. No day follows 31 December 9999 (it cannot
        // be written), and no start lies after that day's end.
        conditions.push_back(day < platform::kMaxOleDate
                                 ? "[when started] < " +
                                       general::SqlDate(platform::Variant(platform::Date{day + 1}))
                                 : std::string("[when started] is not null"));
        // The outer parentheses are needed because "and" binds tighter than "or"; without them a
        // Null end alone would satisfy the filter. The zero date has a test of its own since it
        // lies before any later day and would otherwise count as ended long ago.
        conditions.push_back("([when ended] is null or [when ended] = " +
                             general::SqlDate(platform::Variant(platform::Date{0})) + " or [when ended] >= " +
                             general::SqlDate(platform::Variant(platform::Date{day})) + ")");
    }
    for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? " where " : " and ") + conditions[i];
    return sql + " order by reference";
}

namespace {

// Null is tested first because ToText cannot convert it and would end the whole listing over one
// blank column.
std::string TextOrEmpty(const platform::Variant& value) {
    return value.isNull() ? std::string() : platform::ToText(value);
}

}  // namespace

std::vector<TenancyRow> ListTenancies(const TenancyFilter& filter) {
    // Builds the error without throwing it, so both failures below share the number and the advice
    // and differ only in `what`.
    auto failed = [](const std::string& what) {
        return platform::Error::Runtime(
            platform::errors::kPathFileAccess,
            "Cannot list the tenancies: " + what +
                " (the messages above say why). Check the settings apppath, Networkable and "
                "DatabaseLocation.");
    };
    // The database must be open before the query runs on it; this call does that from the thread's
    // settings.
    if (!general::StartDatabase()) throw failed("the database could not be opened");
    general::RecordsetRef tenancies;
    std::string sql = TenancyListingSql(filter);
    general::DataCreateSet(tenancies, sql, engines::dbOpenForwardOnly, engines::dbReadOnly);
    // A failed query shows itself as a recordset that is still empty, not as an exception, so it
    // must be tested before the loop uses it.
    if (!tenancies) throw failed("the query of the tenancy table failed");
    std::vector<TenancyRow> rows;
    // The end is tested before the first read, so a query without rows gives an empty list. The
    // recordset only goes forward: a row's fields must all be read before DataMoveNext leaves it.
    while (!general::DataEOF(tenancies)) {
        TenancyRow row;
        row.code = TextOrEmpty(general::FieldValue(tenancies, "reference"));
        row.name = TextOrEmpty(general::FieldValue(tenancies, "name"));
        row.property = TextOrEmpty(general::FieldValue(tenancies, "property code"));
        // The two dates stay variants, so the caller can still tell Null from the zero date.
        row.started = general::FieldValue(tenancies, "when started");
        row.ended = general::FieldValue(tenancies, "when ended");
        row.email = TextOrEmpty(general::FieldValue(tenancies, "email"));
        rows.push_back(std::move(row));
        general::DataMoveNext(tenancies);
    }
    return rows;
}

}  // namespace tallyleaf::component
