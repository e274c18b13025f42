// Clause and DDL text parsing: a classified statement cut into its parts as
// text (the clauses of a SELECT, the action of an ALTER TABLE, the pieces of
// CREATE INDEX and DROP INDEX), without a parse tree. Keyword searches ignore
// case; trimming removes U+0020 and U+3000 at both ends; positions count
// characters from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sql {

// Statement kinds, chosen by the upper-cased start of the statement.
inline constexpr int32_t kSqlOther = 0;
inline constexpr int32_t kSqlSelect = 1;       // "SELECT "
inline constexpr int32_t kSqlInsert = 2;       // "INSERT INTO "
inline constexpr int32_t kSqlUpdate = 3;       // "UPDATE "
inline constexpr int32_t kSqlDelete = 4;       // "DELETE FROM ", "DELETE * FROM "
inline constexpr int32_t kSqlCreateTable = 5;  // "CREATE TABLE "
inline constexpr int32_t kSqlDropTable = 6;    // "DROP TABLE "
inline constexpr int32_t kSqlAlterTable = 7;   // "ALTER TABLE "
inline constexpr int32_t kSqlCreateIndex = 8;  // "CREATE INDEX ", "CREATE UNIQUE INDEX "
inline constexpr int32_t kSqlDropIndex = 9;    // "DROP INDEX "

// The kind of a statement whose comments are gone, by its first words
// (the prefixes above): each word of a prefix is one word token of the
// statement, compared upper-cased (or, with `folded`, without regard to
// case, width and kana), with exactly one blank between the words and a
// blank after the last. kSqlOther for any other start.
int32_t StatementKindOf(std::u16string_view statement, bool folded = false);

// True when the statement starts with the words of `prefix` (upper case,
// ending in one blank) as StatementKindOf reads them.
bool StartsWithWords(std::u16string_view statement, std::u16string_view prefix, bool folded = false);

// A statement's kind and its parts as text. Fields a kind does not produce
// stay empty.
struct SqlStatementParts {
  int32_t Kind = kSqlOther;
  std::u16string Text;            // after comments and one trailing ";" are removed
  std::u16string ParametersText;  // between "PARAMETERS " and the first ";"
  std::u16string SelectList;      // after DISTINCT, DISTINCTROW and TOP n [PERCENT]
  std::u16string FromText;        // the FROM clause; for INSERT INTO the text after "INSERT INTO "
  std::u16string WhereText;
  std::u16string GroupByText;
  std::u16string HavingText;
  std::u16string OrderByText;
  std::u16string TableName;  // the object worked on, unbracketed (for a SELECT: of the FROM text)
  bool Distinct = false;     // DISTINCT or DISTINCTROW
  int32_t TopCount = 0;      // n of TOP n; 0 when absent
  std::u16string AlterAction;  // "ADD", "DROP" or "ALTER"
  std::u16string ColumnName;
  std::u16string ColumnType;
  std::u16string IndexName;
  std::u16string IndexColumns;  // between the parentheses of CREATE INDEX, trimmed, not split
  bool Unique = false;

  // The names the statement executors use for the SELECT parts.
  const std::u16string& FromName() const { return TableName; }
  bool IsDistinct() const { return Distinct; }
};

namespace SqlParser {

// Position of the first place where keyword stands as a whole word at the top
// level of text: outside "--" and "/* */" comments, quoted texts, square
// brackets and parentheses. A word is delimited as by FindTopLevelKeyword.
// A comment that does not end stops the search with 0.
int32_t ScanSqlText(std::u16string_view text, std::u16string_view keyword);

// The name trimmed, without brackets, only the part after its last ".",
// trimmed again: "[dbo].[My Table]" gives "My Table".
std::u16string UnbracketSqlName(std::u16string_view name);

// The clauses of a SELECT cut off the end of the text (ORDER BY, HAVING,
// GROUP BY, WHERE, then FROM), the DISTINCT/DISTINCTROW flag and TOP n
// [PERCENT] taken off the select list, and TableName from the FROM text.
// Without FROM the select list is the text after "SELECT " as written.
// Raises 6 for a TOP count beyond the Long range. `strict` reads the
// statement as it is to run (the catalog's readers and writers take what a
// stored text holds): a clause keyword with nothing after it, an item missing
// from the select list, GROUP BY or ORDER BY, and a TOP count below 1 raise
// 3075 naming the clause.
void SplitSqlSelectClauses(std::u16string_view text, SqlStatementParts& parts, bool strict = false);

// "ALTER TABLE t ADD [COLUMN] c type" (type "TEXT(255)" when none),
// "... DROP [COLUMN] c" and "... ALTER [COLUMN] c [type]": TableName,
// AlterAction, ColumnName and ColumnType. Names may be bracketed, blanks
// inside brackets included.
void NormalizeAlterTable(std::u16string_view text, SqlStatementParts& parts);

// "CREATE [UNIQUE] INDEX ix ON t (columns)": Unique, IndexName, TableName and
// IndexColumns (not split).
void ParseCreateIndexText(std::u16string_view text, SqlStatementParts& parts);

// "DROP INDEX ix [ON t]": IndexName and TableName.
void ParseDropIndexText(std::u16string_view text, SqlStatementParts& parts);

}  // namespace SqlParser
}  // namespace sql
