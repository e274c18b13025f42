// What the join plans of select_joins.cpp read and evaluate: the sides of a
// join row by row, the columns a statement can read, a cursor that shows a
// pair of side rows as one joined row without building it, and the typed
// keys under which join keys meet.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "engine/objects/recordset.h"
#include "engine/rows/table_cursor.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_compare.h"
#include "engine/storage/table_def.h"

namespace sql {

// The typed form of ToCompareKey: two values get equal keys exactly when
// ToCompareKey gives them the same non-empty text. Numeric values (numeric
// text included) meet by their number as DoubleToText writes it, other
// values by their trimmed, upper-cased text. nullopt where ToCompareKey
// gives "": the value joins nothing.
std::optional<ValueKey> JoinKeyOf(const rt::Variant& v);

// The value of a Byte, Integer or Long into n; false for any other kind.
// Two such values are equal under every comparison exactly when their
// numbers are.
inline bool WholeNumberOf(const rt::Variant& v, int64_t& n) {
  if (v.isArray()) return false;
  switch (v.type()) {
    case rt::VarType::Byte: n = v.byte(); return true;
    case rt::VarType::Integer: n = v.integer(); return true;
    case rt::VarType::Long: n = v.long_(); return true;
    default: return false;
  }
}

// One side of a join or one item of a comma list, read a row at a time. A
// local table's stored rows come straight from its data pages through a
// row cursor, so a large side is never held whole and only the columns
// asked for are decoded; a saved query, a nested join or a linked table is
// read through a recordset first. Rows come in stored order, each as long
// as the descriptor (a short stored row padded with Null).
class SideReader {
 public:
  // How a side that cannot be read is reported.
  enum class Failure : uint8_t {
    JoinSide,  // any error but 3075 raises 3078 "Cannot find table or query '<text>' in JOIN."
    FromItem,  // errors pass on; a source that cannot be opened raises RaiseMissingSource(text)
  };
  // Tells whether a row is kept, from the row's values as the cursor shows
  // them (names resolve over the side's descriptor). What it raises passes
  // on as it is.
  using Keep = std::function<bool(RowCursor&)>;

  // Opens the side written `text` whose source name is `name` (for a side
  // that is a join of its own, isJoin: it is read as "SELECT * FROM text").
  SideReader(const SelectSession& s, const std::u16string& text, const std::u16string& name, bool isJoin,
             Failure failure);
  SideReader(const SideReader&) = delete;  // the cursors refer to the members
  SideReader& operator=(const SideReader&) = delete;

  const storage::TableDescriptor& Descriptor() const { return descriptor_; }
  storage::TableDescriptor& Descriptor() { return descriptor_; }
  // From the next row on: a row that `keep` refuses (tested before the row
  // is built) is passed over, and of the rows given only the columns marked
  // in `columns` are read (the others are Null; all when it is empty).
  void Restrict(std::vector<bool> columns, Keep keep);
  // Takes the plan's layout for the side's columns as the caller has named
  // them, where the side is read from the pages of the table as the plan
  // found it; before the first row. True when it did.
  bool TakeLayout(const PlanLayoutPtr& layout);
  // The next row into `row`; false after the last one.
  bool Next(objects::RowData& row);
  // How many rows `keep` has refused.
  size_t Dropped() const { return dropped_; }

 private:
  bool Advance();
  void Build(objects::RowData& row);
  [[noreturn]] void RaiseUnreadable() const;

  const SelectSession& session_;
  std::u16string text_;  // the side as written, for errors
  Failure failure_;
  storage::TableDescriptor descriptor_;        // the side's columns (named by the caller)
  storage::TableDescriptor stored_;            // the stored table's own descriptor, for decoding
  uint64_t tableLayout_ = 0;                   // the layout of the table's definition read from
  std::shared_ptr<objects::RowList> rows_;     // rows read whole; null while pages are read
  size_t next_ = 0;                            // the row of rows_ after the current one
  std::unique_ptr<rows::FilePageSource> source_;  // the file's pages, for cursor_
  std::unique_ptr<rows::TableCursor> cursor_;     // the stored rows, while pages are read
  std::unique_ptr<RowCursor> current_;         // the current row, as Keep sees it
  std::vector<uint8_t> columns_;               // the columns read (non-zero); empty: all
  Keep keep_;                                  // null: every row is kept
  size_t dropped_ = 0;                         // rows keep_ refused
};

// Which columns of a row set the statement can read: every column whose
// name occurs in one of its clause texts (case, width and kana ignored, as
// names are compared), and every column
// when the select list holds a "*" other than COUNT(*). A name that occurs
// nowhere in the text is never looked up, so leaving its column out changes
// no result. afterWhere: only the clauses read after the WHERE (select
// list, GROUP BY, HAVING, ORDER BY), for rows the FROM and WHERE have
// already decided.
class StatementColumns {
 public:
  explicit StatementColumns(const SelectClauses& c, bool afterWhere = false);
  bool Reads(const storage::ColumnDescriptor& column) const;
  bool operator==(const StatementColumns&) const = default;

 private:
  bool all_ = false;
  std::u16string foldedText_;  // the clause texts, folded as TextEquals folds
};

// A cursor positioned on one row made of up to two parts (the rows of the
// two sides of a pair) without copying them: column i of the shape reads
// column Sources[i].Index of part Sources[i].Part, Null when that part is
// absent (the missing side of an outer join's row). Names resolve over the
// shape exactly as SelectRowCursor resolves them. The shape and the parts
// shown must outlive their use.
class PartsCursor final : public RowCursor {
 public:
  struct Source {
    uint8_t Part = 0;  // 0 or 1
    uint32_t Index = 0;
  };
  PartsCursor(const storage::TableDescriptor& shape, std::vector<Source> sources);
  // Sources that show column i of part 0 as column i, for n columns.
  static std::vector<Source> SameOrder(size_t n);

  // Shows the row made of the parts (either may be null).
  void Show(const objects::RowData* first, const objects::RowData* second) {
    parts_[0] = first;
    parts_[1] = second;
    shown_ = true;
  }
  // The shown row's value of column i of the shape (inline: every pair
  // offered reads its columns through it).
  const rt::Variant& Value(size_t i) const {
    const Source& s = sources_[i];
    const objects::RowData* part = parts_[s.Part];
    return part && s.Index < part->size() ? (*part)[s.Index] : NullValue();
  }

  int32_t ColumnCount() const override;
  std::u16string ColumnName(int32_t index) const override;
  std::optional<rt::Variant> FieldValue(std::u16string_view name) const override;
  rt::Variant FieldValueAt(int32_t index) const override;
  int32_t RecordCount() const override { return 1; }
  bool Eof() const override { return !shown_; }
  void MoveFirst() override { shown_ = true; }
  void MoveNext() override { shown_ = false; }
  int32_t ColumnOf(std::u16string_view name) const override { return names_.ColumnPosition(name); }
  std::optional<rt::Variant> FieldValueOf(int32_t position) const override;
  static const rt::Variant& NullValue();  // a missing part's value
  const rt::Variant* ValueOf(int32_t position) const override {
    if (!shown_ || position < 0 || static_cast<size_t>(position) >= sources_.size()) return nullptr;
    return &Value(static_cast<size_t>(position));
  }

 private:
  const storage::TableDescriptor& shape_;   // column and table names
  std::vector<Source> sources_;             // where each column of the shape is read
  SelectRowCursor names_;                   // resolves names over the shape
  const objects::RowData* parts_[2] = {nullptr, nullptr};
  bool shown_ = false;                      // a row is shown
};

}  // namespace sql
