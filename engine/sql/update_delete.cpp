// UPDATE table SET assignments [WHERE condition] and
// DELETE [*] FROM table [WHERE condition]: every row of the table is tested
// against the condition and each match changed or removed, all inside one
// unit of work, so a failure part-way leaves the table as it was. Rows are
// changed through the table's recordset (Edit/Update, Delete), which checks
// the table's rules and relationships.
//
// A local table's rows are walked straight from its data pages; the walk
// keeps only the home slots of the rows the condition matches, and those
// rows are then read again and written in batches, a recordset of one batch
// at a time, so that a statement over many rows holds eight bytes a match
// and one batch of rows. Other tables (linked, or held in memory) are walked
// through their recordset.
#include <algorithm>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/catalog/record_writer.h"
#include "engine/index/row_scan.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "engine/rows/table_cursor.h"
#include "engine/sql/expr_tree.h"
#include "engine/sql/prepared_statements.h"
#include "engine/sql/recordset_cursor.h"
#include "engine/sql/row_statements.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/statement_executors.h"
#include "engine/storage/database_file.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/row_locator.h"

namespace sql {
namespace {

// The row walk of one statement over the recordset of its table: step(
// cursor, ctx) runs on each row that the condition matches and moves the
// recordset on itself. The unit of work starts only when the table has rows.
template <class Step>
void WalkMatchingRows(objects::Database& db, objects::Recordset& rs, PreparedRowStatement& statement, Step step) {
  const ExprContext ctx = StatementContext(db);
  statement.CompileFor(ctx);
  if (rs.IsEOF()) return;
  auto target = rs.GetDatabase();
  StatementWriteUnit unit(target ? *target : db);
  RecordsetCursor cursor(rs);
  const CondTree condition = statement.Condition;
  rs.MoveFirst();
  while (!rs.IsEOF()) {
    ctx.CheckStop();
    if (Evaluate(*condition, &cursor, ctx)) {
      step(cursor, ctx);
    } else {
      rs.MoveNext();
    }
  }
  unit.Commit();
}

// The stored rows of a local table as the row statements walk them, in
// stored order with their locators; nullopt for a table whose rows are not
// on pages of this file.
std::optional<SelectRows> StoredRows(objects::Database& db, objects::TableDef& table) {
  return ScanStoredRows(db, table);
}

// The rows of `from` at the given positions, in that order, with their
// locators (moved out of `from`; all of them, as they stand, when the
// positions are every row in order).
SelectRows TakeRows(SelectRows& from, const std::vector<size_t>& positions) {
  bool every = positions.size() == from.Rows->size() && from.Locators && from.Locators->size() == positions.size();
  for (size_t i = 0; every && i < positions.size(); ++i) every = positions[i] == i;
  if (every) return std::move(from);
  SelectRows out;
  out.Descriptor = from.Descriptor;
  out.Locators = std::make_shared<objects::LocatorList>();
  out.Rows->reserve(positions.size());
  out.Locators->reserve(positions.size());
  for (size_t i : positions) {
    out.Rows->push_back(std::move((*from.Rows)[i]));
    out.Locators->push_back(std::move((*from.Locators)[i]));
  }
  return out;
}

// The rows a single-column index gives for a condition that is one
// "column = literal" equality, in stored order (data page, then slot), so
// that a statement on one key reads a few rows instead of the table; nullopt
// when the condition is no such equality, no index serves it or the lookup
// fails (the walk over every row then answers). The statement's whole
// condition still decides each row.
std::optional<SelectRows> IndexedRows(objects::Database& db, objects::TableDef& table,
                                      PreparedRowStatement& statement) {
  if (!db.IsOpen || table.IsLinked()) return std::nullopt;
  const std::optional<PreparedRowStatement::KeyEquality>& key = statement.KeyFor(table.Name);
  // The rows are read against the table's own descriptor: no copy of it.
  std::optional<SelectRows> found = key ? RowsForKeyValue(table, key->Column, key->Value, false) : std::nullopt;
  if (!found) return std::nullopt;
  const objects::LocatorList& places = *found->Locators;
  std::vector<size_t> order(places.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return places[a] < places[b]; });
  return TakeRows(*found, order);
}

// The positions of the rows the statement's condition matches, evaluated on
// cursor (which walks every row, so a call over all rows sees them all).
std::vector<size_t> MatchingPositions(PreparedRowStatement& statement, RowSetCursor& cursor, size_t count,
                                      const ExprContext& ctx) {
  std::vector<size_t> matched;
  const CondTree condition = statement.Condition;
  for (size_t i = 0; i < count; ++i) {
    ctx.CheckStop();
    cursor.MoveTo(i);
    if (Evaluate(*condition, &cursor, ctx)) matched.push_back(i);
  }
  return matched;
}

std::vector<std::u16string> ColumnNames(const storage::TableDescriptor& d) {
  std::vector<std::u16string> names;
  names.reserve(d.Columns.size());
  for (const storage::ColumnDescriptor& c : d.Columns) names.push_back(c.Name);
  return names;
}

// The recordset of the table holding only the given rows, for writing them
// through the table's own Edit/Update and Delete: the statement's kept one
// when it is free (its Fields serve again), else one of its own. When the
// run ends the kept one lets its rows go and is free again.
class RecordsetOfRows {
 public:
  RecordsetOfRows(objects::Database& db, const std::shared_ptr<objects::TableDef>& td,
                  PreparedRowStatement& statement, std::shared_ptr<objects::RowList> rows,
                  std::shared_ptr<objects::LocatorList> locators) {
    const auto self = std::static_pointer_cast<objects::Database>(db.weak_from_this().lock());
    if (!statement.WriteRows) statement.WriteRows = std::make_shared<PreparedRowStatement::KeptRecordset>();
    const bool available = !statement.WriteRows->Taken;
    if (available && statement.WriteRows->Rows) {
      statement.WriteRows->Rows->RefillRows(self, std::move(rows), std::move(locators), td);
      rs_ = statement.WriteRows->Rows;
    } else {
      rs_ = objects::NewRecordset();
      rs_->InitFromRows(self, td->Descriptor, std::move(rows), std::move(locators), td);
    }
    // Taken once filled: a fill that fails leaves the kept one free.
    if (available) {
      kept_ = statement.WriteRows;
      kept_->Taken = true;
    }
  }
  ~RecordsetOfRows() {
    if (!kept_) return;
    rs_->Close();
    kept_->Rows = std::move(rs_);
    kept_->Taken = false;
  }
  RecordsetOfRows(const RecordsetOfRows&) = delete;
  RecordsetOfRows& operator=(const RecordsetOfRows&) = delete;
  objects::Recordset* operator->() const { return rs_.get(); }
  objects::Recordset& operator*() const { return *rs_; }

 private:
  std::shared_ptr<PreparedRowStatement::KeptRecordset> kept_;
  objects::RecordsetPtr rs_;
};

// The field an assignment writes: the one at the place it had at the last
// run while that still bears the column's name, else the field by name.
std::shared_ptr<objects::Field> AssignedField(objects::Recordset& rs, PreparedRowStatement& statement, size_t k) {
  const auto& items = rs.GetFields()->items();
  std::vector<int32_t>& places = statement.AssignmentPlaces;
  const std::u16string& column = statement.Assignments[k].Column;
  if (k < places.size() && places[k] >= 0)
    if (auto f = items.At(places[k]); f && f->Name == column) return f;
  auto field = StatementField(rs, rt::Variant(column));
  places.resize(statement.Assignments.size(), -1);
  for (int32_t i = 0; i < items.Count(); ++i)
    if (items.At(i) == field) places[k] = i;
  return field;
}

// True when a tree of the statement reads every row of its cursor (an
// aggregate call): such a statement sees the rows it has already changed,
// so it walks the table's recordset.
bool ReadsEveryRow(const PreparedRowStatement& statement) {
  auto none = [](const ColumnRef&) {};
  if (statement.Condition && !ForEachColumn(*statement.Condition, none)) return true;
  for (const PreparedRowStatement::Assignment& a : statement.Assignments)
    if (a.Value.Expression && !ForEachColumn(*a.Value.Expression, none)) return true;
  return false;
}

// The assignments' values for the row the cursor stands on, all computed
// before the row is touched (SET A = B, B = A exchanges the two), then
// written through the recordset's Edit/Update.
void UpdateCurrentRow(objects::Database& db, objects::Recordset& rs, PreparedRowStatement& statement,
                      RowCursor& cursor, const ExprContext& ctx) {
  std::vector<rt::Variant> pending;
  pending.reserve(statement.Assignments.size());
  for (const PreparedRowStatement::Assignment& a : statement.Assignments) pending.push_back(a.Value.Evaluate(&cursor, ctx));
  rs.Edit();
  for (size_t k = 0; k < pending.size(); ++k) {
    const auto field = AssignedField(rs, statement, k);
    SetStatementValue(*field, statement.Assignments[k].Value.ForColumn(field->Type, std::move(pending[k])));
  }
  rs.Update();
  ++db.RecordsAffected;
}

// The home slots (data page, slot) of the stored rows the condition keeps,
// in stored order; nullopt for a table whose rows are not on pages of this
// file.
using HomeSlots = std::vector<std::pair<int32_t, int32_t>>;
std::optional<HomeSlots> MatchingSlots(objects::Database& db, objects::TableDef& table, const CondNode* where,
                                       const ExprContext& ctx) {
  HomeSlots slots;
  const bool walked = WalkStoredRows(db, table, table.Descriptor, [&](StoredRowCursor& row) {
    if (where && !Evaluate(*where, &row, ctx)) return;
    slots.emplace_back(row.Place().page, row.Place().slot);
  });
  if (!walked) return std::nullopt;
  return slots;
}

// Listens, while it lives, to the rows the record writer moves to other home
// slots (a row that outgrows its page, also in a cascade of an earlier row),
// so that a statement finds the rows it holds by their places where they
// are now.
class RowMoveLog {
 public:
  explicit RowMoveLog(objects::Database& db) : log_(db.IsOpen ? &db.FileState().hints.rowMoves : nullptr) {
    if (!log_) return;
    outer_ = log_->listening;
    log_->listening = true;
  }
  ~RowMoveLog() {
    if (!log_ || outer_) return;
    log_->listening = false;
    log_->moves.clear();
  }
  RowMoveLog(const RowMoveLog&) = delete;
  RowMoveLog& operator=(const RowMoveLog&) = delete;

  // How far the log stands now.
  size_t Mark() const { return log_ ? log_->moves.size() : 0; }
  // Moves place to where the row that stood there when the log stood at
  // mark is now; false when it did not move.
  bool Follow(std::pair<int32_t, int32_t>& place, size_t mark) const {
    bool moved = false;
    for (size_t k = mark; k < Mark(); ++k)
      if (log_->moves[k].from == place) {
        place = log_->moves[k].to;
        moved = true;
      }
    return moved;
  }

 private:
  storage::WriterPlacementHints::RowMoves* log_;
  bool outer_ = false;
};

// How many matched rows one batch of a statement reads and writes.
constexpr size_t kRowsPerWriteBatch = 1024;

// The rows at slots[from, from + count) as they stand now (earlier batches
// of the statement may have changed their pages, or moved them: moves, when
// given, finds them), every column decoded, with their locators, in stored
// order.
SelectRows ReadSlotBatch(objects::Database& db, const storage::TableDescriptor& descriptor, const HomeSlots& slots,
                         size_t from, size_t count, const RowMoveLog* moves) {
  HomeSlots batch(slots.begin() + static_cast<std::ptrdiff_t>(from),
                  slots.begin() + static_cast<std::ptrdiff_t>(from + count));
  if (moves && moves->Mark() > 0)
    for (std::pair<int32_t, int32_t>& place : batch) moves->Follow(place, 0);
  SelectRows out;
  out.Descriptor = descriptor;
  out.Locators = std::make_shared<objects::LocatorList>();
  out.Rows->reserve(batch.size());
  out.Locators->reserve(batch.size());
  rows::FilePageSource source(db.FileState(), db.TotalPages);
  rows::TableCursor cursor(source, out.Descriptor, batch);
  while (cursor.Next()) {
    db.CheckStop();
    objects::RowData& row = out.Rows->emplace_back(cursor.TakeRow());
    row.resize(out.Descriptor.Columns.size(), rt::Variant::Null());
    out.Locators->push_back(storage::RowLocator::At(cursor.Place().page, cursor.Place().slot));
  }
  return out;
}

// Calls write(rows, readAt) on each batch of the matched rows in turn;
// readAt is the file's change mark before the batch was decoded. moves: the
// log that finds the rows moved since the slots were taken.
template <class Write>
void ForEachSlotBatch(objects::Database& db, const std::shared_ptr<objects::TableDef>& td, const HomeSlots& slots,
                      Write write, const RowMoveLog* moves = nullptr) {
  for (size_t from = 0; from < slots.size(); from += kRowsPerWriteBatch) {
    const uint64_t readAt = db.FileState().changes;
    SelectRows batch =
        ReadSlotBatch(db, td->Descriptor, slots, from, std::min(kRowsPerWriteBatch, slots.size() - from), moves);
    if (!batch.Rows->empty()) write(batch, readAt);
  }
}

// Updates the rows of `matched` in order: each row's values are computed
// from its entry before Edit replaces it. readAt: the file's change mark
// before the rows were decoded from their stored bytes, when they were. A
// row that moved since (moves, from where it stood at the rows' read) is
// written where it is now.
void UpdateRows(objects::Database& db, const std::shared_ptr<objects::TableDef>& td, PreparedRowStatement& statement,
                SelectRows& matched, const ExprContext& ctx, const RowMoveLog& moves, const uint64_t* readAt = nullptr) {
  const std::vector<std::u16string> names = ColumnNames(td->Descriptor);
  const size_t movesAtRead = moves.Mark();
  RecordsetOfRows rs(db, td, statement, matched.Rows, matched.Locators);
  rs->MarkWrittenRowsUnread();
  if (readAt) rs->NoteRowsReadAt(*readAt);
  RowSetCursor cursor(names, *matched.Rows);
  rs->MoveFirst();
  for (size_t i = 0, count = matched.Rows->size(); i < count; ++i) {
    ctx.CheckStop();
    cursor.MoveTo(i);
    if (moves.Mark() > movesAtRead && i < matched.Locators->size()) {
      // The recordset holds the same list of locators.
      storage::RowLocator& locator = (*matched.Locators)[i];
      std::pair<int32_t, int32_t> place{locator.page, static_cast<int32_t>(locator.slot)};
      if (moves.Follow(place, movesAtRead)) locator = storage::RowLocator::At(place.first, place.second);
    }
    UpdateCurrentRow(db, *rs, statement, cursor, ctx);
    rs->MoveNext();
  }
}

// UPDATE over a local table's stored rows: the condition picks the rows
// (while the walk reads them, or among those the key's index gives), and a
// recordset holding only those writes them in stored order, one batch at a
// time, all in the statement's one unit of work. False for a table whose
// rows are not on pages of this file, and for a statement that reads every
// row in its expressions.
bool UpdateStoredRows(objects::Database& db, const std::shared_ptr<objects::TableDef>& td,
                      PreparedRowStatement& statement) {
  const ExprContext ctx = StatementContext(db);
  statement.CompileFor(ctx);
  if (ReadsEveryRow(statement)) return false;
  // The rows the index gives are decoded from their stored bytes: until a
  // page is written (the first row's update, a cascade), Edit takes them as
  // they are.
  const uint64_t mark = db.IsOpen ? db.FileState().changes : 0;
  if (std::optional<SelectRows> matched = IndexedRows(db, *td, statement)) {
    const std::vector<std::u16string> names = ColumnNames(td->Descriptor);
    RowSetCursor cursor(names, *matched->Rows);
    const std::vector<size_t> positions = MatchingPositions(statement, cursor, matched->Rows->size(), ctx);
    matched = TakeRows(*matched, positions);
    if (matched->Rows->empty()) return true;
    StatementWriteUnit unit(db);
    const RowMoveLog moves(db);
    UpdateRows(db, td, statement, *matched, ctx, moves, db.IsOpen ? &mark : nullptr);
    unit.Commit();
    return true;
  }
  const std::optional<HomeSlots> slots = MatchingSlots(db, *td, statement.Condition.get(), ctx);
  if (!slots) return false;
  if (slots->empty()) return true;
  StatementWriteUnit unit(db);
  const RowMoveLog moves(db);
  ForEachSlotBatch(
      db, td, *slots,
      [&](SelectRows& batch, uint64_t readAt) { UpdateRows(db, td, statement, batch, ctx, moves, &readAt); }, &moves);
  unit.Commit();
  return true;
}

// The stored rows a DELETE removes, with their locators, in stored order,
// when an index serves the condition or the condition reads every row (an
// aggregate, tested on the rows read first); nullopt otherwise, and for a
// table whose rows are not on pages of this file.
std::optional<SelectRows> RowsToDelete(objects::Database& db, objects::TableDef& table,
                                       PreparedRowStatement& statement, const ExprContext& ctx) {
  std::optional<SelectRows> stored = IndexedRows(db, table, statement);
  if (!stored && ReadsEveryRow(statement)) stored = StoredRows(db, table);
  if (!stored || stored->Rows->empty()) return stored;
  const std::vector<std::u16string> names = ColumnNames(table.Descriptor);
  RowSetCursor cursor(names, *stored->Rows);
  const std::vector<size_t> matched = MatchingPositions(statement, cursor, stored->Rows->size(), ctx);
  return TakeRows(*stored, matched);
}

// True when a relationship leads from the table (to itself only, when
// toItself): a delete of its rows may then cascade or be refused.
bool RelationLeadsFrom(objects::Database& db, const objects::TableDef& table, bool toItself) {
  if (!db.Relations) return false;
  for (int32_t i = 0, n = db.Relations->Count(); i < n; ++i) {
    auto rel = db.Relations->Item(rt::Variant(i));
    if (rel && rt::TextEquals(rel->Table, table.Name) && (!toItself || rt::TextEquals(rel->ForeignTable, table.Name)))
      return true;
  }
  return false;
}

// True when the deletes of the table's rows may leave their index upkeep to
// the end of their run: the file is open and no relationship leads from the
// table to itself (the cascade of such a one would read and write the
// table's indexes between the deletes).
bool GathersIndexRemovals(objects::Database& db, const objects::TableDef& table) {
  return db.IsOpen && !table.IsLinked() && !RelationLeadsFrom(db, table, true);
}

// Deletes the rows of `matched` in stored order: the recordset holds them
// last first, so that each Delete (which removes the recordset's current
// row from its list) takes the row at the end of the list.
void DeleteRows(objects::Database& db, const std::shared_ptr<objects::TableDef>& td, PreparedRowStatement& statement,
                SelectRows& matched, const uint64_t* readAt = nullptr) {
  auto rows = std::make_shared<objects::RowList>(std::make_move_iterator(matched.Rows->rbegin()),
                                                 std::make_move_iterator(matched.Rows->rend()));
  auto locators = std::make_shared<objects::LocatorList>(std::make_move_iterator(matched.Locators->rbegin()),
                                                         std::make_move_iterator(matched.Locators->rend()));
  matched.Rows->clear();
  matched.Locators->clear();
  RecordsetOfRows rs(db, td, statement, rows, locators);
  if (readAt) rs->NoteRowsReadAt(*readAt);
  // Rows of one table deleted together leave their index entries to be
  // taken out at the end, each leaf once.
  rows::RecordWriter::GatheredIndexRemovals gathered;
  const bool gather = rs->RecordCount() > 1 && GathersIndexRemovals(db, *td);
  struct Gathering {
    objects::Recordset* rs;
    ~Gathering() {
      if (rs) rs->GatherIndexRemovals(nullptr);
    }
  } gathering{gather ? &*rs : nullptr};
  if (gather) rs->GatherIndexRemovals(&gathered);
  while (rs->RecordCount() > 0) {
    db.CheckStop();
    rs->MoveLast();
    rs->Delete();
    ++db.RecordsAffected;
  }
  if (gather) {
    rs->GatherIndexRemovals(nullptr);
    rows::RecordWriter::RemoveGatheredIndexEntries(db.FileState(), db.TotalPages, td->Descriptor, gathered);
  }
}

// True when the table's deletes may go straight through the record writer:
// a local table no relationship leads from, so that no delete cascades or
// is refused.
bool DeletesDirectly(objects::Database& db, const objects::TableDef& table) {
  return db.IsOpen && !table.IsLinked() && !RelationLeadsFrom(db, table, false);
}

// Deletes the rows of `matched` (in stored order) straight through the
// record writer, without a recordset (DeletesDirectly). readAt: the file's
// change mark before the rows were decoded; while only these deletes move
// it, a row's index keys are made from its values as decoded (a delete
// changes no other row, and no cascade runs).
void DeleteRowsDirectly(objects::Database& db, objects::TableDef& table, const SelectRows& matched, uint64_t readAt) {
  db.EnsureWritable(u"Delete");
  storage::FileEngine& file = db.FileState();
  rows::RecordWriter::GatheredIndexRemovals gathered;
  const bool gather = matched.Rows->size() > 1;
  for (size_t i = 0; i < matched.Rows->size(); ++i) {
    db.CheckStop();
    const objects::RowData& row = (*matched.Rows)[i];
    const storage::RowLocator at = (*matched.Locators)[i];
    const bool asRead = file.changes == readAt && row.size() == table.Descriptor.Columns.size();
    const bool removed = rows::RecordWriter::DeleteRecord(file, db.TotalPages, table.Descriptor, at.page,
                                                          static_cast<int16_t>(at.slot), gather ? &gathered : nullptr,
                                                          asRead ? &row : nullptr);
    // As Recordset.Delete: a row another process deleted or moved since it
    // was read is not removed, and the caller is told.
    if (!removed && !storage::WrittenByTransaction(file, at.page))
      rt::Raise(3167, u"Recordset.Delete", u"Record is deleted.");
    if (asRead) readAt = file.changes;
    ++db.RecordsAffected;
  }
  if (gather) rows::RecordWriter::RemoveGatheredIndexEntries(file, db.TotalPages, table.Descriptor, gathered);
}

// DELETE over a local table's stored rows: the condition picks the rows
// (the index's, or the walk's home slots, read again batch by batch), all
// deleted in the statement's one unit of work. False for a table whose rows
// are not on pages of this file: the walk over its recordset deletes them.
bool DeleteStoredRows(objects::Database& db, const std::shared_ptr<objects::TableDef>& td,
                      PreparedRowStatement& statement) {
  const ExprContext ctx = StatementContext(db);
  statement.CompileFor(ctx);
  // The rows the index gives are decoded from their stored bytes: until a
  // page is written, Delete takes their index keys from them.
  const uint64_t mark = db.IsOpen ? db.FileState().changes : 0;
  if (std::optional<SelectRows> matched = RowsToDelete(db, *td, statement, ctx)) {
    if (matched->Rows->empty()) return true;
    StatementWriteUnit unit(db);
    if (DeletesDirectly(db, *td))
      DeleteRowsDirectly(db, *td, *matched, mark);
    else
      DeleteRows(db, td, statement, *matched, db.IsOpen ? &mark : nullptr);
    unit.Commit();
    return true;
  }
  if (ReadsEveryRow(statement)) return false;
  const std::optional<HomeSlots> slots = MatchingSlots(db, *td, statement.Condition.get(), ctx);
  if (!slots) return false;
  if (slots->empty()) return true;
  StatementWriteUnit unit(db);
  const bool directly = DeletesDirectly(db, *td);
  ForEachSlotBatch(db, td, *slots, [&](SelectRows& batch, uint64_t readAt) {
    if (directly) DeleteRowsDirectly(db, *td, batch, readAt);
    else DeleteRows(db, td, statement, batch, &readAt);
  });
  unit.Commit();
  return true;
}

}  // namespace

void ExecuteUpdate(objects::Database& db, PreparedRowStatement& statement) {
  auto td = StatementTable(db, statement.Table);
  if (UpdateStoredRows(db, td, statement)) return;
  auto rs = td->OpenRecordset();
  WalkMatchingRows(db, *rs, statement, [&](RecordsetCursor& cursor, const ExprContext& ctx) {
    UpdateCurrentRow(db, *rs, statement, cursor, ctx);
    rs->MoveNext();
  });
}

void ExecuteDelete(objects::Database& db, PreparedRowStatement& statement) {
  auto td = StatementTable(db, statement.Table);
  if (DeleteStoredRows(db, td, statement)) return;
  auto rs = td->OpenRecordset();
  WalkMatchingRows(db, *rs, statement, [&](RecordsetCursor&, const ExprContext&) {
    // After a delete the current row is the one that followed.
    rs->Delete();
    ++db.RecordsAffected;
  });
}

void ExecuteUpdate(objects::Database& db, const std::u16string& statement) {
  PreparedRowStatement prepared = PrepareUpdate(statement);
  ExecuteUpdate(db, prepared);
}

void ExecuteDelete(objects::Database& db, const std::u16string& statement) {
  PreparedRowStatement prepared = PrepareDelete(statement);
  ExecuteDelete(db, prepared);
}

}  // namespace sql
