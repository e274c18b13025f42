/*
 * Loads rows into a recordset, moves its cursor, reads and sets field values and answers calls
 * made by name. Rows come from one of three sources: the list rows_ with its locators, a read-only
 * result_, or a lazy source that reads stored rows on demand. The ways of loading shown here go
 * through Fill, which clears the state of the previous contents, so whatever a caller adds (a
 * result, a lazy source, the append mark) has to be set after it. A value set goes to the edit
 * buffer, and reads come from that buffer while an edit is in progress.
 */
#include "engine/objects/recordset.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/index/row_scan.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset_lazy.h"
#include "engine/objects/sql_layer.h"
#include "engine/objects/tabledefs.h"
#include "engine/storage/row_locator.h"

namespace objects {

RecordsetPtr NewRecordset() { return std::make_shared<Recordset>(); }

namespace {

// A member added to these structures needs its line in the comparisons
// below.
static_assert(sizeof(void *) != 8 ||
              sizeof(storage::ColumnDescriptor) ==
                  2 * sizeof(std::u16string) + 24);
// Strings and vectors are counted by their own sizes and the remaining members, padding included,
// by the constant. The constants fit a layout with 8-byte pointers, so on other platforms the
// first operand makes the check pass. A new member that fits into existing padding does not change
// the size and is not noticed here.
static_assert(sizeof(void *) != 8 ||
              sizeof(storage::IndexDescriptor) ==
                  sizeof(std::u16string) +
                      sizeof(std::vector<std::u16string>) + 32);
static_assert(sizeof(void *) != 8 ||
              sizeof(storage::TableDescriptor) ==
                  2 * sizeof(std::u16string) +
                      2 * sizeof(std::vector<int>) + 48);

// The column counts are compared in the first condition, before the loop, so the loop can index
// b.Columns with positions taken from a.Columns.
bool SameIndex(const storage::IndexDescriptor &a,
               const storage::IndexDescriptor &b) {
  if (!(a.IndexNumber == b.IndexNumber && a.IsPrimary == b.IsPrimary &&
        a.IsUnique == b.IsUnique && a.ColumnCount == b.ColumnCount &&
        a.RealIndexNumber == b.RealIndexNumber &&
        a.IndexType == b.IndexType &&
        a.RelatedTableType == b.RelatedTableType &&
        a.RelatedIndexNumber == b.RelatedIndexNumber &&
        a.RelatedTablePage == b.RelatedTablePage &&
        a.CascadeUpdates == b.CascadeUpdates &&
        a.CascadeDeletes == b.CascadeDeletes &&
        a.RealIndexFlags == b.RealIndexFlags && rt::SameText(a.Name, b.Name) &&
        a.Columns.size() == b.Columns.size()))
    return false;
  for (size_t i = 0; i < a.Columns.size(); ++i)
    if (!rt::SameText(a.Columns[i], b.Columns[i]))
      return false;
  return true;
}

// Compares place by place, so the same entries in another order count as different. Two empty
// lists are equal.
template <class T, class Same>
bool SameList(const std::vector<T> &a, const std::vector<T> &b, Same same) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i]))
      return false;
  return true;
}

} // namespace

// Makes one descriptor equal to another while keeping the storage that is already right: numbers
// are simply assigned, but names, columns and indexes are replaced only when they differ. A
// recordset reopened on the same table therefore copies no lists.
void AssignDescriptor(storage::TableDescriptor &to,
                      const storage::TableDescriptor &from) {
  // The overload of InitFromRows that takes its descriptor by move passes descriptor_ itself
  // through Fill, so both sides can be the same object.
  if (&to == &from)
    return;
  if (!rt::SameText(to.Name, from.Name))
    to.Name = from.Name;
  to.TdefPage = from.TdefPage;
  to.TableType = from.TableType;
  to.RowCount = from.RowCount;
  to.NextAutoNumber = from.NextAutoNumber;
  to.FirstDataPage = from.FirstDataPage;
  to.ColumnCount = from.ColumnCount;
  to.VarColumnCount = from.VarColumnCount;
  to.IndexCount = from.IndexCount;
  to.MaxColumnCount = from.MaxColumnCount;
  to.UsageMap = from.UsageMap;
  if (to.Damage != from.Damage)
    to.Damage = from.Damage;
  if (!SameList(to.Columns, from.Columns, storage::SameColumn)) {
    to.Columns = from.Columns;
    // What was bound to the old columns' layout no longer holds.
    if (to.Layout.Value() != 0) to.Layout.Renew();
  }
  if (!SameList(to.Indexes, from.Indexes, SameIndex))
    to.Indexes = from.Indexes;
}

void Recordset::InitFromRows(const std::shared_ptr<Database> &db,
                             const storage::TableDescriptor &descriptor,
                             std::shared_ptr<RowList> rows,
                             std::shared_ptr<LocatorList> locators,
                             const std::shared_ptr<TableDef> &table) {
  Fill(db, descriptor, std::move(rows), std::move(locators), table, false);
}

// Starts the recordset again with no rows, ready to add to the table, reusing lists and Field
// objects where it can. A list shared with a Clone has a use count of at least 2, so a new one is
// made and the clone keeps its rows. The last row is moved out only when the row list is this
// recordset's alone.
void Recordset::ReopenForAppend(const std::shared_ptr<Database> &db,
                                const std::shared_ptr<TableDef> &table) {
  // The lists are emptied in place unless another holder shares them.
  std::shared_ptr<RowList> rows =
      rows_ && rows_.use_count() == 1 ? rows_ : std::make_shared<RowList>();
  std::shared_ptr<LocatorList> locators =
      locators_ && locators_.use_count() == 1 ? locators_
                                               : std::make_shared<LocatorList>();
  // The last row's storage serves the next row added (Update).
  if (rows == rows_ && !rows->empty())
    spareRow_ = std::move(rows->back());
  rows->clear();
  locators->clear();
  Fill(db, table->Descriptor, std::move(rows), std::move(locators), table,
       true);
  // Fill leaves derived_, lastAutoNumber_ and sourceSql_ as they were, so they are reset here. It
  // does clear appendOnly_, which is why the append mark comes last.
  derived_ = false;
  lastAutoNumber_ = 0;
  sourceSql_.clear();
  MarkAppendOnly();
}

// Puts newly read rows into an existing recordset. The Fields collection is reloaded in place, so
// a caller that holds it keeps the same object, while the last-modified place, which belonged to
// the old rows, is dropped.
void Recordset::RefillRows(const std::shared_ptr<Database> &db,
                           std::shared_ptr<RowList> rows,
                           std::shared_ptr<LocatorList> locators,
                           const std::shared_ptr<TableDef> &table) {
  Fill(db, table->Descriptor, std::move(rows), std::move(locators), table,
       true);
  derived_ = false;
  lastAutoNumber_ = 0;
  lastModified_.reset();
  sourceSql_.clear();
}

// Remembers which file the rows were read from and the change mark that goes with them. Call it
// after the rows are loaded, because Fill clears rowsReadBy_. With no open database the file is
// null and the mark belongs to nothing.
void Recordset::NoteRowsReadAt(uint64_t mark) {
  auto db = db_.get();
  rowsReadBy_ = db && db->IsOpen ? &db->FileState() : nullptr;
  rowsReadAt_ = mark;
}

// The common path of loading. A null row or locator list becomes a new empty one, so both pointers
// are set afterwards. The count is taken from the row list, which means a result must correct the
// count and the cursor once this returns. The descriptor may be the recordset's own descriptor_.
void Recordset::Fill(const std::shared_ptr<Database> &db,
                     const storage::TableDescriptor &descriptor,
                     std::shared_ptr<RowList> rows,
                     std::shared_ptr<LocatorList> locators,
                     const std::shared_ptr<TableDef> &table, bool keepFields) {
  db_.reset(db);
  table_.reset(table);
  lazy_.reset();
  rowsReadBy_ = nullptr;
  writtenRowsUnread_ = false;
  AssignDescriptor(descriptor_, descriptor);
  rows_ = rows ? std::move(rows) : std::make_shared<RowList>();
  result_.reset();
  locators_ = locators ? std::move(locators) : std::make_shared<LocatorList>();
  recordCount_ = static_cast<int32_t>(rows_->size());
  open_ = true;
  editMode_ = 0;
  index_.clear();
  noMatch_ = false;
  bulkAppend_ = false;
  appendOnly_ = false;
  // Edit and AddNew size the edit buffer when an edit starts; a result read
  // only makes none.
  editBuffer_.clear();
  changed_.clear();
  // The cursor has fixed forms that the Move methods keep: position -1 with bof_ before the first
  // row, recordCount_ with eof_ after the last, and -1 with both flags when there are no rows.
  // With 3 rows the positions run from -1 to 3.
  if (recordCount_ == 0) {
    bof_ = eof_ = true;
    position_ = -1;
  } else {
    position_ = 0;
    bof_ = eof_ = false;
  }
  fieldsPending_ = false;
  // A kept collection is reloaded in place. Without a table, building the fields is put off until
  // FieldsNow is asked for them, which spares results whose fields nobody looks at. With a table
  // they are built at once, because the loop below writes into them.
  if (keepFields && fields_) {
    fields_->ReloadBoundFromDescriptor(descriptor_, rt::SelfOf(this));
  } else if (!table) {
    fields_.reset();
    fieldsPending_ = true;
  } else {
    fields_ = std::make_shared<objects::Fields>();
    fields_->LoadBoundFromDescriptor(descriptor_, rt::SelfOf(this));
  }
  // Copies the table's rules as they stand now; a later change to the table's field does not reach
  // this recordset's field by itself. fields_ is set here, since only a recordset without a table
  // leaves it pending.
  if (table && table->Fields) {
    // Both lists in step, over the first ColumnCount positions.
    const auto &fromItems = table->Fields->items();
    const auto &toItems = fields_->items();
    auto from = fromItems.begin();
    auto to = toItems.begin();
    for (int32_t i = 0; i < descriptor_.ColumnCount && from != fromItems.end() &&
                        to != toItems.end();
         ++i, ++from, ++to) {
      // A missing item is skipped but still takes up its place, so the pairs after it stay aligned
      // by column.
      if (!*from || !*to)
        continue;
      Field &t = **to;
      const Field &f = **from;
      t.Required = f.Required;
      t.AllowZeroLength = f.AllowZeroLength;
      t.ValidationRule = f.ValidationRule;
      t.ValidationText = f.ValidationText;
    }
  }
}

void Recordset::InitFromRows(const std::shared_ptr<Database> &db,
                             storage::TableDescriptor &&descriptor,
                             std::shared_ptr<RowList> rows,
                             std::shared_ptr<LocatorList> locators) {
  // The descriptor is moved in first and then passed as its own source, so Fill finds it in place
  // and copies nothing.
  descriptor_ = std::move(descriptor);
  Fill(db, descriptor_, std::move(rows), std::move(locators), nullptr, false);
}

void Recordset::InitFromResult(const std::shared_ptr<Database> &db,
                               const storage::TableDescriptor &descriptor,
                               std::shared_ptr<const ResultRows> rows) {
  InitFromResult(db, storage::TableDescriptor(descriptor), std::move(rows));
}

void Recordset::InitFromResult(const std::shared_ptr<Database> &db,
                               storage::TableDescriptor &&descriptor,
                               std::shared_ptr<const ResultRows> rows) {
  // Fill sees no rows here, so it drops any earlier result and leaves the cursor in its empty
  // form. The result, its count and the cursor on the first row have to follow. derived_ makes
  // Updatable answer false.
  InitFromRows(db, std::move(descriptor), nullptr, NoLocators());
  derived_ = true;
  result_ = std::move(rows);
  recordCount_ = result_ ? static_cast<int32_t>(result_->size()) : 0;
  if (recordCount_ > 0) {
    position_ = 0;
    bof_ = eof_ = false;
  }
}

// Columns and fields take the name in every case, but the descriptor's own name changes only when
// no table is bound. The columns are renamed first, so fields still pending are built from the
// renamed columns.
void Recordset::SetSourceTable(const std::u16string &tableName) {
  if (!table_.get())
    descriptor_.Name = tableName;
  for (auto &c : descriptor_.Columns)
    c.TableName = tableName;
  if (FieldsNow())
    for (const auto &f : fields_->items())
      if (f)
        f->SourceTable = tableName;
}

// One empty list serves every result, as its rows have no stored place. The static pointer counts
// as a holder, so ReopenForAppend never finds the list unshared and never reuses it for its own
// locators. Nothing may be added to it.
std::shared_ptr<LocatorList> Recordset::NoLocators() {
  static const std::shared_ptr<LocatorList> none =
      std::make_shared<LocatorList>();
  return none;
}

// The clone shares the row and locator lists, or the result, instead of copying them, but has its
// own descriptor, cursor and edit state. It starts on the first row, wherever this recordset
// stands.
std::shared_ptr<Recordset> Recordset::Clone() {
  auto copy = NewRecordset();
  if (result_)
    copy->InitFromResult(db_.get(), descriptor_, result_);
  else
    copy->InitFromRows(db_.get(), descriptor_, rows_, locators_, table_.get());
  // Has to follow the loading above, since Fill drops any lazy source and clears appendOnly_.
  // derived_ is copied because InitFromRows does not set it.
  copy->AdoptLazy(*this);
  copy->derived_ = derived_;
  copy->appendOnly_ = appendOnly_;
  copy->sourceSql_ = sourceSql_;
  return copy;
}

void Recordset::RaiseRecordsetClosed(std::u16string_view member) {
  rt::Raise(rt::OnBase(3420), u"Recordset." + std::u16string(member),
            u"Object invalid or no longer set.");
}

// A derived recordset is never updatable, whatever its database says. One without a database, such
// as a table held in memory, is.
bool Recordset::Updatable() const {
  if (derived_) return false;
  auto db = db_.get();
  return db ? db->Updatable() : true;
}

bool Recordset::IsBOF() const {
  EnsureRecordsetValid(u"BOF");
  return bof_;
}

bool Recordset::IsEOF() const {
  EnsureRecordsetValid(u"EOF");
  return eof_;
}

int32_t Recordset::RecordCount() const {
  EnsureRecordsetValid(u"RecordCount");
  return recordCount_;
}

int32_t Recordset::AbsolutePosition() const {
  EnsureRecordsetValid(u"AbsolutePosition");
  // Positions count from 0. After the last of 3 rows position_ is 3, which is reported as -1, the
  // same as before the first row or with no rows.
  if (bof_ || eof_ || position_ < 0 || position_ >= recordCount_)
    return -1;
  return position_;
}

std::shared_ptr<objects::Fields> Recordset::GetFields() const {
  EnsureRecordsetValid(u"Fields");
  return FieldsNow();
}

// Builds the pending collection at the first request, from the descriptor as it stands then. Code
// that may run while fields are pending must use this and not fields_, which is null until then.
// The cast is needed because the fields are bound to a recordset they can write to, while asking
// for them is const.
const std::shared_ptr<objects::Fields> &Recordset::FieldsNow() const {
  if (fieldsPending_) {
    fieldsPending_ = false;
    auto fields = std::make_shared<objects::Fields>();
    fields->LoadBoundFromDescriptor(descriptor_,
                                    rt::SelfOf(const_cast<Recordset *>(this)));
    fields_ = std::move(fields);
  }
  return fields_;
}

bool Recordset::HasCurrentRow() const {
  if (bof_ || eof_ || position_ < 0 || position_ >= recordCount_)
    return false;
  const size_t at = static_cast<size_t>(position_);
  // Rows of a lazy source are not in rows_, so only the count can be tested here; CurrentRow finds
  // out whether the row can still be read.
  if (IsLazy()) return true;
  return result_ ? at < result_->size() : rows_ && at < rows_->size();
}

const RowData &Recordset::CurrentRow() const {
  if (!HasCurrentRow())
    rt::Raise(rt::OnBase(3021), u"Recordset.Fields", u"No current record.");
  if (IsLazy()) {
    // A null row has two meanings, told apart by whether the recordset is still lazy after the
    // call. If it is, the row is gone and 3167 is raised. If not, the row list has taken over, and
    // the position is tested again because that list may be shorter.
    if (const RowData *row = LazyRow(position_))
      return *row;
    if (IsLazy())
      rt::Raise(3167, u"Recordset.Fields", u"Record is deleted.");
    // The rows were read whole: the row list serves.
    if (!HasCurrentRow())
      rt::Raise(rt::OnBase(3021), u"Recordset.Fields", u"No current record.");
  }
  return (*rows_)[static_cast<size_t>(position_)];
}

storage::RowLocator Recordset::CurrentRowPlace() const {
  if (IsLazy() && HasCurrentRow()) {
    int32_t page = 0;
    int16_t slot = 0;
    if (StoredPlace(INT32_MAX, page, slot)) return storage::RowLocator::At(page, slot);
  }
  // The list's own size is tested, not recordCount_: a result has rows but no locators, and gets
  // the default locator below.
  if (locators_ && position_ >= 0 &&
      static_cast<size_t>(position_) < locators_->size())
    return (*locators_)[static_cast<size_t>(position_)];
  return {};
}

void Recordset::MoveFirst() {
  EnsureRecordsetValid(u"MoveFirst");
  // As in every Move method, an edit in progress is dropped without being written, even when the
  // cursor ends up where it was. The edit buffer is not cleared, but reads ignore it once
  // editMode_ is 0.
  editMode_ = 0;
  if (recordCount_ == 0) {
    bof_ = eof_ = true;
    position_ = -1;
  } else {
    position_ = 0;
    bof_ = eof_ = false;
  }
}

void Recordset::MoveLast() {
  EnsureRecordsetValid(u"MoveLast");
  editMode_ = 0;
  if (recordCount_ == 0) {
    bof_ = eof_ = true;
    position_ = -1;
  } else {
    position_ = recordCount_ - 1;
    bof_ = eof_ = false;
  }
}

void Recordset::MoveNext() {
  EnsureRecordsetValid(u"MoveNext");
  editMode_ = 0;
  // Moving on from the end does nothing and raises nothing. An empty recordset also returns here,
  // so it keeps both flags set. From before the first row, -1 becomes 0.
  if (eof_)
    return;
  ++position_;
  if (position_ >= recordCount_) {
    eof_ = true;
    position_ = recordCount_;
  }
  bof_ = false;
}

void Recordset::MovePrevious() {
  EnsureRecordsetValid(u"MovePrevious");
  editMode_ = 0;
  if (bof_)
    return;
  // From the end, position_ equals recordCount_, so one step back lands on the last row: with 3
  // rows, 3 becomes 2.
  --position_;
  if (position_ < 0) {
    bof_ = true;
    position_ = -1;
  }
  eof_ = false;
}

void Recordset::Move(int32_t rows) {
  EnsureRecordsetValid(u"Move");
  editMode_ = 0;
  if (recordCount_ == 0) {
    bof_ = eof_ = true;
    position_ = -1;
    return;
  }
  // The sum is made in 64 bits, so a very large step cannot overflow before it is limited to one
  // of the two ends. With 10 rows and the cursor at the end, Move(-1) gives 10 - 1 = 9, the last
  // row, and Move(-11) gives -1, before the first.
  const int64_t from = bof_ ? -1 : eof_ ? recordCount_ : position_;
  const int64_t target = from + rows;
  if (target < 0) {
    position_ = -1;
    bof_ = true;
    eof_ = false;
  } else if (target >= recordCount_) {
    position_ = recordCount_;
    eof_ = true;
    bof_ = false;
  } else {
    position_ = static_cast<int32_t>(target);
    bof_ = eof_ = false;
  }
}

rt::Variant Recordset::GetFieldValue(int32_t ordinal) const {
  EnsureRecordsetValid(u"Fields.Value");
  // During an edit the buffer answers before any test for a current row, so a new row can be read
  // back even in an empty recordset, and a value just set is seen before Update.
  if (editMode_ != 0) {
    if (ordinal < 0 || static_cast<size_t>(ordinal) >= editBuffer_.size())
      rt::Raise(9, u"Recordset.Fields");
    return editBuffer_[static_cast<size_t>(ordinal)];
  }
  if (!HasCurrentRow())
    rt::Raise(rt::OnBase(3021), u"Recordset.Fields", u"No current record.");
  const size_t at = static_cast<size_t>(position_);
  // A result is read cell by cell through Value; rows_ is empty for it.
  if (result_) {
    if (ordinal < 0 || static_cast<size_t>(ordinal) >= result_->Columns())
      rt::Raise(9, u"Recordset.Fields");
    return result_->Value(at, static_cast<size_t>(ordinal));
  }
  // Rows held in memory are read in place; a lazily read row is found by
  // CurrentRow.
  const RowData &row = IsLazy() ? CurrentRow() : (*rows_)[at];
  if (ordinal < 0 || static_cast<size_t>(ordinal) >= row.size())
    rt::Raise(9, u"Recordset.Fields");
  return row[static_cast<size_t>(ordinal)];
}

void Recordset::SetFieldValue(int32_t ordinal, const rt::Variant &value) {
  EnsureRecordsetValid(u"Fields.Value");
  // A write outside an edit starts one on the current row.
  if (editMode_ == 0)
    Edit();
  if (ordinal >= 0 && ordinal < descriptor_.ColumnCount &&
      static_cast<size_t>(ordinal) < editBuffer_.size()) {
    // A text longer than its Text column is refused, as a statement refuses
    // it, and the edit buffer keeps its value. The file's own catalog tables
    // hold texts past their declared sizes and keep taking them.
    const storage::ColumnDescriptor &column =
        descriptor_.Columns[static_cast<size_t>(ordinal)];
    if (!catalog::StartsWithFolded(descriptor_.Name, u"MSys"))
      RefuseTextLongerThanField(column.Name, column.Type,
                                ColumnFieldSize(column), value, u"Field.Value");
    editBuffer_[static_cast<size_t>(ordinal)] = value;
    // The mark is set even when the new value equals the old one. An edit's key checks go by these
    // marks, so writing a key column again has its key tested again. A text refused above leaves
    // both the value and the mark untouched.
    changed_[static_cast<size_t>(ordinal)] = true;
  }
}

// Gives Null without a database. Otherwise the database's SQL layer evaluates the text, with this
// recordset passed along as its context.
rt::Variant Recordset::EvaluateExpression(const std::u16string &text) {
  auto db = db_.get();
  if (!db)
    return rt::Variant::Null();
  return RequireSqlLayer(db->Sql, rt::OnBase(3251), u"Recordset.EvaluateExpression")
      .EvaluateSourceExpression(*db, text, this);
}

// Positions count from 1, so 3 replaces the element at index 2. A null list or a position outside
// 1 to the size changes nothing.
void Recordset::ReplaceCollectionItem(RowList *rows, int64_t position,
                                      RowData value) {
  if (!rows || position < 1 || position > static_cast<int64_t>(rows->size()))
    return;
  (*rows)[static_cast<size_t>(position - 1)] = std::move(value);
}

// By name only the public members: the engine's own helpers (row
// locators, direct row values, validation, bulk appends, source tables)
// are called directly in C++.
rt::Variant Recordset::Invoke(std::u16string_view name, rt::CallKind kind,
                              rt::Args args) {
  using M = rt::DispatchTable<Recordset>;
  // Built once, at the first call, and shared by all recordsets. The handlers must therefore
  // capture nothing and work only on the recordset passed to them as r.
  static const M table(
      u"Fields",
      {
          M::Get(u"Updatable",
                 [](Recordset &r, rt::Args) -> rt::Variant {
                   return r.Updatable();
                 }),
          M::Get(u"EditMode",
                 [](Recordset &r, rt::Args) -> rt::Variant {
                   return r.EditMode();
                 }),
          M::Method(u"Clone",
                    [](Recordset &r, rt::Args) -> rt::Variant {
                      return rt::ObjectPtr(r.Clone());
                    }),
          M::Get(
              u"BOF",
              [](Recordset &r, rt::Args) -> rt::Variant { return r.IsBOF(); }),
          M::Get(
              u"EOF",
              [](Recordset &r, rt::Args) -> rt::Variant { return r.IsEOF(); }),
          M::Get(u"RecordCount",
                 [](Recordset &r, rt::Args) -> rt::Variant {
                   return r.RecordCount();
                 }),
          M::Get(u"AbsolutePosition",
                 [](Recordset &r, rt::Args) -> rt::Variant {
                   return r.AbsolutePosition();
                 }),
          // Fields(x) reads an item of the collection, as callers write
          // rs.Fields("Name").
          M::Get(u"Fields",
                 [](Recordset &r, rt::Args a) -> rt::Variant {
                   auto fields = r.GetFields();
                   // Without an argument the whole collection is returned, tied to a shared
                   // pointer to the recordset. shared_from_this requires the recordset to be owned
                   // by a shared_ptr, as NewRecordset makes it.
                   if (a.empty() || a[0].missing())
                     return rt::ObjectPtr(HeldWithRecordset(
                         fields, std::static_pointer_cast<Recordset>(
                                     r.shared_from_this())));
                   return rt::ObjectPtr(fields->Item(a[0].value()));
                 }),
          M::Sub(u"MoveFirst", [](Recordset &r, rt::Args) { r.MoveFirst(); }),
          M::Sub(u"MoveNext", [](Recordset &r, rt::Args) { r.MoveNext(); }),
          M::Sub(u"MovePrevious",
                 [](Recordset &r, rt::Args) { r.MovePrevious(); }),
          M::Sub(u"MoveLast", [](Recordset &r, rt::Args) { r.MoveLast(); }),
          M::Sub(u"Move",
                 [](Recordset &r, rt::Args a) {
                   r.Move(rt::ToLong(rt::RequiredArg(a, 0, u"Recordset.Move")));
                 }),
          M::Sub(u"Edit", [](Recordset &r, rt::Args) { r.Edit(); }),
          M::Sub(u"AddNew", [](Recordset &r, rt::Args) { r.AddNew(); }),
          M::Sub(u"Update", [](Recordset &r, rt::Args) { r.Update(); }),
          M::Sub(u"CancelUpdate",
                 [](Recordset &r, rt::Args) { r.CancelUpdate(); }),
          M::Sub(u"Delete", [](Recordset &r, rt::Args) { r.Delete(); }),
          M::Sub(u"Close", [](Recordset &r, rt::Args) { r.Close(); }),
          M::Sub(u"Requery", [](Recordset &r, rt::Args) { r.Requery(); }),
          M::Prop(u"Index",
                  [](Recordset &r, rt::Args) -> rt::Variant {
                    return r.Index();
                  },
                  [](Recordset &r, rt::Args a) {
                    r.SetIndex(rt::ToText(
                        rt::RequiredArg(a, 0, u"Recordset.Index")));
                  }),
          M::Get(u"NoMatch",
                 [](Recordset &r, rt::Args) -> rt::Variant {
                   return r.NoMatch();
                 }),
          M::Sub(u"Seek",
                 [](Recordset &r, rt::Args a) {
                   // Checks the number of arguments before a[0] and a[1] are read; the third may
                   // be left out.
                   rt::NeedArgs(a, 2, u"Recordset.Seek");
                   r.Seek(rt::ToText(a[0].value()), a[1].value(),
                          rt::OptionalArg(a, 2));
                 }),
      });
  return table.Invoke(*this, name, kind, args);
}

} // namespace objects
