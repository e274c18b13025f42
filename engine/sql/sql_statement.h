// Preparing SQL text before anything evaluates it: comments removed, the
// statement classified by its first words and cut into its parts.
#pragma once

#include <string>
#include <string_view>

#include "engine/sql/sql_clauses.h"

namespace sql::SqlParser {

// The text without comments, trimmed. Outside single-quoted texts,
// double-quoted texts and bracketed names, a "--" comment together with the
// line feed that ends it becomes one blank (with no line feed the rest of the
// text is dropped), and a "/* */" comment becomes one blank. Doubled quotes
// stay inside their text; brackets do not nest.
// Raises 3075 (plain number), source "SqlParser.StripSqlComments", "Unclosed
// SQL block comment at position " + the position of its "/" + ".".
std::u16string StripSqlComments(std::u16string_view text);

// Raises 3142 on the object-error base (source `source`) when a ";" outside
// quotes and brackets is followed by more text: one call runs one statement.
void RefuseSecondStatement(std::u16string_view text, std::u16string_view source);

// The statement's kind and parts: comments stripped, one trailing ";"
// dropped (that text is Text), a leading "PARAMETERS ...;" declaration taken
// off (ParametersText), the kind chosen by the upper-cased start of the rest
// (kSqlSelect ... kSqlDropIndex, else kSqlOther) and the parts of that kind
// filled: the SELECT clauses (kSqlSelect), FromText (kSqlInsert), TableName
// (kSqlDropTable), the ALTER TABLE parts, the CREATE INDEX and DROP INDEX
// parts. Raises what StripSqlComments and SplitSqlSelectClauses raise;
// `strict` reads a SELECT as it is to run (SplitSqlSelectClauses).
SqlStatementParts ClassifySqlStatement(std::u16string_view text, bool strict = false);

}  // namespace sql::SqlParser
