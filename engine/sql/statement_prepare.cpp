#include "engine/sql/statement_prepare.h"

#include <memory>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/tabledefs.h"
#include "engine/objects/catalog_lookups.h"
#include "engine/sql/prepared_statements.h"
#include "engine/sql/row_statements.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/select_plan.h"
#include "engine/sql/sql_clauses.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/sql_statement.h"
#include "engine/sql/statement_executors.h"

namespace sql {
namespace {

// A table of the catalog for a DDL statement; 3078 as ALTER TABLE and the
// index statements raise it.
std::shared_ptr<objects::TableDef> DdlTable(objects::Database& db, const std::u16string& name) {
  auto table = db.TableDefs ? db.TableDefs->Find(name) : nullptr;
  if (!table) RaiseDdlTableNotFound(name);
  return table;
}

void RequireColumn(objects::TableDef& table, const std::u16string& column) {
  auto fields = table.GetFields();
  const int32_t count = fields ? fields->Count() : 0;
  for (int32_t i = 0; i < count; ++i) {
    auto field = fields->Item(rt::Variant(i));
    if (field && rt::TextEquals(field->Name, column)) return;
  }
  RaiseColumnNotFound(column, table.Name);
}

// The row statements are read as the executor reads them; the table and
// every column they name must exist.
void CheckRowStatement(objects::Database& db, PreparedRowStatement statement) {
  // Its expressions read as a run reads them: a missing operand or a date
  // that does not exist is a fault of the text.
  statement.CompileFor(StatementContext(db));
  auto td = StatementTable(db, statement.Table);
  if (statement.kind == PreparedRowStatement::Kind::Insert) {
    auto fields = td->GetFields();
    const int64_t count = fields ? fields->Count() : 0;
    RequireValueCount(statement, statement.Values.size(), count);
    for (const std::vector<PreparedValue>& row : statement.MoreRows) RequireValueCount(statement, row.size(), count);
  }
  for (const std::u16string& column : statement.Columns) RequireColumn(*td, column);
  for (const PreparedRowStatement::Assignment& a : statement.Assignments) RequireColumn(*td, a.Column);
}

void CheckUpdate(objects::Database& db, const std::u16string& text) {
  CheckRowStatement(db, PrepareUpdate(text));
}

void PrepareAlterTable(objects::Database& db, const SqlStatementParts& parts) {
  if (parts.TableName.empty() || parts.AlterAction.empty() || parts.ColumnName.empty())
    rt::Raise(rt::OnBase(3129), kExecuteSource, u"Syntax error in ALTER TABLE statement.");
  auto table = DdlTable(db, parts.TableName);
  if (parts.AlterAction != u"ADD") RequireColumn(*table, parts.ColumnName);
}

void PrepareCreateIndex(objects::Database& db, const SqlStatementParts& parts) {
  if (parts.IndexName.empty() && parts.TableName.empty())
    rt::Raise(rt::OnBase(3129), kExecuteSource, u"Syntax error in CREATE INDEX statement; missing ON keyword.");
  if (parts.IndexColumns.empty())
    rt::Raise(rt::OnBase(3129), kExecuteSource,
              u"Syntax error in CREATE INDEX statement; missing column list in parentheses.");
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
void PrepareSelect(objects::Database& db, const SqlStatementParts& parts, const std::u16string& statement) {
  const std::u16string from = rt::Trim(parts.FromText);
  if (!from.empty() && from.front() != u'(' && FindTopLevelKeyword(from, u"JOIN") == 0 &&
      SplitCommaList(from).size() == 1) {
    std::u16string name, alias;
    ParseTableReference(from, name, alias);
    if (!name.empty() && !HasTableName(db, name) && !HasQueryName(db, name)) RaiseMissingSource(name);
  }
  // Planned as a run plans it, reading no row: its expressions are read.
  SelectPlanOf(db, statement);
}

}  // namespace

void PrepareStatement(objects::Database& db, std::u16string_view text) {
  std::u16string statement = PrepareStatementText(text);
  if (statement.empty()) return;
  const SqlStatementParts parts = SqlParser::ClassifySqlStatement(statement, true);
  // A saved action query may declare its parameters first.
  if (!parts.ParametersText.empty()) statement = rt::Trim(std::u16string_view(statement).substr(statement.find(u';') + 1));
  if (statement.empty()) return;
  switch (parts.Kind) {
    case kSqlSelect: return PrepareSelect(db, parts, statement);
    case kSqlInsert: return CheckRowStatement(db, PrepareInsert(statement));
    case kSqlUpdate: return CheckUpdate(db, statement);
    case kSqlDelete: return CheckRowStatement(db, PrepareDelete(statement));
    case kSqlCreateTable: CheckCreateTableHead(db, statement); return;
    case kSqlDropTable:
      if (!db.TableDefs || !db.TableDefs->Find(parts.TableName))
        RaiseDropTableNotFound(parts.TableName);
      return;
    case kSqlAlterTable: return PrepareAlterTable(db, parts);
    case kSqlCreateIndex: return PrepareCreateIndex(db, parts);
    case kSqlDropIndex:
      if (parts.TableName.empty())
        rt::Raise(rt::OnBase(3129), kExecuteSource, u"Syntax error in DROP INDEX statement; missing ON keyword.");
      RequireIndex(*DdlTable(db, parts.TableName), parts.IndexName);
      return;
    default: break;
  }
  // Query texts the SELECT executor reads itself.
  if (StartsWithWords(statement, u"TRANSFORM ") || statement.front() == u'(') return;
  rt::Raise(rt::OnBase(3129), kExecuteSource,
            u"Invalid SQL statement; expected 'DELETE', 'INSERT', 'SELECT', 'UPDATE', or DDL statement: " +
                statement.substr(0, 80));
}

}  // namespace sql
