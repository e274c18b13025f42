/*
 * Finds out which fields of a table or saved query take their values from a list, loads those
 * lists and translates between stored keys and shown texts. The public queries reach a field
 * through FindField and GetEntry, which has DeriveSettings fill an entry that is not loaded yet.
 * DeriveSettings tries the possible list sources in a fixed order until one gives a row source,
 * and LoadRows then reads the rows. Most reads of engine objects run inside Try, so a missing
 * property or object leaves a default and the search goes on. The entries are the only state kept
 * between calls.
 */
#include "classic/datasheet/lookup_cache.h"

#include <map>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/datasheet/datasheet_steps.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/sql_names.h"

namespace classic {

using namespace datasheet;

namespace {

using late::Get;

// Names, keywords and typed values compare trimmed, ignoring case, kana type
// and width.
bool Same(std::u16string_view a, std::u16string_view b) { return rt::TextEquals(rt::Trim(a), rt::Trim(b)); }
bool Contains(std::u16string_view text, std::u16string_view part) {
  return rt::FoldText(text).find(rt::FoldText(part)) != std::u16string::npos;
}
// Null and Empty become an empty text here and do not reach ToText.
std::u16string TextOf(const rt::Variant& v) { return v.isNull() || v.isEmpty() ? std::u16string() : rt::ToText(v); }

rt::Variant GetAt(const rt::Variant& target, std::u16string_view member, const rt::Variant& key) {
  return rt::CallMember(target, member, rt::CallKind::Get, {key});
}
rt::Variant Index(int32_t i) { return rt::Variant(i); }


// A Count that cannot be read leaves 0, so the loops over that collection simply do not run.
int32_t CountOf(const rt::Variant& collection) {
  int32_t n = 0;
  Try([&] { n = rt::ToLong(Get(collection, u"Count")); });
  return n;
}

// Object variables start from this unset value, so a failed Try leaves something the IsSet tests
// turn down.
rt::Variant Nothing() { return rt::Variant(rt::ObjectPtr()); }

// A name that is not in the collection raises an error; Try turns that into Nothing, which callers
// use as the answer "no such table".
rt::Variant TableDef(const rt::Variant& db, std::u16string_view name) {
  rt::Variant t = Nothing();
  Try([&] { t = GetAt(db, u"TableDefs", rt::Variant(std::u16string(name))); });
  return late::IsSet(t) ? t : Nothing();
}

rt::Variant QueryDef(const rt::Variant& db, std::u16string_view name) {
  rt::Variant q = Nothing();
  Try([&] { q = GetAt(db, u"QueryDefs", rt::Variant(std::u16string(name))); });
  return late::IsSet(q) ? q : Nothing();
}

std::u16string NameOf(const rt::Variant& object) {
  std::u16string s;
  Try([&] { s = rt::ToText(Get(object, u"Name")); });
  return s;
}

// The separator depends on the list being non-empty, so empty texts at the start leave no trace:
// "" followed by "A" gives "A".
void AppendDisplay(FieldLookup& lookup, const std::u16string& text) {
  if (!lookup.DisplayList.empty()) lookup.DisplayList += u" | ";
  lookup.DisplayList += text;
}

// The result has at least one item, and a closing separator adds an empty one: "a;b;" gives "a",
// "b" and "".
std::vector<std::u16string> SplitAt(std::u16string_view text, char16_t sep) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (true) {
    const size_t p = text.find(sep, start);
    out.emplace_back(text.substr(start, p == std::u16string_view::npos ? std::u16string_view::npos : p - start));
    if (p == std::u16string_view::npos) break;
    start = p + 1;
  }
  return out;
}

std::u16string Unquoted(std::u16string_view item) {
  std::u16string s = rt::Trim(item);
  // The length test keeps a lone quote from being taken as both the opening and the closing one.
  // Spaces inside the quotes survive, as trimming comes first.
  if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"') s = s.substr(1, s.size() - 2);
  return s;
}

// The items lie row after row, ColumnCount to a row. "1;Red;2;Blue" with two columns and
// BoundColumn 1 has c = 2, b = 0, d = 1 and n = 2, giving the rows 1/Red and 2/Blue.
void LoadValueList(FieldLookup& lookup) {
  if (lookup.RowSource.empty()) return;
  const std::vector<std::u16string> items = SplitAt(lookup.RowSource, u';');
  const int32_t c = std::max(lookup.ColumnCount, 1);
  // BoundColumn counts from 1 and b from 0; a value out of range is moved to the nearest column.
  const int32_t b = std::clamp(lookup.BoundColumn - 1, 0, c - 1);
  // The shown column is the first one that is not bound: with two columns, BoundColumn 2 gives b =
  // 1 and d = 0.
  const int32_t d = c > 1 ? (b == 0 ? 1 : 0) : 0;
  const auto count = static_cast<int32_t>(items.size());
  // Items left over after the last full row are dropped. With fewer items than one row needs, n
  // becomes the item count, and the range checks in the loop matter: the single item "Red" with
  // two columns serves as both key and display text.
  int32_t n = count / c;
  if (n == 0) n = count;
  lookup.HasRows = true;
  lookup.Rows.resize(static_cast<size_t>(n));
  for (int32_t r = 0; r < n; ++r) {
    int32_t key = b + c * r;
    if (key >= count) key = r;
    int32_t display = d + c * r;
    if (display >= count) display = key;
    LookupRow& row = lookup.Rows[static_cast<size_t>(r)];
    row.KeyText = Unquoted(items[static_cast<size_t>(key)]);
    row.DisplayText = Unquoted(items[static_cast<size_t>(display)]);
    AppendDisplay(lookup, row.DisplayText);
  }
}

void LoadQueryRows(const rt::Variant& db, FieldLookup& lookup) {
  if (!late::IsSet(db)) return;
  rt::Variant rs = Nothing();
  Try([&] { rs = rt::CallMember(db, u"OpenRecordset", rt::CallKind::Method, {rt::Variant(lookup.RowSource)}); });
  // LoadRows has already cleared the row part, so each early return here leaves the field without
  // a list.
  if (!late::IsSet(rs)) return;
  const int32_t fields = CountOf(Get(rs, u"Fields"));
  if (fields <= 0) {
    Try([&] { late::Call(rs, u"Close"); });
    return;
  }
  // The shown column starts out as the bound one. When widths are given, the first column wider
  // than 0 replaces it, so "0;1440" hides the key and shows column index 1; if no width is
  // positive, the key itself is shown.
  const int32_t b = std::clamp(lookup.BoundColumn - 1, 0, fields - 1);
  int32_t d = b;
  if (!lookup.ColumnWidths.empty()) {
    const std::vector<std::u16string> widths = SplitAt(lookup.ColumnWidths, u';');
    for (size_t w = 0; w < widths.size(); ++w) {
      if (rt::Val(rt::Trim(widths[w])) > 0 && static_cast<int32_t>(w) < fields) {
        d = static_cast<int32_t>(w);
        break;
      }
    }
  } else if (lookup.ColumnCount >= 2 && b == 0) {
    d = 1;
  }
  // A ColumnCount of 2 can meet a query that returns one field; d = 1 is then brought back to 0.
  d = std::min(d, fields - 1);
  std::vector<LookupRow> rows;
  rows.reserve(64);
  while (true) {
    bool eof = true;
    if (!Try([&] { eof = late::Flag(rs, u"EOF"); }) || eof) break;
    LookupRow row;
    // Key and display text are read in separate steps, so a value that cannot be read becomes an
    // empty text and the row is still kept.
    Try([&] { row.KeyText = TextOf(late::FieldValue(rs, Index(b))); });
    Try([&] { row.DisplayText = TextOf(late::FieldValue(rs, Index(d))); });
    AppendDisplay(lookup, row.DisplayText);
    rows.push_back(std::move(row));
    if (rows.size() >= kLookupRowLimit) break;
    // A failed move ends the loop; going on would read the same record again.
    if (!Try([&] { late::Call(rs, u"MoveNext"); })) break;
  }
  Try([&] { late::Call(rs, u"Close"); });
  // A query without rows leaves HasRows false, so the field is treated as one without a list and
  // ResolveKey accepts what is typed.
  if (!rows.empty()) {
    lookup.HasRows = true;
    lookup.Rows = std::move(rows);
  }
}

bool EndsWithId(std::u16string_view name) {
  // A name that is just "ID" does not count, so callers can cut off two characters and still have
  // a base name.
  return name.size() > 2 && rt::TextEquals(name.substr(name.size() - 2), u"ID");
}

// Tells the table's own key fields from fields that may point to another table; DeriveSettings
// looks for no list on the former.
bool IsKeyField(const rt::Variant& field, int32_t position, const std::u16string& name, std::u16string_view table,
                const std::map<std::u16string, bool>& primaryKeys) {
  int32_t attributes = 0;
  Try([&] { attributes = rt::ToLong(Get(field, u"Attributes")); });
  if (attributes & 16) return true;
  const std::u16string trimmed = rt::Trim(name);
  // DeriveSettings stores the names trimmed and in upper case, so the search has to use the same
  // form.
  if (!primaryKeys.empty() && primaryKeys.count(rt::UpperCase(trimmed))) return true;
  bool required = false;
  if (position == 0) Try([&] { required = late::Flag(field, u"Required"); });
  if (required) return true;
  if (EndsWithId(trimmed)) {
    const std::u16string base = trimmed.substr(0, trimmed.size() - 2);
    // CustomerID in Customers is a key, since "Customer" plus "s" is the table's name. In Orders
    // the same field gives false and stays open for a lookup.
    return Same(base, table) || Same(base + u"s", table) || Same(base + u"es", table);
  }
  return position == 0 && Same(trimmed, u"ID");
}

void ReadFieldProperties(const rt::Variant& field, FieldLookup& f) {
  const auto read = [&](std::u16string_view name, auto&& apply) {
    rt::Variant v;
    // Reading a property the field does not have raises an error. A missing, Null, Empty or
    // unconvertible value leaves the default of FieldLookup in place.
    if (!Try([&] { v = Get(GetAt(field, u"Properties", rt::Variant(std::u16string(name))), u"Value"); })) return;
    if (v.isNull() || v.isEmpty()) return;
    Try([&] { apply(v); });
  };
  read(u"RowSource", [&](const rt::Variant& v) { f.RowSource = rt::Trim(rt::ToText(v)); });
  read(u"RowSourceType", [&](const rt::Variant& v) { f.RowSourceType = rt::Trim(rt::ToText(v)); });
  read(u"BoundColumn", [&](const rt::Variant& v) { f.BoundColumn = rt::ToLong(v); });
  read(u"ColumnCount", [&](const rt::Variant& v) { f.ColumnCount = rt::ToLong(v); });
  read(u"ColumnWidths", [&](const rt::Variant& v) { f.ColumnWidths = rt::Trim(rt::ToText(v)); });
  read(u"DisplayControl", [&](const rt::Variant& v) { f.DisplayControl = rt::ToLong(v); });
}

// The source a row source names: itself when it is one name, else the first
// name after FROM ("" when none is found).
std::u16string RowSourceTable(const std::u16string& source) {
  const std::u16string text = rt::Trim(source);
  if (text.empty()) return {};
  // Keywords are searched in the upper-case copy, but names are cut from text with the same
  // positions, so both must have the same length.
  const std::u16string upper = rt::UpperCase(text);
  if (!upper.starts_with(u"SELECT"))
    return text.size() > 1 && text.front() == u'[' && text.back() == u']' ? text.substr(1, text.size() - 2) : text;
  const size_t from = upper.find(u" FROM ");
  if (from == std::u16string::npos) return {};
  // Six is the length of " FROM " with its two spaces. "SELECT [ID] FROM [Order Types];" gives
  // Order Types, as a bracketed name runs to its closing bracket.
  size_t at = from + 6;
  while (at < text.size() && text[at] == u' ') ++at;
  if (at < text.size() && text[at] == u'[') {
    const size_t end = text.find(u']', at + 1);
    return end == std::u16string::npos ? std::u16string() : text.substr(at + 1, end - at - 1);
  }
  // A name without brackets ends at the first space, semicolon, comma or closing parenthesis.
  size_t end = at;
  while (end < text.size() && text[end] != u' ' && text[end] != u';' && text[end] != u',' && text[end] != u')') ++end;
  return text.substr(at, end - at);
}

void SetTableQuery(FieldLookup& f, std::u16string source, int32_t columns) {
  // The table is read from source before the next line moves the text away.
  f.ListTable = RowSourceTable(source);
  f.RowSource = std::move(source);
  f.RowSourceType = u"Table/Query";
  f.BoundColumn = 1;
  f.ColumnCount = columns;
  f.DisplayControl = 111;
}

// The key comes first to agree with the BoundColumn of 1 that SetTableQuery sets. An empty display
// gives a query of the key alone.
std::u16string SelectList(std::u16string_view key, std::u16string_view display, std::u16string_view table) {
  std::u16string sql = u"SELECT " + QuoteSqlName(key);
  if (!display.empty()) sql += u", " + QuoteSqlName(display);
  return sql + u" FROM " + QuoteSqlName(table);
}

void FromHiddenQuery(const rt::Variant& db, std::u16string_view table, FieldLookup& f) {
  // For the field CustomerID of Orders the name tried first is ~sq_cOrders~sq_cCustomerID. If
  // there is none, the loop below takes the first query whose name contains both parts.
  rt::Variant q = QueryDef(db, u"~sq_c" + std::u16string(table) + u"~sq_c" + f.FieldName);
  if (!late::IsSet(q)) {
    rt::Variant defs = Nothing();
    Try([&] { defs = Get(db, u"QueryDefs"); });
    const int32_t n = CountOf(defs);
    for (int32_t i = 0; i < n; ++i) {
      rt::Variant candidate = Nothing();
      Try([&] { candidate = GetAt(defs, u"Item", Index(i)); });
      const std::u16string name = NameOf(candidate);
      // The "~" after the table name keeps a search for Order from matching a query that belongs
      // to Orders.
      if (name.starts_with(u"~sq_") && Contains(name, u"~sq_c" + std::u16string(table) + u"~") &&
          Contains(name, u"~sq_c" + f.FieldName)) {
        q = candidate;
        break;
      }
    }
  }
  if (!late::IsSet(q)) return;
  std::u16string sql;
  Try([&] { sql = rt::Trim(rt::ToText(Get(q, u"SQL"))); });
  // An empty SQL text leaves RowSource empty, so DeriveSettings goes on to the relationships.
  f.RowSource = sql;
  if (!sql.empty()) {
    SetTableQuery(f, sql, 2);
    // The widths matter here as zero or not zero: they hide the key column and make LoadQueryRows
    // show the second one.
    f.ColumnWidths = u"0;2";
  }
}

void FromRelations(const rt::Variant& db, std::u16string_view table, FieldLookup& f) {
  rt::Variant relations = Nothing();
  Try([&] { relations = Get(db, u"Relations"); });
  const int32_t n = CountOf(relations);
  for (int32_t i = 0; i < n; ++i) {
    rt::Variant rel = Nothing();
    std::u16string foreignTable, primaryTable, foreignName, keyField;
    Try([&] { rel = GetAt(relations, u"Item", Index(i)); });
    Try([&] { foreignTable = rt::ToText(Get(rel, u"ForeignTable")); });
    Try([&] { primaryTable = rt::ToText(Get(rel, u"Table")); });
    rt::Variant relFields = Nothing();
    Try([&] { relFields = Get(rel, u"Fields"); });
    // Wanted is a relationship in which this table holds the foreign key; one from a table to
    // itself is passed over. The comparison further down uses its first field pair.
    if (!Same(foreignTable, table) || Same(primaryTable, table) || CountOf(relFields) < 1) continue;
    rt::Variant first = Nothing();
    Try([&] { first = GetAt(relFields, u"Item", Index(0)); });
    Try([&] { foreignName = rt::ToText(Get(first, u"ForeignName")); });
    if (!Same(foreignName, f.FieldName)) continue;
    keyField = NameOf(first);
    const rt::Variant lookupTable = TableDef(db, primaryTable);
    if (!late::IsSet(lookupTable)) continue;
    rt::Variant fields = Nothing();
    Try([&] { fields = Get(lookupTable, u"Fields"); });
    std::u16string display;
    const int32_t count = CountOf(fields);
    // The shown field is the first one of the primary table that is not the key. A name that
    // cannot be read is empty, so the loop moves on to the next field.
    for (int32_t k = 0; k < count && display.empty(); ++k) {
      rt::Variant fld = Nothing();
      Try([&] { fld = GetAt(fields, u"Item", Index(k)); });
      const std::u16string name = NameOf(fld);
      if (!Same(name, keyField)) display = name;
    }
    if (!display.empty()) {
      SetTableQuery(f, SelectList(keyField, display, primaryTable), 2);
      f.ColumnWidths = u"0;1440";
    } else {
      // A table that has nothing but its key still gives a list, with the keys shown as they are.
      SetTableQuery(f, SelectList(keyField, u"", primaryTable), 1);
    }
    return;
  }
}

// Last resort, based on names alone: CustomerID looks for the tables Customers, Customeres and
// Customer in that order and takes the first that exists.
void FromNamingRules(const rt::Variant& db, std::u16string_view table, FieldLookup& f) {
  std::u16string lookupName, keyField;
  rt::Variant lookupTable = Nothing();
  const std::u16string& name = f.FieldName;
  if (EndsWithId(name)) {
    const std::u16string base = name.substr(0, name.size() - 2);
    for (const std::u16string& candidate : {base + u"s", base + u"es", base}) {
      // A field must not take its list from the table it belongs to.
      if (Same(candidate, table)) continue;
      lookupTable = TableDef(db, candidate);
      if (late::IsSet(lookupTable)) {
        lookupName = candidate;
        break;
      }
    }
    keyField = name;
  } else if (Same(name, u"SHIPVIA") && !Same(table, u"Shippers")) {
    lookupTable = TableDef(db, u"Shippers");
    if (late::IsSet(lookupTable)) lookupName = u"Shippers";
    // The field name does not follow the ID pattern here, so the key of the other table has to be
    // given by name.
    keyField = u"ShipperID";
  }
  if (!late::IsSet(lookupTable) || Same(lookupName, table)) return;
  rt::Variant fields = Nothing();
  Try([&] { fields = Get(lookupTable, u"Fields"); });
  const int32_t count = CountOf(fields);
  for (int32_t k = 0; k < count; ++k) {
    rt::Variant fld = Nothing();
    int32_t type = 0;
    Try([&] { fld = GetAt(fields, u"Item", Index(k)); });
    Try([&] { type = rt::ToLong(Get(fld, u"Type")); });
    const std::u16string display = NameOf(fld);
    // The first field of one of these types that is not the key becomes the display text. Without
    // one RowSource stays empty, and the field gets no list.
    if ((type == 10 || type == 12 || type == 11) && !Same(display, keyField)) {
      SetTableQuery(f, SelectList(keyField, display, lookupName), 2);
      f.ColumnWidths = u"0;2";
      return;
    }
  }
}

}  // namespace

void LookupCache::LoadRows(const rt::Variant& database, FieldLookup& lookup) {
  // The row part is emptied first, since the loaders append to DisplayList and leave HasRows alone
  // when they find nothing.
  lookup.HasRows = false;
  lookup.Rows.clear();
  lookup.DisplayList.clear();
  if (Same(lookup.RowSourceType, u"value list")) {
    LoadValueList(lookup);
  } else {
    LoadQueryRows(database, lookup);
  }
}

void LookupCache::DeriveSettings(const rt::Variant& db, LookupCacheEntry& entry) {
  // Loaded turns true only at the very end, so after an early return the next GetEntry derives the
  // entry again.
  entry.Loaded = false;
  entry.FieldLookups.clear();
  if (!late::IsSet(db)) return;
  const std::u16string& table = entry.TableName;
  // A table takes precedence; a saved query is looked for only when no table has the name.
  const rt::Variant tableDef = TableDef(db, table);
  rt::Variant fields = Nothing();
  if (late::IsSet(tableDef)) {
    Try([&] { fields = Get(tableDef, u"Fields"); });
  } else {
    const rt::Variant queryDef = QueryDef(db, table);
    if (late::IsSet(queryDef)) Try([&] { fields = Get(queryDef, u"Fields"); });
  }
  if (!late::IsSet(fields)) return;
  const int32_t count = CountOf(fields);
  if (count <= 0) return;
  const bool isTable = late::IsSet(tableDef);
  std::map<std::u16string, bool> primaryKeys;
  if (isTable) {
    rt::Variant indexes = Nothing();
    Try([&] { indexes = Get(tableDef, u"Indexes"); });
    const int32_t n = CountOf(indexes);
    for (int32_t i = 0; i < n; ++i) {
      rt::Variant index = Nothing();
      bool primary = false;
      Try([&] { index = GetAt(indexes, u"Item", Index(i)); });
      Try([&] { primary = late::Flag(index, u"Primary"); });
      if (!primary) continue;
      rt::Variant keyFields = Nothing();
      Try([&] { keyFields = Get(index, u"Fields"); });
      const int32_t k = CountOf(keyFields);
      for (int32_t j = 0; j < k; ++j) {
        rt::Variant fld = Nothing();
        Try([&] { fld = GetAt(keyFields, u"Item", Index(j)); });
        const std::u16string name = NameOf(fld);
        // A primary key over several fields enters each of them, so none of them gets a list.
        if (!name.empty()) primaryKeys[rt::UpperCase(rt::Trim(name))] = true;
      }
    }
  }
  entry.FieldLookups.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    FieldLookup f;
    rt::Variant field = Nothing();
    Try([&] { field = GetAt(fields, u"Item", Index(i)); });
    f.FieldName = NameOf(field);
    // Key fields are recognised for tables only; for a saved query each field goes through the
    // search for a list.
    const bool key = isTable && IsKeyField(field, i, f.FieldName, table, primaryKeys);
    if (!key) {
      ReadFieldProperties(field, f);
      // Each source is tried only while RowSource is still empty, so the field's own property wins
      // over the hidden query, that over a relationship, and that over the naming rules.
      if (f.RowSource.empty()) FromHiddenQuery(db, table, f);
      if (f.RowSource.empty()) FromRelations(db, table, f);
      if (f.RowSource.empty()) FromNamingRules(db, table, f);
    }
    if (!f.RowSource.empty()) LoadRows(db, f);
    entry.FieldLookups[static_cast<size_t>(i)] = std::move(f);
  }
  entry.Loaded = true;
}

int32_t LookupCache::FindEntry(std::u16string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (Same(entries_[i].TableName, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t LookupCache::GetEntry(const rt::Variant& database, std::u16string_view name) {
  const std::u16string trimmed = rt::Trim(name);
  if (trimmed.empty()) return -1;
  int32_t index = FindEntry(trimmed);
  if (index < 0) {
    // The index is the old size, which is where the new entry lands. The entry stays even if
    // deriving fails, so Count includes it.
    index = static_cast<int32_t>(entries_.size());
    entries_.emplace_back().TableName = trimmed;
  } else if (entries_[static_cast<size_t>(index)].Loaded) {
    return index;
  }
  // The reference is taken after emplace_back, because growing the vector can move the entries.
  LookupCacheEntry& entry = entries_[static_cast<size_t>(index)];
  entry.TableName = trimmed;
  DeriveSettings(database, entry);
  return index;
}

// The pointer leads into the cache and must not be kept past Clear. It is null for a blank table
// name, an entry that could not be derived or an unknown field.
const FieldLookup* LookupCache::FindField(const rt::Variant& database, std::u16string_view table,
                                          std::u16string_view field) {
  const int32_t index = GetEntry(database, table);
  if (index < 0) return nullptr;
  for (const FieldLookup& f : entries_[static_cast<size_t>(index)].FieldLookups) {
    if (Same(f.FieldName, field)) return &f;
  }
  return nullptr;
}

std::u16string LookupCache::DisplayText(const rt::Variant& database, std::u16string_view table,
                                        std::u16string_view field, const rt::Variant& value, bool& isLookup,
                                        std::u16string& displayList) {
  // Both outputs are reset before the first return, so a Null value reports no lookup even for a
  // field that has a list.
  isLookup = false;
  displayList.clear();
  if (value.isNull() || value.isEmpty()) return {};
  const std::u16string s = rt::ToText(value);
  const FieldLookup* f = FindField(database, table, field);
  if (!f || !f->HasRows) return s;
  isLookup = true;
  displayList = f->DisplayList;
  for (const LookupRow& row : f->Rows) {
    // The first row with the key wins. If no row has it, the stored value is returned as text
    // while isLookup stays true.
    if (Same(row.KeyText, s)) return row.DisplayText;
  }
  return s;
}

bool LookupCache::IsLookupField(const rt::Variant& database, std::u16string_view table, std::u16string_view field) {
  const FieldLookup* f = FindField(database, table, field);
  return f && f->HasRows;
}

std::u16string NotInListMessage(std::u16string_view table, std::u16string_view field, std::u16string_view listTable) {
  const std::u16string where = listTable.empty() ? std::u16string(u"the table its list comes from")
                                                 : u"table '" + std::u16string(listTable) + u"'";
  return u"The text you entered in [" + std::u16string(table) + u"].[" + std::u16string(field) +
         u"] isn't an item in the list, or you cannot add or change a record because a related record is required "
         u"in " + where + u". Choose an item of the list, or press Esc to undo the field.";
}

std::u16string LookupCache::ListTableOf(const rt::Variant& database, std::u16string_view table,
                                        std::u16string_view field) {
  const FieldLookup* f = FindField(database, table, field);
  if (!f) return {};
  // ListTable is filled only for derived sources. For a row source taken from the field's own
  // properties the name is worked out here, and a value list gives "".
  return f->ListTable.empty() && f->RowSourceType == u"Table/Query" ? RowSourceTable(f->RowSource) : f->ListTable;
}

bool LookupCache::ResolveKey(const rt::Variant& database, std::u16string_view table, std::u16string_view field,
                             const std::u16string& typed, std::u16string& key) {
  // Set up front, so the returns that find no matching row hand back the typed text unchanged.
  key = typed;
  // Blank text passes without a look at the list, which lets a lookup field be emptied.
  if (rt::Trim(typed).empty()) return true;
  const FieldLookup* f = FindField(database, table, field);
  if (!f || !f->HasRows) return true;
  for (const LookupRow& row : f->Rows) {
    // Rows are tested in order, display text and key together. With the rows 1/"2" and 2/"x",
    // typing 2 matches the first row's display text and gives the key 1.
    if (Same(row.DisplayText, typed) || Same(row.KeyText, typed)) {
      key = row.KeyText;
      return true;
    }
  }
  return false;
}

}  // namespace classic
