// ExtraChargesGroups over the glcodes table.
#include "builder/extra_charges_groups.h"

#include "general/recordset_operations.h"
#include "general/sql_text.h"

namespace tallyleaf::builder {

// Reads the matching glcodes rows in one forward pass and joins their codes, each put through
// SqlText, with commas inside brackets, so that a caller can place the result straight after "in".
std::string ExtraChargesGroups() {
    general::RecordsetRef codes;
    std::string sql = "select * from glcodes where type = 1 and pay_extra_charges = true";
    general::DataCreateSet(codes, sql, engines::dbOpenForwardOnly, engines::dbReadOnly);
    std::string list = "'xydhgus'";
    while (!general::DataEOF(codes)) {
        list += "," + general::SqlText(general::FieldValue(codes, "gl_code"));
        general::DataMoveNext(codes);
    }
    return "(" + list + ")";
}

}  // namespace tallyleaf::builder
