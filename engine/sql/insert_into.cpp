// INSERT INTO table [(columns)] VALUES (values) [, (values) ...]: one row per list,
// filled by name or by position. A row of literal values for a table the
// insert writer takes (insert_writer.h) is written by it, without a
// recordset; any other goes through the table's recordset, whose Update
// checks and stores it. The recordset is opened for adding only, so that a
// statement does not read the table's rows: Update's checks consult the
// stored table themselves. A prepared statement keeps its writer, and its
// recordset, from one run to the next (the recordset filled afresh from the
// table each time).
#include <utility>
#include <vector>

#include "automation/error.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/insert_writer.h"
#include "engine/sql/prepared_statements.h"
#include "engine/sql/row_statements.h"
#include "engine/sql/statement_executors.h"

namespace sql {
namespace {

// The field named column i of the statement fills: the field at the place
// that column had at the last run while it still bears exactly that name,
// else the field by name (3265 when there is none).
std::shared_ptr<objects::Field> NamedField(objects::Recordset& rs, PreparedRowStatement& statement, size_t i) {
  const auto& items = rs.GetFields()->items();
  std::vector<int32_t>& places = statement.ColumnPlaces;
  if (i < places.size()) {
    if (auto f = items.At(places[i]); f && f->Name == statement.Columns[i]) return f;
  }
  auto field = StatementField(rs, rt::Variant(statement.Columns[i]));
  if (places.size() < statement.Columns.size()) places.resize(statement.Columns.size(), -1);
  for (int32_t k = 0; k < items.Count(); ++k) {
    if (items.At(k) == field) {
      places[i] = k;
      break;
    }
  }
  return field;
}

// A TRUE or FALSE that no form reference of the statement's context names
// reads as the word's value, as its expression would.
bool IsBooleanLiteral(const PreparedValue& v, const ExprContext& ctx) {
  if (!v.BooleanWord) return false;
  bool found = false;
  ctx.refs().ResolveFormReference(v.Text, found);
  return !found;
}

// The statement's writer, out of the statement while a row is written: a
// default value or a validation rule may run code that runs the statement
// again, and that run then makes a writer of its own.
class TakenWriter {
 public:
  explicit TakenWriter(PreparedRowStatement& statement)
      : statement_(statement), writer_(std::exchange(statement.Writer, nullptr)) {
    if (!writer_) writer_ = std::make_shared<InsertWriter>();
  }
  ~TakenWriter() {
    if (!statement_.Writer) statement_.Writer = std::move(writer_);
  }
  TakenWriter(const TakenWriter&) = delete;
  TakenWriter& operator=(const TakenWriter&) = delete;
  InsertWriter& operator*() const { return *writer_; }

 private:
  PreparedRowStatement& statement_;
  std::shared_ptr<InsertWriter> writer_;
};

// Writes the row through the statement's insert writer; false (nothing
// done) when the row is for the recordset path: a value that is no literal
// (it may run code), a table the writer does not take, a column it cannot
// find.
bool WriteWithoutRecordset(objects::Database& db, PreparedRowStatement& statement,
                           const std::shared_ptr<objects::TableDef>& table, std::span<const PreparedValue> values) {
  const ExprContext ctx = StatementContext(db);
  for (const PreparedValue& v : values)
    if (!v.IsLiteral && !IsBooleanLiteral(v, ctx)) return false;
  const TakenWriter taken(statement);
  InsertWriter& writer = *taken;
  if (!writer.Fits(db, table)) return false;
  if (!writer.Serves(table)) writer.Prepare(table, statement.Named ? &statement.Columns : nullptr, values.size());
  if (!writer.Ready()) return false;
  RequireValueCount(statement, values.size(), static_cast<int64_t>(table->Descriptor.Columns.size()));
  writer.StartRow(db, *table);
  const std::vector<InsertWriter::Column>& columns = writer.Columns();
  for (size_t i = 0; i < values.size(); ++i) {
    rt::Variant value = values[i].IsLiteral ? values[i].Evaluate(nullptr, ctx) : values[i].Literal;
    if (i >= columns.size() || columns[i].ordinal < 0) continue;
    const InsertWriter::Column& c = columns[i];
    value = values[i].ForColumn(c.type, std::move(value));
    objects::RefuseTextLongerThanField(c.name, c.type, c.size, value, u"Database.Execute");
    writer.Put(i, std::move(value));
  }
  writer.Write(db, table);
  db.RecordsAffected = 1;
  return true;
}

}  // namespace

void ExecuteInsertInto(objects::Database& db, PreparedRowStatement& statement) {
  if (statement.MoreRows.empty()) return ExecuteInsertInto(db, statement, statement.Values);
  // Every row's values are counted before the first is added.
  {
    auto fields = StatementTable(db, statement.Table)->GetFields();
    const int64_t count = fields ? fields->Count() : 0;
    RequireValueCount(statement, statement.Values.size(), count);
    for (const std::vector<PreparedValue>& row : statement.MoreRows) RequireValueCount(statement, row.size(), count);
  }
  // Several rows are one statement: all of them are added, or none.
  StatementWriteUnit unit(db);
  ExecuteInsertInto(db, statement, statement.Values);
  for (const std::vector<PreparedValue>& row : statement.MoreRows) {
    db.CheckStop();
    ExecuteInsertInto(db, statement, row);
  }
  unit.Commit();
  db.RecordsAffected = static_cast<int32_t>(statement.MoreRows.size() + 1);
}

void ExecuteInsertInto(objects::Database& db, PreparedRowStatement& statement, std::span<const PreparedValue> values) {
  auto td = StatementTable(db, statement.Table);
  if (WriteWithoutRecordset(db, statement, td, values)) return;
  // Out of the statement while in use: a run nested in this one (a value
  // that runs statements) makes a recordset of its own.
  auto rs = td->OpenAppendRecordset(std::exchange(statement.AppendRows, nullptr));
  const int64_t fieldCount = rs->GetFields()->items().Count();
  RequireValueCount(statement, values.size(), fieldCount);
  rs->AddNew();
  const ExprContext ctx = StatementContext(db);
  statement.CompileFor(ctx);
  for (size_t i = 0; i < values.size(); ++i) {
    const rt::Variant value = values[i].Evaluate(nullptr, ctx);
    std::shared_ptr<objects::Field> field;
    if (statement.Named) {
      if (i < statement.Columns.size()) field = NamedField(*rs, statement, i);
    } else if (static_cast<int64_t>(i) < fieldCount) {
      field = StatementField(*rs, rt::Variant(static_cast<int32_t>(i)));
    }
    if (field) SetStatementValue(*field, values[i].ForColumn(field->Type, value));
  }
  rs->Update();
  db.RecordsAffected = 1;
  if (rs->IsAppendOnly()) statement.AppendRows = std::move(rs);
}

void ExecuteInsertInto(objects::Database& db, const std::u16string& statement) {
  PreparedRowStatement prepared = PrepareInsert(statement);
  ExecuteInsertInto(db, prepared);
}

}  // namespace sql
