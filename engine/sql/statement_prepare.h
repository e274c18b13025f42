// Checking a statement without running it. The text is prepared as
// Database.Execute prepares it, its kind is recognised by its first words,
// its parts are cut (row statements by the executor's own readers,
// prepared_statements.h) and the tables and columns it names are looked up, so
// that the errors a malformed statement or a missing name would raise come
// out before anything is read or written. Expressions (WHERE conditions,
// values) are not evaluated: what they get wrong shows when they run.
#pragma once

#include <string>
#include <string_view>

namespace objects {
class Database;
}

namespace sql {

// Raises, with the numbers and texts the executors use, for: an unclosed
// comment; a statement of no known kind (3129); INSERT INTO without VALUES
// (3134), UPDATE without SET or without an assignment holding "=" (3144),
// DELETE without FROM (3128); a row statement's missing table (3265) or
// column (3265); CREATE TABLE without its column list or under a taken name
// (3290, 3010, 3012); DROP TABLE of a missing table (3376); ALTER TABLE and
// the index statements without their clauses (3129) or on a missing table
// (3078) or column (3265); a SELECT (also after comments or PARAMETERS) whose
// clauses cannot be cut or whose single FROM source is neither a table nor
// a saved query (3078). Crosstab and parenthesised query texts pass. An
// empty text passes.
void PrepareStatement(objects::Database& db, std::u16string_view text);

// The checks CREATE TABLE makes before it builds the definition: the column
// list after the name (3290), a name, and a name no table or query has
// (3010, 3012). Returns the bare table name.
std::u16string CheckCreateTableHead(objects::Database& db, const std::u16string& statement);

}  // namespace sql
