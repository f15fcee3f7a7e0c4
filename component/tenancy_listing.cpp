// TallyleafListTenancies: one query for the tenancy references, on the
// calling thread's shared database.
#include "component/tenancy_listing.h"

#include <cmath>

#include "engines/database.h"
#include "general/database_connection.h"
#include "general/recordset_operations.h"
#include "general/sql_text.h"
#include "platform/activation.h"
#include "platform/conversions.h"
#include "platform/ole_date.h"

namespace tallyleaf::component {

std::string TenancyListingSql(const TenancyFilter& filter) {
    std::string sql = "select reference from tenancy";
    if (filter.activeOn) {
        const double day = std::floor(filter.activeOn->value);
        // A start with a time of day on that day still counts: compare with
        // the next day, exclusive. No day follows 31 December 9999 (it cannot
        // be written), and no start lies after that day's end.
        sql += day < platform::kMaxOleDate
                   ? " where [when started] < " + general::SqlDate(platform::Variant(platform::Date{day + 1}))
                   : std::string(" where [when started] is not null");
        sql += " and ([when ended] is null or [when ended] = " +
               general::SqlDate(platform::Variant(platform::Date{0})) +
               " or [when ended] >= " + general::SqlDate(platform::Variant(platform::Date{day})) + ")";
    }
    return sql + " order by reference";
}

}  // namespace tallyleaf::component

using namespace tallyleaf;

extern "C" __attribute__((visibility("default"))) platform::HRESULT TallyleafListTenancies(
    const component::TenancyFilter& filter, std::vector<std::string>& codes) {
    try {
        codes.clear();
        if (!general::StartDatabase()) return platform::E_FAIL;
        general::RecordsetRef tenancies;
        std::string sql = component::TenancyListingSql(filter);
        general::DataCreateSet(tenancies, sql, engines::dbOpenForwardOnly, engines::dbReadOnly);
        if (!tenancies) return platform::E_FAIL;
        while (!general::DataEOF(tenancies)) {
            platform::Variant code = general::FieldValue(tenancies, "reference");
            codes.push_back(code.isNull() ? std::string() : platform::ToText(code));
            general::DataMoveNext(tenancies);
        }
        return platform::S_OK;
    } catch (...) {
        codes.clear();
        return platform::E_FAIL;
    }
}

static_assert(std::is_same_v<decltype(&TallyleafListTenancies), component::ListTenanciesFunction>);
