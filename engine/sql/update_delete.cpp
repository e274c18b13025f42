// UPDATE table SET assignments [WHERE condition] and
// DELETE [*] FROM table [WHERE condition]: every row of the table is tested
// against the condition and each match changed or removed, all inside one
// unit of work, so a failure part-way leaves the table as it was. Rows are
// changed through the table's recordset (Edit/Update, Delete), which checks
// the table's rules and relationships.
#include <algorithm>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/recordset_cursor.h"
#include "engine/sql/row_statements.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/statement_executors.h"

namespace sql {
namespace {

constexpr std::u16string_view kSource = u"Database.Execute";

std::u16string From(std::u16string_view text, int32_t position) {
  const size_t at = static_cast<size_t>(position - 1);
  return std::u16string(at < text.size() ? text.substr(at) : std::u16string_view());
}

std::u16string Before(std::u16string_view text, int32_t position) {
  return std::u16string(text.substr(0, std::min(text.size(), static_cast<size_t>(position - 1))));
}

// The row walk of one statement over the recordset of its table: step(
// cursor, ctx) runs on each row that the condition matches and moves the
// recordset on itself. The unit of work starts only when the table has rows.
template <class Step>
void WalkMatchingRows(objects::Database& db, objects::Recordset& rs, const std::u16string& where, Step step) {
  if (rs.IsEOF()) return;
  auto target = rs.GetDatabase();
  const ExprContext ctx = StatementContext(db);
  StatementWriteUnit unit(target ? *target : db);
  RecordsetCursor cursor(rs);
  const CondTree condition = CompileCondition(where, ctx);
  rs.MoveFirst();
  while (!rs.IsEOF()) {
    if (Evaluate(*condition, &cursor, ctx)) {
      step(cursor, ctx);
    } else {
      rs.MoveNext();
    }
  }
  unit.Commit();
}

// DELETE over a local table's stored rows: the condition picks the rows
// from a scan of the table, and the table's recordset then holds only those,
// last first, so that each Delete (which removes the recordset's current
// row from its list) takes the row at the end of the list; the rows are
// still deleted in stored order. False for a table whose rows are not on
// pages of this file: the walk over its recordset deletes them.
bool DeleteStoredRows(objects::Database& db, const std::shared_ptr<objects::TableDef>& td, const std::u16string& where) {
  std::optional<SelectRows> stored = ScanStoredRows(db, *td);
  if (!stored) return false;
  if (stored->Rows->empty()) return true;
  std::vector<std::u16string> names;
  for (const storage::ColumnDescriptor& c : stored->Descriptor.Columns) names.push_back(c.Name);
  auto rows = std::make_shared<objects::RowList>();
  auto locators = std::make_shared<objects::LocatorList>();
  {
    const ExprContext ctx = StatementContext(db);
    const CondTree condition = CompileCondition(where, ctx);
    RowSetCursor cursor(names, *stored->Rows);
    for (size_t i = 0; i < stored->Rows->size(); ++i) {
      cursor.MoveTo(i);
      if (!Evaluate(*condition, &cursor, ctx)) continue;
      rows->push_back(std::move((*stored->Rows)[i]));
      locators->push_back(std::move((*stored->Locators)[i]));
    }
  }
  std::reverse(rows->begin(), rows->end());
  std::reverse(locators->begin(), locators->end());
  auto rs = objects::NewRecordset();
  rs->InitFromRows(std::static_pointer_cast<objects::Database>(db.weak_from_this().lock()), td->Descriptor, rows,
                   locators, td);
  StatementWriteUnit unit(db);
  while (rs->RecordCount() > 0) {
    rs->MoveLast();
    rs->Delete();
    ++db.RecordsAffected;
  }
  unit.Commit();
  return true;
}

}  // namespace

void ExecuteUpdate(objects::Database& db, const std::u16string& statement) {
  const int32_t s = FindTopLevelKeyword(statement, u"SET");
  if (s == 0) rt::Raise(rt::OnBase(3144), kSource, u"Syntax error in UPDATE statement.");
  // The table name stands between "UPDATE " and SET.
  const size_t nameEnd = static_cast<size_t>(s - 1);
  const std::u16string tableName =
      GetBareName(nameEnd > 7 ? std::u16string_view(statement).substr(7, nameEnd - 7) : std::u16string_view());
  const std::u16string setText = rt::Trim(From(statement, s + 4));
  std::u16string assignmentText = setText, where;
  const int32_t w = FindTopLevelKeyword(setText, u"WHERE");
  if (w > 0) {
    assignmentText = rt::Trim(Before(setText, w));
    where = rt::Trim(From(setText, w + 5));
  }
  auto td = StatementTable(db, tableName);
  const std::vector<std::u16string> assignments = SplitTopLevelCommas(assignmentText);

  auto rs = td->OpenRecordset();
  WalkMatchingRows(db, *rs, where, [&](RecordsetCursor& cursor, const ExprContext& ctx) {
    // Every value is computed from the row as it was before the statement
    // touched it (SET A = B, B = A exchanges the two).
    std::vector<std::pair<std::u16string, rt::Variant>> pending;
    for (const std::u16string& a : assignments) {
      const size_t eq = a.find(u'=');
      if (eq == std::u16string::npos) continue;
      pending.emplace_back(GetBareName(std::u16string_view(a).substr(0, eq)),
                           StatementValue(rt::Trim(std::u16string_view(a).substr(eq + 1)), &cursor, ctx));
    }
    rs->Edit();
    for (auto& [name, value] : pending) StatementField(*rs, rt::Variant(name))->SetValue(value);
    rs->Update();
    ++db.RecordsAffected;
    rs->MoveNext();
  });
}

void ExecuteDelete(objects::Database& db, const std::u16string& statement) {
  const int32_t f = FindTopLevelKeyword(statement, u"FROM");
  if (f == 0)
    rt::Raise(rt::OnBase(3128), kSource, u"Specify the table containing the records you want to delete.");
  const std::u16string rest = rt::Trim(From(statement, f + 4));
  std::u16string tableName, where;
  const int32_t w = FindTopLevelKeyword(rest, u"WHERE");
  if (w > 0) {
    tableName = GetBareName(Before(rest, w));
    where = rt::Trim(From(rest, w + 5));
  } else {
    tableName = GetBareName(rest);
  }
  auto td = StatementTable(db, tableName);
  if (DeleteStoredRows(db, td, where)) return;

  auto rs = td->OpenRecordset();
  WalkMatchingRows(db, *rs, where, [&](RecordsetCursor&, const ExprContext&) {
    // After a delete the current row is the one that followed.
    rs->Delete();
    ++db.RecordsAffected;
  });
}

}  // namespace sql
