// What the join plans of select_joins.cpp read and evaluate: the sides of a
// join row by row, the columns a statement can read, a cursor that shows a
// pair of side rows as one joined row without building it, and the typed
// keys under which join keys meet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "engine/objects/recordset.h"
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

// One side of a join or one item of a comma list, read a row at a time. A
// local table's stored rows come straight from its data pages, one page at
// a time, so a large side is never held whole; a saved query, a nested join
// or a linked table is read through a recordset first. Rows come in stored
// order, each as long as the descriptor (a short stored row padded with
// Null).
class SideReader {
 public:
  // How a side that cannot be read is reported.
  enum class Failure : uint8_t {
    JoinSide,  // any error but 3075 raises 3078 "Cannot find table or query '<text>' in JOIN."
    FromItem,  // errors pass on; a source that cannot be opened raises RaiseMissingSource(text)
  };

  // Opens the side written `text` whose source name is `name` (for a side
  // that is a join of its own, isJoin: it is read as "SELECT * FROM text").
  SideReader(const SelectSession& s, const std::u16string& text, const std::u16string& name, bool isJoin,
             Failure failure);

  const storage::TableDescriptor& Descriptor() const { return descriptor_; }
  storage::TableDescriptor& Descriptor() { return descriptor_; }
  // The next row into `row`; false after the last one.
  bool Next(objects::RowData& row);

 private:
  bool NextStored(objects::RowData& row);
  [[noreturn]] void RaiseUnreadable() const;

  const SelectSession& session_;
  std::u16string text_;  // the side as written, for errors
  Failure failure_;
  storage::TableDescriptor descriptor_;        // the side's columns (named by the caller)
  storage::TableDescriptor stored_;            // the stored table's own descriptor, for decoding
  std::shared_ptr<objects::RowList> rows_;     // rows read whole; null while pages are streamed
  size_t next_ = 0;                            // next row of rows_ or of batch_
  std::vector<int32_t> pages_;                 // data pages still to read, in scan order
  size_t page_ = 0;                            // next of pages_
  objects::RowList batch_;                     // the rows of the page being read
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

  // Shows the row made of the parts (either may be null).
  void Show(const objects::RowData* first, const objects::RowData* second);
  // The shown row's value of column i of the shape.
  const rt::Variant& Value(size_t i) const;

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

 private:
  const storage::TableDescriptor& shape_;   // column and table names
  std::vector<Source> sources_;             // where each column of the shape is read
  SelectRowCursor names_;                   // resolves names over the shape
  const objects::RowData* parts_[2] = {nullptr, nullptr};
  bool shown_ = false;                      // a row is shown
};

}  // namespace sql
