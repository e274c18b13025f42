#include "engine/sql/join_sides.h"

#include <cmath>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/table_read_watch.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_lexer.h"

namespace sql {

// ---- Join keys ------------------------------------------------------------------

namespace {

// True for "-"? followed by 1 to 15 digits: how DoubleToText writes a whole
// number below 1E+15.
bool IsWholeNumberText(const std::u16string& t) {
  const size_t start = !t.empty() && t[0] == u'-' ? 1 : 0;
  if (t.size() == start || t.size() - start > 15) return false;
  for (size_t i = start; i < t.size(); ++i)
    if (t[i] < u'0' || t[i] > u'9') return false;
  return true;
}

}  // namespace

std::optional<ValueKey> JoinKeyOf(const rt::Variant& v) {
  // A Byte, Integer or Long is a whole number below 1E+15: its own number.
  int64_t whole = 0;
  if (WholeNumberOf(v, whole)) return ValueKey::OfNumber(static_cast<double>(whole));
  if (rt::IsNullOrEmpty(v)) return std::nullopt;
  try {
    if (rt::IsNumeric(v)) {
      const double d = rt::ToDouble(v);
      // A whole number below 1E+15 is written with all its digits, so equal
      // texts are equal numbers; the text is built only for the others.
      if (std::abs(d) < 1e15 && d == std::trunc(d)) return ValueKey::OfNumber(d);
      std::u16string text = rt::DoubleToText(d);
      if (IsWholeNumberText(text)) return ValueKey::OfNumber(rt::Val(text));
      return ValueKey::OfText(std::move(text), ValueKey::Kind::NumberText);
    }
    std::u16string text = rt::UpperCase(rt::Trim(rt::ToText(v)));
    if (text.empty()) return std::nullopt;
    return ValueKey::OfText(std::move(text));
  } catch (const rt::Error&) {
    return std::nullopt;  // a value without a text form joins nothing
  }
}

// ---- Sides ------------------------------------------------------------------------

namespace {

// The source a FROM item's name stands for, as the executor opens it by
// name.
bool IsSavedQuery(objects::Database& db, const std::u16string& name) {
  try {
    auto queries = db.GetQueryDefs();
    return queries && queries->Find(rt::Trim(name));
  } catch (const rt::Error&) {
    return false;
  }
}

// The local table whose stored rows can be read from this file's pages;
// null for a saved query, a linked table or rows not on pages.
std::shared_ptr<objects::TableDef> StoredTable(objects::Database& db, const std::u16string& name) {
  const std::u16string source = SqlSourceName(name);
  if (IsSavedQuery(db, source)) return nullptr;
  std::shared_ptr<objects::TableDef> table = FindTableQuietly(db, source);
  if (!table) return nullptr;
  const storage::TableDescriptor& d = table->Descriptor;
  if (!db.IsOpen || table->IsLinked() || d.TdefPage <= 0 || d.TdefPage >= db.TotalPages) return nullptr;
  return table;
}

}  // namespace

PlanLayoutPtr PlanLayoutOf(objects::Database& db, const std::u16string& name) {
  const std::shared_ptr<objects::TableDef> table = StoredTable(db, name);
  if (!table || table->Descriptor.Layout.Value() == 0) return nullptr;
  return std::make_shared<const PlanLayout>(table->Descriptor.Layout.Value());
}

SideReader::SideReader(const SelectSession& s, const std::u16string& text, const std::u16string& name, bool isJoin,
                       Failure failure)
    : session_(s), text_(text), failure_(failure) {
  try {
    if (!isJoin) {
      if (std::shared_ptr<objects::TableDef> table = StoredTable(s.db, name)) {
        // Read from the pages directly, but reported like every read by name.
        objects::TableReadWatch::NoteRead(*table);
        stored_ = descriptor_ = table->Descriptor;
        tableLayout_ = table->Descriptor.Layout.Value();
        source_ = std::make_unique<rows::FilePageSource>(s.db.FileState(), s.db.TotalPages);
        cursor_ = std::make_unique<rows::TableCursor>(*source_, stored_);
        // Names resolve over the side's columns as the caller names them.
        current_ = std::make_unique<StoredRowCursor>(*cursor_, descriptor_);
        return;
      }
    }
    objects::RecordsetPtr rs = s.Open(isJoin ? u"SELECT * FROM " + text : name);
    if (!rs) RaiseUnreadable();
    SelectRows read = ReadRecordsetRows(*rs, false);
    descriptor_ = std::move(read.Descriptor);
    rows_ = std::move(read.Rows);
    current_ = std::make_unique<PartsCursor>(descriptor_, PartsCursor::SameOrder(descriptor_.Columns.size()));
  } catch (const rt::Error& e) {
    if (failure_ == Failure::FromItem || rt::IsError(e, 3075)) throw;
    RaiseUnreadable();
  }
}

void SideReader::RaiseUnreadable() const {
  if (failure_ == Failure::FromItem) RaiseMissingSource(text_);
  rt::Raise(rt::OnBase(3078), kOpenRecordsetSource, u"Cannot find table or query '" + text_ + u"' in JOIN.");
}

void NoteLayoutTaken(const ExprContext& ctx, const PlanLayoutPtr& layout) {
  std::shared_ptr<const void>& slot = JoinSlot(ctx, layout.get());
  if (!slot) slot = layout;
}

bool LayoutTaken(const CompiledTexts& compiled, const PlanLayout* layout) {
  return layout && KeptJoinSlot(compiled, layout) != nullptr;
}

bool SideReader::TakeLayout(const PlanLayoutPtr& layout) {
  if (!layout || !cursor_ || !layout->GiveTo(descriptor_, tableLayout_)) return false;
  // The current row's cursor resolves names under the new number.
  current_ = std::make_unique<StoredRowCursor>(*cursor_, descriptor_);
  NoteLayoutTaken(session_.ctx, layout);
  return true;
}

void SideReader::Restrict(std::vector<bool> columns, Keep keep) {
  // One byte per column: read as each row is built.
  columns_.assign(columns.begin(), columns.end());
  keep_ = std::move(keep);
}

bool SideReader::Next(objects::RowData& row) {
  for (;;) {
    session_.ctx.CheckStop();
    // What reading the rows raises is the side's error; what the caller's
    // test raises is its own.
    try {
      if (!Advance()) return false;
    } catch (const rt::Error& e) {
      if (failure_ == Failure::FromItem || rt::IsError(e, 3075)) throw;
      RaiseUnreadable();
    }
    if (keep_ && !keep_(*current_)) {
      ++dropped_;
      continue;
    }
    try {
      Build(row);
    } catch (const rt::Error& e) {
      if (failure_ == Failure::FromItem || rt::IsError(e, 3075)) throw;
      RaiseUnreadable();
    }
    return true;
  }
}

bool SideReader::Advance() {
  if (rows_) {
    if (next_ >= rows_->size()) return false;
    static_cast<PartsCursor&>(*current_).Show(&(*rows_)[next_++], nullptr);
    return true;
  }
  return cursor_->Next();
}

void SideReader::Build(objects::RowData& row) {
  if (rows_) {
    row = std::move((*rows_)[next_ - 1]);
    return;
  }
  const size_t n = stored_.Columns.size();
  if (columns_.empty()) {
    row = cursor_->TakeRow();
    row.resize(n, rt::Variant::Null());
    return;
  }
  // The row is filled in place: a column not read is set to Null only
  // where the caller's row holds something else.
  if (row.size() != n) row.assign(n, rt::Variant::Null());
  for (size_t i = 0; i < n; ++i) {
    if (i < columns_.size() && columns_[i] != 0)
      row[i] = cursor_->TakeValue(static_cast<int32_t>(i));
    else if (!row[i].isNull())
      row[i] = rt::Variant::Null();
  }
}

// ---- The columns a statement reads ------------------------------------------------

StatementColumns::StatementColumns(const SelectClauses& c, bool afterWhere) {
  const std::u16string list = rt::Trim(c.SelectList);
  all_ = list.empty();
  // A "*" other than the one of COUNT(*) (between parentheses, blanks
  // aside) may stand for columns by no name.
  for (size_t i = 0; i < list.size() && !all_; ++i) {
    if (list[i] != u'*') continue;
    size_t before = i, after = i + 1;
    while (before > 0 && list[before - 1] == u' ') --before;
    while (after < list.size() && list[after] == u' ') ++after;
    all_ = !(before > 0 && list[before - 1] == u'(' && after < list.size() && list[after] == u')');
  }
  for (const std::u16string* t : {&c.SelectList, &c.FromText, &c.WhereText, &c.GroupByText, &c.HavingText,
                                  &c.OrderByText}) {
    if (afterWhere && (t == &c.FromText || t == &c.WhereText)) continue;
    foldedText_ += rt::FoldText(*t);
    foldedText_ += u'\n';
  }
}

bool StatementColumns::Reads(const storage::ColumnDescriptor& column) const {
  // A name holding "]" is written with it doubled inside brackets: read it.
  if (all_ || column.Name.empty() || column.Name.find(u']') != std::u16string::npos) return true;
  return foldedText_.find(rt::FoldText(column.Name)) != std::u16string::npos;
}

// ---- A pair of rows as one --------------------------------------------------------

namespace {
const objects::RowList kNoRows;
const rt::Variant kNull = rt::Variant::Null();
}  // namespace

PartsCursor::PartsCursor(const storage::TableDescriptor& shape, std::vector<Source> sources)
    : RowCursor(shape.Layout.Value()), shape_(shape), sources_(std::move(sources)), names_(shape, kNoRows) {}

std::vector<PartsCursor::Source> PartsCursor::SameOrder(size_t n) {
  std::vector<Source> sources(n);
  for (size_t i = 0; i < n; ++i) sources[i].Index = static_cast<uint32_t>(i);
  return sources;
}

const rt::Variant& PartsCursor::NullValue() { return kNull; }

int32_t PartsCursor::ColumnCount() const { return static_cast<int32_t>(shape_.Columns.size()); }

std::u16string PartsCursor::ColumnName(int32_t index) const { return names_.ColumnName(index); }

std::optional<rt::Variant> PartsCursor::FieldValue(std::u16string_view name) const {
  return FieldValueOf(names_.ColumnPosition(name));
}

std::optional<rt::Variant> PartsCursor::FieldValueOf(int32_t position) const {
  if (!shown_ || position < 0 || static_cast<size_t>(position) >= sources_.size()) return std::nullopt;
  return Value(static_cast<size_t>(position));
}

rt::Variant PartsCursor::FieldValueAt(int32_t index) const {
  if (!shown_ || index < 0 || static_cast<size_t>(index) >= sources_.size()) rt::Raise(9, u"Recordset.Fields");
  return Value(static_cast<size_t>(index));
}

}  // namespace sql
