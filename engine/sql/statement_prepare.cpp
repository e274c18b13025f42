#include "engine/sql/statement_prepare.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/catalog_lookups.h"
#include "engine/sql/row_statements.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/sql_statement.h"
#include "engine/sql/statement_executors.h"

namespace sql {
namespace {

constexpr std::u16string_view kSource = u"Database.Execute";

bool StartsWithWord(std::u16string_view text, std::u16string_view upperPrefix) {
  return text.size() >= upperPrefix.size() && rt::UpperCase(text.substr(0, upperPrefix.size())) == upperPrefix;
}

std::u16string After(std::u16string_view text, int32_t position, size_t keywordLength) {
  const size_t at = static_cast<size_t>(position - 1) + keywordLength;
  return rt::Trim(at < text.size() ? text.substr(at) : std::u16string_view());
}

std::u16string Before(std::u16string_view text, int32_t position) {
  return rt::Trim(text.substr(0, std::min(text.size(), static_cast<size_t>(position - 1))));
}

// A table of the catalog for a DDL statement; 3078 as ALTER TABLE and the
// index statements raise it.
std::shared_ptr<objects::TableDef> DdlTable(objects::Database& db, const std::u16string& name) {
  auto table = db.TableDefs ? db.TableDefs->Find(name) : nullptr;
  if (!table) rt::Raise(rt::OnBase(3078), kSource, u"Cannot find table '" + name + u"'.");
  return table;
}

void RequireColumn(objects::TableDef& table, const std::u16string& column) {
  auto fields = table.GetFields();
  const int32_t count = fields ? fields->Count() : 0;
  for (int32_t i = 0; i < count; ++i) {
    auto field = fields->Item(rt::Variant(i));
    if (field && rt::TextEquals(field->Name, column)) return;
  }
  rt::Raise(rt::OnBase(3265), kSource, u"Column '" + column + u"' not found in table '" + table.Name + u"'.");
}

void PrepareInsert(objects::Database& db, const std::u16string& statement) {
  const std::u16string rest = rt::Trim(std::u16string_view(statement).substr(std::min<size_t>(12, statement.size())));
  int32_t p = FindTopLevelKeyword(rest, u"VALUES");
  if (p == 0) {
    const size_t at = rt::UpperCase(rest).find(u"VALUES(");
    if (at != std::u16string::npos) p = static_cast<int32_t>(at) + 1;
  }
  if (p == 0) rt::Raise(rt::OnBase(3134), kSource, u"Syntax error in INSERT INTO statement.");
  const std::u16string target = Before(rest, p);
  const size_t q = target.find(u'(');
  auto td = StatementTable(db, GetBareName(q == std::u16string::npos ? std::u16string_view(target)
                                                                      : std::u16string_view(target).substr(0, q)));
  if (q == std::u16string::npos) return;
  for (const std::u16string& column : SplitTopLevelCommas(StripOuterParens(std::u16string_view(target).substr(q))))
    RequireColumn(*td, GetBareName(column));
}

void PrepareUpdate(objects::Database& db, const std::u16string& statement) {
  const int32_t s = FindTopLevelKeyword(statement, u"SET");
  auto syntax = [] { rt::Raise(rt::OnBase(3144), kSource, u"Syntax error in UPDATE statement."); };
  if (s == 0) syntax();
  const std::u16string head = Before(statement, s);  // "UPDATE " and the table name
  const std::u16string tableName = GetBareName(std::u16string_view(head).substr(std::min<size_t>(7, head.size())));
  std::u16string assignments = After(statement, s, 3);
  if (const int32_t w = FindTopLevelKeyword(assignments, u"WHERE"); w > 0) assignments = Before(assignments, w);
  auto td = StatementTable(db, tableName);
  const std::vector<std::u16string> items = SplitTopLevelCommas(assignments);
  if (items.empty()) syntax();
  for (const std::u16string& a : items) {
    const size_t eq = a.find(u'=');
    if (eq == std::u16string::npos || eq == 0) syntax();
    RequireColumn(*td, GetBareName(std::u16string_view(a).substr(0, eq)));
  }
}

void PrepareDelete(objects::Database& db, const std::u16string& statement) {
  const int32_t f = FindTopLevelKeyword(statement, u"FROM");
  if (f == 0) rt::Raise(rt::OnBase(3128), kSource, u"Specify the table containing the records you want to delete.");
  std::u16string rest = After(statement, f, 4);
  if (const int32_t w = FindTopLevelKeyword(rest, u"WHERE"); w > 0) rest = Before(rest, w);
  StatementTable(db, GetBareName(rest));
}

void PrepareAlterTable(objects::Database& db, const SqlStatementParts& parts) {
  if (parts.TableName.empty() || parts.AlterAction.empty() || parts.ColumnName.empty())
    rt::Raise(rt::OnBase(3129), kSource, u"Syntax error in ALTER TABLE statement.");
  auto table = DdlTable(db, parts.TableName);
  if (parts.AlterAction != u"ADD") RequireColumn(*table, parts.ColumnName);
}

void PrepareCreateIndex(objects::Database& db, const SqlStatementParts& parts) {
  if (parts.IndexName.empty() && parts.TableName.empty())
    rt::Raise(rt::OnBase(3129), kSource, u"Syntax error in CREATE INDEX statement; missing ON keyword.");
  if (parts.IndexColumns.empty())
    rt::Raise(rt::OnBase(3129), kSource, u"Syntax error in CREATE INDEX statement; missing column list in parentheses.");
  auto table = DdlTable(db, parts.TableName);
  for (std::u16string column : SplitTopLevelCommas(parts.IndexColumns)) {
    const std::u16string upper = rt::UpperCase(column);
    if (upper.ends_with(u" ASC")) column.resize(column.size() - 4);
    else if (upper.ends_with(u" DESC")) column.resize(column.size() - 5);
    RequireColumn(*table, GetBareName(column));
  }
}

// The FROM source of a SELECT that reads one item by name must be a table or
// a saved query; joins, lists and subqueries are left to the run.
void PrepareSelect(objects::Database& db, const SqlStatementParts& parts) {
  const std::u16string from = rt::Trim(parts.FromText);
  if (from.empty() || from.front() == u'(' || FindTopLevelKeyword(from, u"JOIN") > 0 ||
      SplitCommaList(from).size() > 1)
    return;
  std::u16string name, alias;
  ParseTableReference(from, name, alias);
  if (name.empty() || HasTableName(db, name) || HasQueryName(db, name)) return;
  RaiseMissingSource(name);
}

}  // namespace

void PrepareStatement(objects::Database& db, std::u16string_view text) {
  std::u16string statement = PrepareStatementText(text);
  if (statement.empty()) return;
  const SqlStatementParts parts = SqlParser::ClassifySqlStatement(statement);
  // A saved action query may declare its parameters first.
  if (!parts.ParametersText.empty()) statement = rt::Trim(std::u16string_view(statement).substr(statement.find(u';') + 1));
  if (statement.empty()) return;
  switch (parts.Kind) {
    case kSqlSelect: return PrepareSelect(db, parts);
    case kSqlInsert: return PrepareInsert(db, statement);
    case kSqlUpdate: return PrepareUpdate(db, statement);
    case kSqlDelete: return PrepareDelete(db, statement);
    case kSqlCreateTable: CheckCreateTableHead(db, statement); return;
    case kSqlDropTable:
      if (!db.TableDefs || !db.TableDefs->Find(parts.TableName))
        rt::Raise(rt::OnBase(3376), kSource, u"Table '" + parts.TableName + u"' does not exist.");
      return;
    case kSqlAlterTable: return PrepareAlterTable(db, parts);
    case kSqlCreateIndex: return PrepareCreateIndex(db, parts);
    case kSqlDropIndex:
      if (parts.TableName.empty())
        rt::Raise(rt::OnBase(3129), kSource, u"Syntax error in DROP INDEX statement; missing ON keyword.");
      DdlTable(db, parts.TableName);
      return;
    default: break;
  }
  // Query texts the SELECT executor reads itself.
  if (StartsWithWord(statement, u"TRANSFORM ") || statement.front() == u'(') return;
  rt::Raise(rt::OnBase(3129), kSource,
            u"Invalid SQL statement; expected 'DELETE', 'INSERT', 'SELECT', 'UPDATE', or DDL statement: " +
                statement.substr(0, 80));
}

}  // namespace sql
