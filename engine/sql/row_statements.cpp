/*
 * Supplies what the row statement executors share: table and field lookups that raise errors
 * naming what was missing, checks on values, and the unit that makes one statement's writes all or
 * nothing. A StatementWriteUnit first copies the row counters of each table, then opens a
 * transaction or, failing that, a statement savepoint. Commit() closes whichever one the unit
 * opened. Without it the destructor rolls the file back and then restores the counters, since
 * those live in memory and not in the pages.
 */
#include "engine/sql/row_statements.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/database_services.h"
#include "engine/sql/prepared_statements.h"
#include "engine/sql/statement_executors.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"

namespace sql {

ExprContext StatementContext(objects::Database& db) { return DatabaseExprContext(db); }

// The collection's own 3265, told what was looked for (what(), made only
// when it is missing) and where.
template <class Lookup, class What>
auto NamedLookup(Lookup lookup, std::u16string_view source, What what) {
  // Starts out empty, so a lookup that raises 3265 and one that returns null both end in the same
  // detailed error below.
  decltype(lookup()) found;
  try {
    found = lookup();
  } catch (const rt::Error& e) {
    // An error with another number is no missing item and passes through unchanged.
    if (!rt::IsError(e, 3265)) throw;
  }
  if (!found) rt::Raise(rt::OnBase(3265), source, u"Item not found in this collection: " + what());
  return found;
}

std::shared_ptr<objects::TableDef> StatementTable(objects::Database& db, const std::u16string& name) {
  return NamedLookup([&] { return db.GetTableDefs()->Item(rt::Variant(name)); }, u"TableDefs.Item", [&] {
    return u"this database has no table '" + name +
           u"'. Check the table's name (INSERT, UPDATE and DELETE change the rows of one table).";
  });
}

void RequireValueCount(const PreparedRowStatement& statement, size_t values, int64_t fields) {
  // A negative field count is taken as 0. With Columns (Id, Name) and three values, wanted is 2
  // and the statement is refused.
  const size_t wanted = statement.Named ? statement.Columns.size() : static_cast<size_t>(std::max<int64_t>(fields, 0));
  if (values == wanted) return;
  rt::Raise(rt::OnBase(3346), kExecuteSource,
            u"Number of query values and destination fields are not the same: INSERT INTO " + statement.Table +
                u" gives " + rt::IntToText(static_cast<int64_t>(values)) + u" values for " +
                rt::IntToText(static_cast<int64_t>(wanted)) +
                (statement.Named ? u" named columns. Give one value per named column."
                                 : u" columns of the table. Give one value per column, or name the columns the values "
                                   u"fill."));
}

std::shared_ptr<objects::Field> StatementField(objects::Recordset& rs, const rt::Variant& index) {
  auto fields = rs.GetFields();
  // Fields.Item drops every bracket of a name; a column whose name holds
  // one is found by its name as it is.
  if (index.isString() && index.str().find_first_of(u"[]") != std::u16string::npos) {
    // When no name matches here, the ordinary lookup below still gets its turn and raises the
    // error if it fails too.
    const std::u16string name = rt::Trim(index.str());
    for (int32_t i = 0; i < fields->Count(); ++i)
      if (auto f = fields->Item(rt::Variant(i)); f && rt::TextEquals(f->Name, name)) return f;
  }
  return NamedLookup([&] { return fields->Item(index); }, u"Fields.Item", [&] {
    const std::u16string column = index.isString() ? index.str() : rt::ToText(index);
    return u"table '" + rs.Descriptor().Name + u"' has no column '" + column + u"'. Check the column's name.";
  });
}

void SetStatementValue(objects::Field& field, const rt::Variant& value) {
  // Must come before SetValue, so that a text that is too long raises while the field still has
  // its old value.
  objects::RefuseTextLongerThanField(field.Name, field.Type, field.Size, value, u"Database.Execute");
  field.SetValue(value);
}

namespace {

// The storage of the definitions the last outermost unit kept.
struct KeptDefinitionStore {
  StatementWriteUnit::Definitions list;
  bool taken = false;
};

KeptDefinitionStore& KeptStore() {
  // One store per thread, so the taken flag needs no lock.
  thread_local KeptDefinitionStore store;
  return store;
}

}  // namespace

StatementWriteUnit::KeptDefinitions::KeptDefinitions(objects::Database& db) {
  KeptDefinitionStore& store = KeptStore();
  // A unit opened while another on this thread holds the store finds it taken and stays with own_,
  // leaving the outer unit's saved counters alone.
  if (!store.taken) {
    store.taken = pooled_ = true;
    list_ = &store.list;
  }
  try {
    if (auto tables = db.TableDefs)
      for (const auto& t : tables->items()) {
        if (!t) continue;
        // The pooled list never shrinks, so used_ and not size() tells how many entries count.
        // After a run over 5 tables, a run over 3 refills entries 0 to 2 and leaves two idle.
        if (used_ == list_->size()) list_->emplace_back();
        Counters& kept = (*list_)[used_++];
        kept.table = t;
        kept.rowCount = t->Descriptor.RowCount;
        kept.nextAutoNumber = t->Descriptor.NextAutoNumber;
        kept.firstDataPage = t->Descriptor.FirstDataPage;
      }
  } catch (...) {
    // The destructor does not run when a constructor throws. Without this call the store would
    // stay taken and later units on the thread could not reuse it.
    Release();
    throw;
  }
}

StatementWriteUnit::KeptDefinitions::~KeptDefinitions() { Release(); }

void StatementWriteUnit::KeptDefinitions::Release() {
  // The kept storage holds no table once the unit ends.
  for (size_t i = 0; i < used_; ++i) (*list_)[i].table.reset();
  used_ = 0;
  // Only the holder that took the store may free it; a nested unit must leave the flag set for the
  // outer one.
  if (pooled_) KeptStore().taken = false;
  pooled_ = false;
}

void StatementWriteUnit::KeptDefinitions::PutBack() const {
  for (size_t i = 0; i < used_; ++i) {
    const Counters& kept = (*list_)[i];
    // The entry's shared pointer keeps the definition alive, so this write is valid even if the
    // collection has let the table go meanwhile.
    storage::TableDescriptor& d = kept.table->Descriptor;
    d.RowCount = kept.rowCount;
    d.NextAutoNumber = kept.nextAutoNumber;
    d.FirstDataPage = kept.firstDataPage;
  }
}

// saved_ is initialised before the body runs, so the counters are copied before the unit can
// write, and a failure while copying leaves no transaction open.
StatementWriteUnit::StatementWriteUnit(objects::Database& db) : db_(db), saved_(db) {
  ownTransaction_ = storage::PageWriter::BeginAutoTransaction(db_.FileState(), db_.TotalPages);
  if (!ownTransaction_) ownStatement_ = storage::PageWriter::BeginStatement(db_.FileState());
}

void StatementWriteUnit::Commit() {
  if (done_) return;
  if (ownTransaction_) storage::PageWriter::CommitTransaction(db_.FileState(), db_.Stop.get());
  else if (ownStatement_) storage::PageWriter::EndStatement(db_.FileState());
  // Set only after the commit or statement end returns. If that throws, done_ stays false and the
  // destructor undoes the unit.
  done_ = true;
}

StatementWriteUnit::~StatementWriteUnit() {
  if (done_) return;
  try {
    if (ownTransaction_) storage::PageWriter::RollbackTransaction(db_.TotalPages, db_.FileState());
    else if (ownStatement_) storage::PageWriter::RollbackStatement(db_.FileState(), db_.TotalPages);
    storage::ResetEngineCaches(db_.FileState());
  } catch (const rt::Error&) {
    // The statement's own error is on its way to the caller; a failed undo
    // leaves the journal for recovery at the next open.
  }
  // Row counts, autonumber counters and first data pages the statement
  // moved in memory.
  saved_.PutBack();
}

}  // namespace sql
