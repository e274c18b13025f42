// Recordset: the rows of a table, a saved query or a SELECT result held in
// memory, with a current position.
//
// Rows are read when the recordset is filled (InitFromRows, or
// InitFromResult for a read-only result held in a ResultRows store), except
// for a table opened whole (InitLazyTable), whose rows are read from its data
// pages when they are asked for (recordset_lazy.h). A recordset over a stored
// table also keeps each row's locator (storage::RowLocator, its page and
// slot) so that later writes can reach the stored row.
//
// Invariants:
//  R1  Position is -1 before the first row and when there are no rows, and
//      RecordCount after the last row; there is a current row exactly when
//      BOF and EOF are both false and 0 <= position < RecordCount.
//  R2  A clone shares the row and locator lists (or the result store, or
//      the lazily read pages) with its source; position, BOF/EOF, the edit
//      state and the Fields collection are its own.
//  R3  Guarded members raise 3420 on the object-error base until InitFromRows
//      has run (and after the recordset is closed).
//  R4  Update and Delete change the file in one transaction (a statement
//      savepoint inside the caller's), cascades to related rows included;
//      on failure the file, the memory rows, the locators and the counters
//      are as before the call and an edit in progress stays in progress.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/dispatch.h"
#include "automation/variant.h"
#include "engine/objects/record_validation.h"
#include "engine/objects/result_rows.h"
#include "engine/storage/bytes.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/table_def.h"

namespace storage {
struct FileEngine;
}
namespace rows::RecordWriter {
struct GatheredIndexRemovals;
}

namespace objects {

class Database;
class TableDef;
class Fields;
class Field;
struct LazyTableRows;

using RowData = std::vector<rt::Variant>;
using RowList = std::vector<RowData>;
using LocatorList = std::vector<storage::RowLocator>;

class Recordset : public rt::Object {
public:
  std::u16string TypeName() const override { return u"Recordset"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind,
                     rt::Args args) override;

  // ---- Filling ----
  // Keeps the row and locator lists themselves (shared, not copied); a null
  // locator list becomes a new empty one. Either owner may be null.
  void InitFromRows(const std::shared_ptr<Database> &db,
                    const storage::TableDescriptor &descriptor,
                    std::shared_ptr<RowList> rows,
                    std::shared_ptr<LocatorList> locators,
                    const std::shared_ptr<TableDef> &table);
  // The same for rows of no table, taking the descriptor over.
  void InitFromRows(const std::shared_ptr<Database> &db,
                    storage::TableDescriptor &&descriptor,
                    std::shared_ptr<RowList> rows,
                    std::shared_ptr<LocatorList> locators);
  // Opens every row of a stored table without reading them: the count is
  // the one the table's definition page holds, and rows are read from the
  // data pages when asked for. False (nothing changed) when the table has no
  // usable page list or holds no row count; the caller then reads the rows.
  bool InitLazyTable(const std::shared_ptr<Database> &db,
                     const storage::TableDescriptor &descriptor,
                     const std::shared_ptr<TableDef> &table);
  // True while the rows are read from the pages on demand.
  bool IsLazy() const;
  // Reads every row into memory now, keeping the position, as work that
  // needs all rows does first (Seek, Requery's source aside); nothing for a
  // recordset that holds its rows already.
  void LoadAllRows() const;
  // Makes a recordset that OpenAppendRecordset gave for table ready to add
  // rows again, as a new one for the table as it is now would be: the
  // table's descriptor, no rows, no edit. Its Fields are kept while the
  // table's columns are those they were made for.
  void ReopenForAppend(const std::shared_ptr<Database> &db,
                       const std::shared_ptr<TableDef> &table);
  // Fills the recordset anew with the given rows of the table (as
  // InitFromRows does), keeping its Fields while they still match the
  // table's columns: a statement writes its rows through one recordset run
  // after run.
  void RefillRows(const std::shared_ptr<Database> &db,
                  std::shared_ptr<RowList> rows,
                  std::shared_ptr<LocatorList> locators,
                  const std::shared_ptr<TableDef> &table);
  // Notes that the rows it holds were decoded from their stored bytes
  // (rows::RowDecoder::CrackJet4Row) while the file's change mark stood at
  // mark (storage::FileEngine::changes, taken before the read): while the
  // mark stands (no page written, no cached page dropped since), Edit starts
  // from the row it holds instead of reading the stored row again. Filling
  // the recordset again forgets it.
  void NoteRowsReadAt(uint64_t mark);
  // Marks a statement's own recordset, whose written rows no one asks for
  // (LastModified stays empty): Update does not copy them back. Filling the
  // recordset again clears the mark.
  void MarkWrittenRowsUnread() { writtenRowsUnread_ = true; }
  // Fills a read-only result from rows held in one store: a derived result
  // (MarkDerivedResult), without locators. The store is shared, not copied.
  void InitFromResult(const std::shared_ptr<Database> &db,
                      const storage::TableDescriptor &descriptor,
                      std::shared_ptr<const ResultRows> rows);
  void InitFromResult(const std::shared_ptr<Database> &db,
                      storage::TableDescriptor &&descriptor,
                      std::shared_ptr<const ResultRows> rows);
  // Marks a result that does not map one to one onto the stored rows of one
  // table (projected, grouped, joined or computed): it reports Updatable
  // False and refuses AddNew, Edit and Delete.
  void MarkDerivedResult() { derived_ = true; }
  // The empty locator list that derived results share: they add, move and
  // delete no rows, so none of them changes it, and a result needs no list
  // of its own. A recordset that takes rows in again (ReopenForAppend) makes
  // its own list first.
  static std::shared_ptr<LocatorList> NoLocators();
  bool IsDerivedResult() const { return derived_; }
  // Marks a recordset over a stored table that was filled without its rows,
  // to add rows only: it holds just the rows added through it, and AddNew
  // takes the largest autonumber in use from the stored rows instead of the
  // memory rows. The key and related-row checks of Update read the stored
  // table in any case. InitFromRows clears the mark.
  void MarkAppendOnly() { appendOnly_ = true; }
  bool IsAppendOnly() const { return appendOnly_; }
  // Renames the table the columns and fields belong to.
  void SetSourceTable(const std::u16string &tableName);
  // A new recordset over the same lists, on its first row; it shares the
  // derived-result mark of its source.
  std::shared_ptr<Recordset> Clone();
  // The SELECT text that Requery runs again (empty: the table, or nothing).
  void SetSourceSql(std::u16string sql) { sourceSql_ = std::move(sql); }
  const std::u16string &SourceSql() const { return sourceSql_; }
  // Reads the rows again from the source (the SELECT text, else the
  // table) into this same object, standing on the first row.
  void Requery();
  bool IsOpen() const { return open_; }

  // ---- State ----
  // Raises 3420 naming member once the recordset is closed. A member named
  // by a literal is measured only when the error is raised.
  void EnsureRecordsetValid(std::u16string_view member) const {
    if (!open_) RaiseRecordsetClosed(member);
  }
  template <size_t N> void EnsureRecordsetValid(const char16_t (&member)[N]) const {
    if (!open_) RaiseRecordsetClosed(std::u16string_view(member, N - 1));
  }
  [[noreturn]] static void RaiseRecordsetClosed(std::u16string_view member);
  bool Updatable() const;
  int32_t EditMode() const { return editMode_; }
  bool IsBOF() const; // member "BOF"
  bool IsEOF() const; // member "EOF" (the name is a C macro)
  int32_t RecordCount() const;
  int32_t AbsolutePosition() const;
  std::shared_ptr<objects::Fields> GetFields() const;
  // The columns and settings of the rows, as they stand until the next fill.
  const storage::TableDescriptor &Descriptor() const { return descriptor_; }
  const storage::TableDescriptor &GetDescriptor() const { return descriptor_; }
  std::shared_ptr<Database> GetDatabase() const { return db_.get(); }
  std::shared_ptr<objects::TableDef> GetTableDef() const {
    return table_.get();
  }
  // The place of the current row, page 0 when it has no stored place (no
  // current row, or a row of no stored table).
  storage::RowLocator CurrentRowPlace() const;
  // The same as text, "page|slot" ("0|0" when there is none).
  std::u16string CurrentRowLocator() const { return storage::FormatRowLocator(CurrentRowPlace()); }
  bool HasCurrentRow() const;

  // ---- Moves (each abandons an edit in progress) ----
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  // Moves `rows` rows from the current position (from before the first row
  // at BOF, from after the last at EOF) in one step; past either end it
  // stops at BOF or EOF as the single moves do.
  void Move(int32_t rows);

  // ---- Editing (recordset_edit.cpp) ----
  void Edit();
  void AddNew();
  void Update();
  void CancelUpdate();
  void Delete();
  // While set, each Delete leaves its row's index entries and the table's
  // stored row count in gathered (rows::RecordWriter::DeleteRecord), which
  // the caller settles with RemoveGatheredIndexEntries before anything reads
  // the table's indexes; null (the default) keeps every index current after
  // each Delete.
  void GatherIndexRemovals(rows::RecordWriter::GatheredIndexRemovals* gathered) { gathered_ = gathered; }
  void Close();
  void SetBulkAppendMode(bool on);
  bool BulkAppendMode() const { return bulkAppend_; }
  // The row the last successful Update stored: its data page and slot, and
  // its bytes as the file held them, copied before the write committed
  // (autonumbers included). The key of a row just written is taken from
  // here, never from a position among rows read again, which rows of other
  // processes can take. Empty before the first Update and after one in the
  // bulk-append mode; a row without a stored place has page 0 and keeps the
  // values written instead of bytes.
  struct WrittenRow {
    int32_t page = 0;
    int16_t slot = 0;
    storage::Bytes stored;
    RowData values;  // only without stored bytes
  };
  const std::optional<WrittenRow> &LastModified() const { return lastModified_; }
  // The values of that row in column order (empty without one): decoded
  // from its bytes, so its key columns are exactly those stored; long values
  // are read when this is called.
  RowData LastModifiedValues() const;
  // Checks the edit buffer against the table's rules (required, zero-length,
  // validation rules, keys, related parent rows); raises the first violation
  // with the source "Recordset.Update" (record_validation.cpp).
  void ValidateRecordForUpdate();

  // ---- Seek (recordset_seek.cpp) ----
  const std::u16string &Index() const { return index_; }
  void SetIndex(const std::u16string &name);
  bool NoMatch() const { return noMatch_; }
  void Seek(const std::u16string &comparison, const rt::Variant &key1,
            const rt::Variant &key2 = rt::Missing());

  // ---- Values ----
  rt::Variant GetFieldValue(int32_t ordinal) const;
  void SetFieldValue(int32_t ordinal, const rt::Variant &value);
  // Null without a database; otherwise the SQL layer's source-expression
  // evaluator given the text and this recordset (3251 without one).
  rt::Variant EvaluateExpression(const std::u16string &text);

  // Replaces the item at the 1-based position, the others keeping their
  // order; a position outside 1..size is ignored.
  static void ReplaceCollectionItem(RowList *rows, int64_t position,
                                    RowData value);

private:
  // Edit and Delete begin alike: the recordset is valid, its file writable,
  // it is not a derived result, and it stands on a row. Raises otherwise;
  // returns the recordset's database (none for a detached one).
  std::shared_ptr<Database> BeginCurrentRowWrite(std::u16string_view member);
  // A changed parent key whose related child rows take the new key.
  struct ParentKeyCascade {
    std::u16string childTable;
    std::vector<std::u16string> childColumns;
    std::vector<rt::Variant> oldKey, newKey;
  };
  // Update of a new row, under the write lock: every autonumber the caller
  // left as AddNew offered it takes the committed definition's next number
  // when that is higher (another process took the offered one meanwhile).
  // The values replaced are appended to replaced.
  void DrawAutoNumbers(std::vector<std::pair<size_t, rt::Variant>> &replaced);
  // AddNew: each column whose table field has a DefaultValue starts with
  // that expression's value instead of Null (autonumbers aside).
  void FillDefaultValues();
  // InitFromRows; keepFields reuses the Fields while they match.
  void Fill(const std::shared_ptr<Database> &db,
            const storage::TableDescriptor &descriptor,
            std::shared_ptr<RowList> rows,
            std::shared_ptr<LocatorList> locators,
            const std::shared_ptr<TableDef> &table, bool keepFields);
  // The row's data page and slot when it has a stored place in the file.
  bool StoredPlace(int32_t totalPages, int32_t &page, int16_t &slot) const;
  // The current row's values: 3021 without one, 3167 for a lazily read row
  // that another process deleted.
  const RowData &CurrentRow() const;
  // ---- Lazily read rows (recordset_lazy.cpp) ----
  // The page (index into the page list) and the row on it at a position,
  // counting pages as needed; false outside the rows, or after the counts
  // were found inconsistent (the rows are then in memory).
  bool LazyLocate(int32_t position, size_t &page, size_t &index) const;
  // The decoded row at a position; null for a row gone from its slot.
  const RowData *LazyRow(int32_t position) const;
  // After this recordset's own writes, with the file's transaction done.
  void LazyRowUpdated(int32_t page, int16_t slot, int32_t outPage,
                      int16_t outSlot);
  void LazyRowAdded(int32_t page, int16_t slot);
  void LazyRowDeleted();
  // Every stored row's value of one column, read from the pages under the
  // read lock (no other column is decoded).
  void ForEachStoredValue(size_t column,
                          const std::function<void(const rt::Variant &)> &visit) const;
  // The counted state forgotten: pages are counted again when needed.
  void LazyForget() const;
  // A clone's or a requery's lazily read rows: shares the source's.
  void AdoptLazy(const Recordset &from);
  // The catalog's TableDef of the rows: the own one, else the database's
  // table of the descriptor's name when it is the same stored table.
  std::shared_ptr<objects::TableDef> CatalogTable() const;
  // Related child rows of an edited parent key: refuses (3200) or plans a
  // cascade (record_validation.cpp).
  std::vector<ParentKeyCascade> CheckParentKeyChange();
  void ApplyParentKeyCascades(const std::vector<ParentKeyCascade> &plan);
  void CheckKeys(const std::shared_ptr<objects::TableDef> &table);
  void CheckRelatedParents();
  // Uses the fields ValidateRecordForUpdate found (ruleFields_) while they
  // are known to stand.
  void CheckValidationRules(const std::shared_ptr<objects::TableDef> &table);
  void DeleteRelatedRows();

  rt::ParentLink<Database> db_;
  rt::ParentLink<objects::TableDef> table_;
  storage::TableDescriptor descriptor_;
  std::shared_ptr<RowList> rows_;
  std::shared_ptr<const ResultRows> result_;  // a result's rows, instead of rows_ (empty then)
  std::shared_ptr<LocatorList> locators_;
  int32_t position_ = 0;
  // Changes when a lazily read recordset falls back to its rows in memory.
  mutable int32_t recordCount_ = 0;
  std::shared_ptr<LazyTableRows> lazy_;
  bool bof_ = false;
  bool eof_ = false;
  bool open_ = false;
  bool derived_ = false;
  bool appendOnly_ = false;
  // The Fields, made from the descriptor at their first use for a result
  // without a table (fieldsPending_): most results are read by position
  // and never ask for them.
  mutable std::shared_ptr<objects::Fields> fields_;
  mutable bool fieldsPending_ = false;
  const std::shared_ptr<objects::Fields>& FieldsNow() const;
  int32_t editMode_ = 0; // 0 none, 1 editing the current row, 2 adding a row
  std::vector<rt::Variant> editBuffer_;
  // NoteRowsReadAt: the engine and its change mark when the rows were read.
  const storage::FileEngine *rowsReadBy_ = nullptr;
  uint64_t rowsReadAt_ = 0;
  bool writtenRowsUnread_ = false;
  rows::RecordWriter::GatheredIndexRemovals* gathered_ = nullptr;
  // Edit: the engine and its change mark when the row it started from was
  // decoded from the stored bytes (null: it was not).
  const storage::FileEngine *editReadBy_ = nullptr;
  uint64_t editReadAt_ = 0;
  // Edit started from the held row as read (NoteRowsReadAt), not a fresh read.
  bool editFromHeldRows_ = false;
  std::vector<bool> changed_;
  std::u16string index_;
  bool noMatch_ = false;
  bool bulkAppend_ = false;
  int32_t lastAutoNumber_ = 0;
  // An append-only recordset's largest numbers stored in its AutoNumber
  // columns.
  StoredLargestNumbers storedLargest_;
  std::optional<WrittenRow> lastModified_;
  std::u16string sourceSql_;
  // The fields whose properties apply to each column, found by the checks
  // of one Update: the recordset's own, the table's at the column's place
  // and the table's of the column's name.
  struct RuleFields {
    const Field *own = nullptr;
    const Field *atPlace = nullptr;
    const Field *named = nullptr;
  };
  std::vector<RuleFields> ruleFields_;
  // The fields that give each column's rules and the columns of the table's
  // unique keys, found once while what the file's tables are defined as
  // stands (storage::FileEngine::definitions, the table and both Fields the
  // same): the Updates of a statement's many rows look no field or index up
  // by name per row. CompileRules finds them again when any of it moved.
  struct CompiledKey {
    bool primary = false;
    std::vector<size_t> ords;  // the key's columns in the row
  };
  struct CompiledRules {
    const storage::FileEngine *engine = nullptr;
    uint64_t definitions = 0;
    const TableDef *table = nullptr;
    const Fields *tableFields = nullptr;
    const Fields *ownFields = nullptr;
    std::vector<RuleFields> fields;
    std::vector<int32_t> namedColumns;  // the table's first column of each column's name
    std::vector<CompiledKey> keys;
  };
  std::optional<CompiledRules> rules_;
  bool RulesStand(const TableDef *table, size_t columns) const;
  bool CompileRules(const std::shared_ptr<objects::TableDef> &table, size_t columns);
  // The key columns (their column numbers) of the new row whose uniqueness
  // the index upkeep answers as it places the keys (CheckKeys leaves them).
  std::vector<int16_t> keysCheckedOnInsert_;
  // Storage of a row that ReopenForAppend let go, for the next row added.
  RowData spareRow_;
};

using RecordsetPtr = std::shared_ptr<Recordset>;

// A new, empty recordset; InitFromRows must run before any guarded member.
RecordsetPtr NewRecordset();

// Makes to equal from. The name, columns and indexes are copied only where
// they differ: a table's definition taken again after rows were written
// through it differs in its counters alone.
void AssignDescriptor(storage::TableDescriptor &to,
                      const storage::TableDescriptor &from);

} // namespace objects
