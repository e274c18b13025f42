/*
 * Adds rows to one table by building each in a buffer, checking it and handing it to the record
 * writer. Fits decides whether the table can be served, Prepare maps the caller's values to
 * columns, and Serves tells whether that mapping still holds. For each row StartRow then resets
 * row_, Put moves values into it, and Write numbers, checks and stores it. These steps share row_,
 * the column lists and the cached decision, so Fits has to run before StartRow and Write. Write
 * works inside a RowWriteScope, which undoes pages and counters together when an exception leaves
 * it.
 */
#include "engine/sql/insert_writer.h"

#include <algorithm>
#include <utility>

#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/catalog/record_writer.h"
#include "engine/index/row_scan.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/record_validation.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/row_statements.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/bytes.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/tdef_format.h"

namespace sql {
namespace {

// One row's write: a transaction of its own when the file has none, else a
// statement savepoint inside the caller's, as Recordset.Update writes. A
// write undone puts back the pages, the file's page count and the table's
// counters.
class RowWriteScope {
 public:
  // The three counters are copied before any transaction or savepoint begins, so they hold the
  // values from before NumberRow and the insert touch the descriptor.
  RowWriteScope(objects::Database& db, storage::TableDescriptor& d)
      : db_(db), d_(d), rowCount_(d.RowCount), nextAutoNumber_(d.NextAutoNumber), firstDataPage_(d.FirstDataPage) {
    int32_t pages = db_.TotalPages;
    began_ = storage::PageWriter::BeginAutoTransaction(db_.FileState(), pages);
    db_.TotalPages = pages;
    if (!began_) statement_ = storage::PageWriter::BeginStatement(db_.FileState());
  }
  // Runs the undo unless Commit finished. Errors are swallowed because an exception leaving a
  // destructor ends the program; the counters are restored outside that block, so they go back
  // even when the page undo fails.
  ~RowWriteScope() {
    if (done_) return;
    rt::IgnoreErrors(u"the row's own error is on its way; a failed undo leaves the journal for recovery at the next "
                     u"open",
                     [&] {
                       int32_t pages = db_.TotalPages;
                       if (began_) storage::PageWriter::RollbackTransaction(pages, db_.FileState());
                       else if (statement_) storage::PageWriter::RollbackStatement(db_.FileState(), pages);
                       db_.TotalPages = pages;
                     });
    d_.RowCount = rowCount_;
    d_.NextAutoNumber = nextAutoNumber_;
    d_.FirstDataPage = firstDataPage_;
  }
  RowWriteScope(const RowWriteScope&) = delete;
  RowWriteScope& operator=(const RowWriteScope&) = delete;

  // A commit that fails or is stopped before its point of no return leaves
  // the scope to undo the write.
  void Commit() {
    if (began_) storage::PageWriter::CommitTransaction(db_.FileState(), db_.Stop.get());
    else if (statement_) storage::PageWriter::EndStatement(db_.FileState());
    // Reached only when the call above returned; an exception from it leaves done_ false and the
    // destructor undoes the row.
    done_ = true;
  }

 private:
  objects::Database& db_;
  storage::TableDescriptor& d_;
  int32_t rowCount_, nextAutoNumber_, firstDataPage_;
  // At most one of began_ and statement_ is true. With both false, Commit and the undo make no
  // page writer call and only the counters are restored.
  bool began_ = false, statement_ = false, done_ = false;
};

}  // namespace

bool InsertWriter::Fits(objects::Database& db, const std::shared_ptr<objects::TableDef>& table) {
  if (!db.IsOpen || !table) return false;
  // What other processes committed (their definitions with it) is taken in
  // first, so that the decision and the row's write see it.
  {
    const objects::CommittedRead settle(db);
  }
  if (!table->Fields) return false;
  const void* engine = &db.FileState();
  const uint64_t definitions = db.DefinitionChanges();
  // The decision is made again when the table, the engine or the change count differs: made at
  // count 7 it serves until the count reads 8. A destroyed table locks to null, so a new table at
  // the same address is not taken for it.
  if (!decision_ || decision_->table.lock() != table || decision_->engine != engine ||
      decision_->definitions != definitions)
    decision_ = Decision{table, engine, definitions, DefinitionFits(db, table), objects::HasParentRelations(db, table->Descriptor.Name)};
  if (!decision_->fits) return false;
  defaults_ = false;
  // Looked at on each call, outside the cached decision, because setting a default need not move
  // the change count. StartRow relies on this flag.
  for (const auto& f : table->Fields->items()) defaults_ = defaults_ || (f && !f->DefaultValue.empty());
  return true;
}

bool InsertWriter::DefinitionFits(objects::Database& db, const std::shared_ptr<objects::TableDef>& table) {
  if (table->IsLinked() || table->Owner.lock().get() != &db) return false;
  const storage::TableDescriptor& d = table->Descriptor;
  // The definition page must lie from 1 to TotalPages - 1: with 10 pages, 9 passes and 10 does
  // not. A negative column count is refused before the cast, which would turn it into a huge
  // unsigned number.
  if (d.TdefPage <= 0 || d.TdefPage >= db.TotalPages || d.ColumnCount < 0 ||
      static_cast<size_t>(d.ColumnCount) != d.Columns.size() || catalog::StartsWithFolded(d.Name, u"MSys"))
    return false;
  for (const storage::ColumnDescriptor& c : d.Columns)
    if (c.IsAutoNumber && c.Type != 4) return false;
  return true;
}

bool InsertWriter::Serves(const std::shared_ptr<objects::TableDef>& table) const {
  if (!ready_ || table_.lock() != table) return false;
  const storage::TableDescriptor& d = table->Descriptor;
  // Equal counts keep the subscripts below in range, as Prepare accepts no ordinal at or past
  // columnCount_.
  if (d.TdefPage != tdefPage_ || d.Columns.size() != columnCount_) return false;
  // Names are compared place by place, so a table remade with the same columns in another order
  // fails here and has to be prepared again.
  for (size_t i = 0; i < columnCount_; ++i)
    if (d.Columns[i].Name != columnNames_[i]) return false;
  for (const Column& c : columns_)
    if (c.ordinal >= 0 && (d.Columns[static_cast<size_t>(c.ordinal)].Type != c.type ||
                           objects::ColumnFieldSize(d.Columns[static_cast<size_t>(c.ordinal)]) != c.size))
      return false;
  return true;
}

void InsertWriter::Prepare(const std::shared_ptr<objects::TableDef>& table, const std::vector<std::u16string>* names,
                           size_t values) {
  ready_ = false;
  // A value keeps -1 until a column is found for it: three values by place for a table of two
  // fields leave the third at -1, and Put drops it.
  std::vector<int32_t> ordinals(names ? names->size() : values, -1);
  // The columns are found as the statement's own recordset finds them.
  std::shared_ptr<objects::Recordset> rs = table->OpenAppendRecordset(nullptr);
  const int64_t fieldCount = rs->GetFields()->items().Count();
  for (size_t i = 0; i < ordinals.size(); ++i) {
    std::shared_ptr<objects::Field> field;
    if (names) {
      try {
        field = StatementField(*rs, rt::Variant((*names)[i]));
      } catch (const rt::Error& e) {
        // 3265 means the name was not found; ready_ is still false from the top, so returning here
        // leaves the writer unready. Other errors go on to the caller.
        if (!rt::IsError(e, 3265)) throw;
        return;  // the recordset path raises the error
      }
    } else if (static_cast<int64_t>(i) < fieldCount) {
      field = StatementField(*rs, rt::Variant(static_cast<int32_t>(i)));
    }
    if (field) ordinals[i] = field->ColumnIndex;
  }
  Prepare(table, ordinals);
}

void InsertWriter::Prepare(const std::shared_ptr<objects::TableDef>& table, const std::vector<int32_t>& ordinals) {
  ready_ = false;
  const storage::TableDescriptor& d = table->Descriptor;
  table_ = table;
  tdefPage_ = d.TdefPage;
  columnCount_ = d.Columns.size();
  columnNames_.clear();
  booleans_.clear();
  numbered_.clear();
  for (size_t i = 0; i < columnCount_; ++i) {
    columnNames_.push_back(d.Columns[i].Name);
    // An AutoNumber column is kept out of booleans_, so no column is in both lists.
    if (d.Columns[i].IsAutoNumber) numbered_.push_back(i);
    else if (d.Columns[i].Type == 1) booleans_.push_back(i);
  }
  // The remembered numbers may belong to another table or column order.
  largest_.Forget();
  given_.assign(columnCount_, false);
  columns_.assign(ordinals.size(), Column{});
  for (size_t i = 0; i < ordinals.size(); ++i) {
    if (ordinals[i] < 0) continue;
    // Leaves ready_ false, so Serves refuses the half-filled lists.
    if (ordinals[i] >= static_cast<int32_t>(columnCount_)) return;
    const storage::ColumnDescriptor& c = d.Columns[static_cast<size_t>(ordinals[i])];
    given_[static_cast<size_t>(ordinals[i])] = true;
    // A precision of 18 with scale 0 gives 0, while precision and scale both 0 give -1, so "no
    // decimals" and "not defined" stay apart.
    columns_[i] = Column{ordinals[i], c.Type, objects::ColumnFieldSize(c), c.Name,
                         c.Precision > 0 || c.Scale > 0 ? static_cast<int32_t>(c.Scale) : -1};
  }
  ready_ = true;
}

// Returns the member itself, not a copy: Put and Write work on the same row, and the next StartRow
// overwrites it.
std::vector<rt::Variant>& InsertWriter::StartRow(objects::Database& db, const objects::TableDef& table) {
  row_.assign(columnCount_, rt::Variant::Null());
  for (size_t i : booleans_) row_[i] = rt::Variant(false);
  if (defaults_) {
    // Read from one committed state of the file, as AddNew reads them.
    const objects::CommittedRead read(db);
    // given_ has to name the columns that values will fill, since the row cannot show it yet:
    // before the first Put those columns are Null or False like the rest.
    objects::FillDefaultValues(db, table, table.Descriptor, row_, &given_);
  }
  return row_;
}

void InsertWriter::Put(size_t i, rt::Variant value) {
  // When two values map to one column, the later Put replaces the earlier.
  if (i < columns_.size() && columns_[i].ordinal >= 0) row_[static_cast<size_t>(columns_[i].ordinal)] = std::move(value);
}

// Called inside Write's scope, because it raises the descriptor's counter and a refused row must
// put it back. It runs before the checks so that a drawn number is checked as part of the row.
void InsertWriter::NumberRow(objects::Database& db, storage::TableDescriptor& d) {
  storage::FileEngine& file = db.FileState();
  // The committed counter (this transaction's own) when it is higher: no
  // number is handed out twice.
  rt::IgnoreErrors(u"a definition page that cannot be read leaves the counter the definition holds", [&] {
    const storage::PageRef page = storage::CatalogReader::ReadPage(file, db.TotalPages, d.TdefPage);
    // The size test keeps the four counter bytes inside the page, and the type test keeps another
    // kind of page from being read as a definition.
    if (page->size() >= storage::tdef::kNextAutoNumber + 4 &&
        (*page)[storage::page::kTypeOffset] == storage::page::kTypeTableDef)
      d.NextAutoNumber =
          std::max(d.NextAutoNumber, static_cast<int32_t>(storage::Le32(page->data() + storage::tdef::kNextAutoNumber)));
  });
  std::optional<idx::TableRows> stored;
  const std::function<const idx::TableRows&()> rows = [&]() -> const idx::TableRows& {
    // The table is scanned only if the largest number is asked for and not already known, and at
    // most once per call however many columns need it.
    if (!stored) {
      std::vector<storage::RowLocator> locators;
      stored = idx::ScanTableRows(file, db.TotalPages, d, locators);
    }
    return *stored;
  };
  for (size_t i : numbered_) {
    const int64_t largest = largest_.Of(file, i, rows);
    // With the counter at 4 and 10 stored, the next number is 11. The sum is made in 64 bits and
    // capped, so a stored INT32_MAX does not wrap to a negative number.
    if (d.NextAutoNumber <= largest)
      d.NextAutoNumber = static_cast<int32_t>(std::min<int64_t>(largest + 1, INT32_MAX));
    if (d.NextAutoNumber <= 0) d.NextAutoNumber = 1;
    // A given column is left alone even if its value is Null; Write fills such a Null after the
    // checks.
    if (!given_[i]) row_[i] = rt::Variant(d.NextAutoNumber);
  }
}

void InsertWriter::Write(objects::Database& db, const std::shared_ptr<objects::TableDef>& table) {
  // What other processes committed was taken in by Fits, just before.
  storage::TableDescriptor& d = table->Descriptor;
  // Opened before numbering and checking, so an exception from either also restores the counters.
  RowWriteScope scope(db, d);
  if (!numbered_.empty()) NumberRow(db, d);
  checkedOnInsert_.clear();
  {
    // The checks read the stored rows inside the write transaction: under
    // its writer lock no other process commits between them and the write.
    const objects::CommittedRead read(db);
    const auto& fields = table->Fields->items();
    const size_t columns = std::min(d.Columns.size(), row_.size());
    // This pass covers all columns before any validation rule runs, so a bad value in the last
    // column is reported ahead of a broken rule in the first.
    for (size_t i = 0; i < columns; ++i) {
      const objects::Field* named = nullptr;
      const objects::ColumnValueRules rules =
          objects::ValueRulesOf(table.get(), d, i, nullptr, fields.At(static_cast<int64_t>(i)).get(), named);
      objects::CheckColumnValue(d.Name, d.Columns[i], rules, row_[i]);
    }
    // A rule's expression may change the fields: each column's is found as
    // its turn comes.
    bool rules = false;
    for (const auto& f : fields) rules = rules || (f && !f->ValidationRule.empty());
    if (rules)
      for (size_t i = 0; i < columns; ++i)
        objects::CheckValidationRule(&db, d, row_, i, objects::TableRuleField(*table, i));
    static const std::vector<bool> kEveryColumn;
    // Keys come before parents, which decides the error when both fail: a duplicate key with an
    // unknown parent gives 3022, not 3201.
    objects::CheckRowKeys(&db, table, {d, row_, true, kEveryColumn, checkedOnInsert_, nullptr, nullptr});
    if (decision_ && decision_->parents) objects::CheckParentRows(db, d, row_, true, kEveryColumn);
  }
  // An AutoNumber the values left Null takes the next number.
  for (size_t i : numbered_)
    if (objects::IsMissingValue(row_[i])) {
      if (d.NextAutoNumber <= 0) d.NextAutoNumber = 1;
      row_[i] = rt::Variant(d.NextAutoNumber);
    }
  int32_t pages = db.TotalPages, page = 0;
  int16_t slot = 0;
  bool ok = false;
  if (checkedOnInsert_.empty()) {
    ok = rows::InsertRecord(db.FileState(), pages, d, row_, page, slot, false);
  } else {
    // A key the index upkeep finds stored is the duplicate the key check
    // would have refused.
    try {
      ok = rows::InsertRecord(db.FileState(), pages, d, row_, page, slot, checkedOnInsert_);
    } catch (const rt::Error& e) {
      if (rt::IsError(e, 3022)) objects::RaiseDuplicateKey();
      throw;
    }
  }
  // Stored before the failure test, so that an undo starts from the page count the insert left.
  db.TotalPages = pages;
  if (!ok) rt::Raise(3197, u"Recordset.Update", u"Failed to write inserted record to disk page.");
  scope.Commit();
  // Comes after the commit, so a number whose write was undone is never remembered as stored.
  if (!numbered_.empty()) largest_.Wrote(db.FileState(), row_);
}

}  // namespace sql
