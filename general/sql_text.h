// SQL text: the adjustment every statement passes through before it reaches
// the database engine, the date literal, and the text literal with which the
// builder writes values into statements.
#pragma once

#include <string>

#include "platform/variant.h"

namespace tallyleaf::general {

// Repairs a statement whose quoted value carries a single apostrophe (it is
// doubled unless it opens or closes a value; apostrophes already doubled are
// left as they are), then turns the words true and
// false into -1 and 0 where they stand as whole words outside quoted values
// and square-bracket names. Rewrites `sql` and returns it.
std::string SqlAdjust(std::string& sql);

// "#mm/dd/yyyy#": the day of `date`, time dropped.
std::string SqlDate(const platform::Variant& date);

// 'VALUE' with every apostrophe inside doubled; Null and Empty give ''.
std::string SqlText(const platform::Variant& value);

}  // namespace tallyleaf::general
