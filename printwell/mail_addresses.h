// An e-mail address field as people fill it in: one address, or several
// separated by ";" or "," as Windows mail clients write a list
// ("ann@example.com; bob@example.com"), with blanks around them. The
// separators count only outside a quoted name ("Example, Ann"
// <ann@example.com>), angle brackets and comments, so a display name may
// hold a comma. Each piece is then checked as one address (mail.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace printwell {

// The pieces of `text`, each without the blanks around it; empty pieces
// (a separator at the end, two in a row, a field of blanks) are left out,
// so a field with no address at all gives none.
std::vector<std::string> SplitAddressList(std::string_view text);

}  // namespace printwell
