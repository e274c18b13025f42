// Lookup fields of tables and saved queries: where each field takes its list
// of values from (its own lookup properties, a hidden "~sq_c" row-source
// query, a relationship or the naming rules), the loaded list rows, and the
// turning of stored keys into display texts and of typed texts back into
// keys. One entry per table or query, derived on first use and kept until
// Clear.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace classic {

struct LookupRow {
  std::u16string KeyText;      // the bound column's value: what the field stores
  std::u16string DisplayText;  // what is shown
};

struct FieldLookup {
  std::u16string FieldName;
  int32_t DisplayControl = 109;  // 109 text box, 111 combo box
  std::u16string RowSourceType = u"Table/Query";
  std::u16string RowSource;
  int32_t BoundColumn = 1;
  int32_t ColumnCount = 1;
  std::u16string ColumnWidths;
  bool HasRows = false;
  std::vector<LookupRow> Rows;
  std::u16string DisplayList;  // the display texts joined by " | "
  std::u16string ListTable;    // the table or query the list's rows come from, when known
};

struct LookupCacheEntry {
  std::u16string TableName;
  std::vector<FieldLookup> FieldLookups;
  bool Loaded = false;
};

inline constexpr size_t kLookupRowLimit = 4096;

// The message the cell commit shows when ResolveKey refuses a text typed
// into field of table; listTable is where the list comes from ("" unknown).
std::u16string NotInListMessage(std::u16string_view table, std::u16string_view field, std::u16string_view listTable);

class LookupCache {
 public:
  // The entry of the table or query (derived now when new or not yet loaded),
  // or -1 for a blank name. database is a Database object or Nothing.
  int32_t GetEntry(const rt::Variant& database, std::u16string_view name);
  int32_t FindEntry(std::u16string_view name) const;
  const LookupCacheEntry& Entry(int32_t index) const { return entries_[static_cast<size_t>(index)]; }
  size_t Count() const { return entries_.size(); }
  void Clear() { entries_.clear(); }

  // The text to show for a stored value; isLookup and displayList tell
  // whether the field has a list and what it holds.
  std::u16string DisplayText(const rt::Variant& database, std::u16string_view table, std::u16string_view field,
                             const rt::Variant& value, bool& isLookup, std::u16string& displayList);
  bool IsLookupField(const rt::Variant& database, std::u16string_view table, std::u16string_view field);
  // False when the field has a list and the typed text is neither a key nor
  // a display text of it; key is what to store (the typed text otherwise).
  bool ResolveKey(const rt::Variant& database, std::u16string_view table, std::u16string_view field,
                  const std::u16string& typed, std::u16string& key);
  // The table or query the field's list comes from, or "".
  std::u16string ListTableOf(const rt::Variant& database, std::u16string_view table, std::u16string_view field);

  // Fills the row part of a field's record from its value list or from its
  // table or query (at most kLookupRowLimit rows).
  static void LoadRows(const rt::Variant& database, FieldLookup& lookup);
  // Decides the lookup settings of every field of the table or query and
  // loads their rows; leaves the entry not loaded when the name is neither.
  static void DeriveSettings(const rt::Variant& database, LookupCacheEntry& entry);

 private:
  const FieldLookup* FindField(const rt::Variant& database, std::u16string_view table, std::u16string_view field);
  std::vector<LookupCacheEntry> entries_;
};

}  // namespace classic
