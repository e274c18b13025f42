// Recordset.Index and Recordset.Seek: positioning on the first row, in
// recordset order, whose value in the current index's leading column
// satisfies a comparison with a key.
#include <optional>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/record_validation.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"

namespace objects {

namespace {

// The key columns of the table's index of that name; nullopt when the table
// has no such index.
std::optional<std::vector<std::u16string>> IndexColumns(const std::shared_ptr<TableDef>& table,
                                                        const std::u16string& name) {
  if (!table) return std::nullopt;
  for (const KeyIndex& ix : TableIndexes(table, table->Descriptor))
    if (rt::TextEquals(rt::Trim(ix.Name), name)) return ix.Columns;
  return std::nullopt;
}

// The variant comparison of Seek: numbers (and Booleans and dates) by value,
// texts without regard to case, a number before a text that does not read as
// one. nullopt when either side is Null.
std::optional<int> CompareVariants(const rt::Variant& a, const rt::Variant& b) {
  if (a.isNull() || b.isNull()) return std::nullopt;
  auto numeric = [](const rt::Variant& v) { return v.isNumberKind() || v.isBoolean() || v.isDate() || v.isEmpty(); };
  const bool na = numeric(a), nb = numeric(b);
  try {
    if (na && nb) {
      const double x = rt::ToDouble(a), y = rt::ToDouble(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    if (na != nb) {
      // A text that reads as a number compares by value with a number.
      const rt::Variant& text = na ? b : a;
      if (rt::IsNumeric(text)) {
        const double x = rt::ToDouble(a), y = rt::ToDouble(b);
        return x < y ? -1 : x > y ? 1 : 0;
      }
      return na ? -1 : 1;
    }
    const int c = rt::TextCompare(rt::ToText(a), rt::ToText(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  } catch (const rt::Error&) {
    return std::nullopt;
  }
}

bool RowPasses(const std::u16string& op, const rt::Variant& v, const rt::Variant& k) {
  const bool eq = op == u"=" || op == u"==";
  if (v.isNull() || k.isNull()) return v.isNull() && k.isNull() && (eq || op == u">=" || op == u"<=");
  if (eq) {
    if (v.isString() || k.isString()) {
      try {
        return rt::TextEquals(rt::ToText(v), rt::ToText(k));
      } catch (const rt::Error&) {
        return false;
      }
    }
    auto c = CompareVariants(v, k);
    return c && *c == 0;
  }
  auto c = CompareVariants(v, k);
  if (!c) return false;
  if (op == u">=") return *c >= 0;
  if (op == u"<=") return *c <= 0;
  if (op == u">") return *c > 0;
  if (op == u"<") return *c < 0;
  return false;
}

}  // namespace

void Recordset::SetIndex(const std::u16string& name) {
  const std::u16string trimmed = rt::Trim(name);
  if (trimmed.empty()) {
    index_.clear();
    return;
  }
  if (auto table = table_.get()) {
    // A definition that cannot be read raises its own error.
    const std::optional<std::vector<std::u16string>> columns = IndexColumns(table, trimmed);
    if (!columns)
      rt::Raise(rt::OnBase(3800), u"Recordset.Index", u"'" + trimmed + u"' is not an index in this table.");
  }
  index_ = trimmed;
}

void Recordset::Seek(const std::u16string& comparison, const rt::Variant& key1, const rt::Variant& /*key2*/) {
  EnsureRecordsetValid(u"Seek");
  if (index_.empty()) rt::Raise(rt::OnBase(3019), u"Recordset.Seek", u"No current index set for Seek.");
  const std::optional<std::vector<std::u16string>> columns = IndexColumns(table_.get(), index_);
  if (!columns || columns->empty())
    rt::Raise(rt::OnBase(3800), u"Recordset.Seek", u"Index '" + index_ + u"' not found or has no columns.");
  int32_t ordinal = -1;
  for (size_t i = 0; i < descriptor_.Columns.size(); ++i)
    if (rt::TextEquals(descriptor_.Columns[i].Name, rt::Trim((*columns)[0]))) {
      ordinal = static_cast<int32_t>(i);
      break;
    }
  if (ordinal < 0) {
    noMatch_ = true;
    eof_ = true;
    return;
  }
  const std::u16string op = rt::UpperCase(rt::Trim(comparison));
  LoadAllRows();
  for (int32_t r = 0; r < recordCount_ && static_cast<size_t>(r) < rows_->size(); ++r) {
    const RowData& row = (*rows_)[static_cast<size_t>(r)];
    if (static_cast<size_t>(ordinal) >= row.size()) rt::Raise(9, u"Recordset.Seek");
    if (RowPasses(op, row[static_cast<size_t>(ordinal)], key1)) {
      editMode_ = 0;
      position_ = r;
      bof_ = eof_ = false;
      noMatch_ = false;
      return;
    }
  }
  noMatch_ = true;
  eof_ = true;
  position_ = recordCount_;
}

}  // namespace objects
