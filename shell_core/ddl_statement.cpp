/*
 * Runs single SQL statements on the open database and holds back those that change the schema
 * while design is refused. RunDdlStatement asks IsSchemaStatement, which hands the engine's
 * classifier a text cleaned by CollapseBlanks. CreateTableFromDesign checks the design refusal and
 * the name first, then takes the same route.
 */
#include "shell_core/ddl_statement.h"

#include "automation/error.h"
#include "engine/objects/database.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_statement.h"
#include "shell_core/shell_objects.h"
#include "shell_core/shell_state.h"
#include "shell_core/table_design.h"

namespace classic {

namespace {

bool IsSqlBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\x3000'; }

// Runs of blanks outside quoted texts and bracketed names made one blank.
std::u16string CollapseBlanks(std::u16string_view text) {
  // closer is the character that ends the current quote or bracket, 0 outside them. Two blanks in
  // CREATE  TABLE become one, but those in [My  T] stay. A doubled quote closes and reopens at
  // once, so it is copied unchanged.
  std::u16string out;
  char16_t closer = 0;
  for (char16_t c : text) {
    if (closer) {
      out += c;
      if (c == closer) closer = 0;
      continue;
    }
    if (c == u'\'' || c == u'"') closer = c;
    else if (c == u'[') closer = u']';
    if (IsSqlBlank(c)) {
      if (!out.empty() && out.back() != u' ') out += u' ';
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

bool IsSchemaStatement(std::u16string_view sql) {
  try {
    const std::u16string normalised = CollapseBlanks(sql::SqlParser::StripSqlComments(sql));
    const sql::SqlStatementParts parts = sql::SqlParser::ClassifySqlStatement(normalised);
    switch (parts.Kind) {
      case sql::kSqlCreateTable:
      case sql::kSqlDropTable:
      case sql::kSqlAlterTable:
      case sql::kSqlCreateIndex:
      case sql::kSqlDropIndex:
        return true;
      case sql::kSqlSelect:
        return sql::SqlParser::ScanSqlText(parts.SelectList, u"INTO") > 0 ||
               sql::SqlParser::ScanSqlText(parts.Text, u"INTO") > 0;
      default:
        return false;
    }
  } catch (const rt::Error&) {
    return true;
  }
}

bool RunDdlStatement(ShellState& s, const std::u16string& sql, std::u16string& errorText) {
  errorText.clear();
  // Classification happens only while design is refused; otherwise an unreadable text goes to the
  // engine and fails with the engine's own error.
  if (IsDesignRefused(s) && IsSchemaStatement(sql)) {
    errorText = IsDesignLocked(s) ? u"Design access denied: DDL statements are disabled in compiled applications."
                                 : u"Design access denied: schema changes need an administrator's account.";
    return false;
  }
  auto db = s.Database();
  if (!db) {
    errorText = u"No database open.";
    return false;
  }
  try {
    rt::Arg args[] = {rt::Variant(sql)};
    db->Execute(args);
  } catch (const rt::Error& e) {
    errorText = u"Action Error: " + e.description;
    return false;
  }
  rt::ErrState ignored;
  // The statement has already succeeded, so a failed refresh does not turn the result into an
  // error.
  rt::Step(ignored, [&] { db->TableDefs->Refresh(); });
  return true;
}

bool CreateTableFromDesign(ShellState& s, const std::u16string& table, const std::u16string& columnList,
                           std::u16string& errorText) {
  errorText = DesignRefusal(s, u"Design access denied: DDL statements are disabled in compiled applications.");
  if (!errorText.empty()) return false;
  errorText = ValidateObjectName(table, false, ListTableNames(s), ListQueryNames(s));
  return errorText.empty() && RunDdlStatement(s, CreateTableSql(table, columnList), errorText);
}

}  // namespace classic
