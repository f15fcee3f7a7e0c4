// The Jet dialect of SQL, turned into SQLite's before a statement is prepared.
//
// SQLite already reads most of what the component writes (square-bracket
// names, inner join, union all with order by, in lists, -1 and 0 for true
// and false, <>). What differs is rewritten here:
//   #m/d/yyyy#, #m/d/yy#, #yyyy-mm-dd#, each with an optional time
//   (h:mm, h:mm:ss, with AM/PM), and #h:mm[:ss]# alone
//       become the OLE Automation date number the tables store (46387 for
//       #12/31/2026#, 46387.4375 for #12/31/2026 10:30:00#);
//   "text" is a text value in Jet, so it becomes 'text';
//   the words true and false are -1 and 0, as Jet stores Yes/No (SQLite
//   would take them as 1 and 0); a name after "." (t.true) stays.
// Nothing inside '...' quotes, "..." quotes or [square brackets] changes.
#pragma once

#include <string>
#include <string_view>

namespace jetdb {

// Throws error 3075 for a date literal that is not a valid date.
std::string TranslateJetSql(std::string_view sql);

}  // namespace jetdb
