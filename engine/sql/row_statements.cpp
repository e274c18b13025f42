#include "engine/sql/row_statements.h"

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/database_services.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"

namespace sql {

ExprContext StatementContext(objects::Database& db) { return DatabaseExprContext(db); }

std::shared_ptr<objects::TableDef> StatementTable(objects::Database& db, const std::u16string& name) {
  auto td = db.GetTableDefs()->Item(rt::Variant(name));
  if (!td) rt::Raise(rt::OnBase(3265), u"TableDefs.Item");
  return td;
}

std::shared_ptr<objects::Field> StatementField(objects::Recordset& rs, const rt::Variant& index) {
  auto fields = rs.GetFields();
  // Fields.Item drops every bracket of a name; a column whose name holds
  // one is found by its name as it is.
  if (index.isString() && index.str().find_first_of(u"[]") != std::u16string::npos) {
    const std::u16string name = rt::Trim(index.str());
    for (int32_t i = 0; i < fields->Count(); ++i)
      if (auto f = fields->Item(rt::Variant(i)); f && rt::TextEquals(f->Name, name)) return f;
  }
  auto field = fields->Item(index);
  if (!field) rt::Raise(rt::OnBase(3265), u"Fields.Item");
  return field;
}

void SetStatementValue(objects::Field& field, const rt::Variant& value) {
  if (field.Type == 10 && field.Size > 0 && value.isString() && value.str().size() > static_cast<size_t>(field.Size))
    rt::Raise(rt::OnBase(3163), u"Database.Execute",
              u"The field '" + field.Name + u"' is too small to accept the amount of data you attempted to add (" +
                  rt::IntToText(static_cast<int64_t>(value.str().size())) + u" characters; it holds " +
                  rt::IntToText(field.Size) + u"). Try inserting or pasting less data.");
  field.SetValue(value);
}

StatementWriteUnit::StatementWriteUnit(objects::Database& db) : db_(db) {
  if (auto tables = db_.TableDefs)
    for (const auto& t : tables->items())
      if (t) saved_.emplace_back(t, t->Descriptor);
  ownTransaction_ = storage::PageWriter::BeginAutoTransaction(db_.FileNumber, db_.TotalPages);
  if (!ownTransaction_) ownStatement_ = storage::PageWriter::BeginStatement(db_.FileNumber);
}

void StatementWriteUnit::Commit() {
  if (done_) return;
  if (ownTransaction_) storage::PageWriter::CommitTransaction(db_.FileNumber);
  else if (ownStatement_) storage::PageWriter::EndStatement(db_.FileNumber);
  done_ = true;
}

StatementWriteUnit::~StatementWriteUnit() {
  if (done_) return;
  try {
    if (ownTransaction_) storage::PageWriter::RollbackTransaction(db_.TotalPages, db_.FileNumber);
    else if (ownStatement_) storage::PageWriter::RollbackStatement(db_.FileNumber, db_.TotalPages);
    storage::ResetEngineCaches(db_.FileNumber);
  } catch (const rt::Error&) {
    // The statement's own error is on its way to the caller; a failed undo
    // leaves the journal for recovery at the next open.
  }
  // Row counts and autonumber counters the statement advanced in memory.
  for (auto& [table, descriptor] : saved_) table->Descriptor = descriptor;
}

}  // namespace sql
