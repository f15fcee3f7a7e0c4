// ExtraChargesGroups over the glcodes table.
#include "builder/extra_charges_groups.h"

#include "data/recordset_operations.h"
#include "data/sql_text.h"

namespace tallyleaf::builder {

std::string ExtraChargesGroups() {
    data::RecordsetRef codes;
    std::string sql = "select * from glcodes where type = 1 and pay_extra_charges = true";
    data::DataCreateSet(codes, sql, engines::dbOpenForwardOnly, engines::dbReadOnly);
    std::string list = "'xydhgus'";
    while (!data::DataEOF(codes)) {
        list += "," + data::SqlText(data::FieldValue(codes, "gl_code"));
        data::DataMoveNext(codes);
    }
    return "(" + list + ")";
}

}  // namespace tallyleaf::builder
