// The SQL text pieces the classic window writes itself: bracketed names,
// literals of values and the test that tells SQL text from an object name.
// Every statement the window builds from names it did not write (domain
// aggregates, child queries, row sources) quotes them through QuoteSqlName,
// so a "]" inside a name can never end the bracket early.
#pragma once

#include <string>
#include <string_view>

#include "automation/variant.h"

namespace classic {

// The name trimmed; a name of two or more characters that begins with "[" and
// ends with "]" is kept as it is, any other one becomes "[" + name + "]" with
// every "]" inside doubled.
std::u16string QuoteSqlName(std::u16string_view name);

// The value as an SQL literal. Numbers are written with "." as the decimal
// separator in every locale, dates as #yyyy-mm-dd hh:nn:ss#, Booleans as True
// or False, texts in single quotes with "'" doubled. Null, Empty and a value
// without a text form give an empty text with isNull set.
std::u16string FormatSqlLiteral(const rt::Variant& value, bool& isNull);

// True when the text, tabs and line ends read as blanks and leading blanks
// dropped, begins (case ignored) with "SELECT ", "TRANSFORM ", "PARAMETERS "
// or "(".
bool IsSqlText(std::u16string_view text);

}  // namespace classic
