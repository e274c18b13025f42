// CREATE [UNIQUE] INDEX and DROP INDEX. Each changes a copy of the table's
// definition and rewrites it with RebuildTableTdef, which builds every index
// of the table afresh from its rows.
//
// Guarantees:
//  I1  The rewrite runs as one unit of work (a transaction of its own, or a
//      statement savepoint inside the caller's): a failure, the duplicate-key
//      refusal of the writer included, leaves the file as it was.
//  I2  The TableDef takes the new definition only after the unit committed.
//  I3  Everything the statement names is checked before a page is written:
//      the table, that it has a definition of its own in this file (a linked
//      table has none), and, for CREATE INDEX, every key column; a unique
//      index, that no two rows hold keys the duplicate test of a new row
//      would call equal (0 and -0, texts differing in case or width).
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "automation/conv.h"

#include "automation/error.h"
#include "automation/text.h"
#include "engine/catalog/table_persistence.h"
#include "engine/catalog/tdef_writer.h"
#include "engine/objects/database.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/statement_executors.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tdef_format.h"

namespace sql {

namespace {

std::u16string Prepared(const std::u16string& statement) {
  std::u16string s = rt::Trim(statement);
  if (!s.empty() && s.back() == u';') s = rt::Trim(std::u16string_view(s).substr(0, s.size() - 1));
  return s;
}

// The characters of s from index `from` up to index `to` (exclusive); empty
// when the range is empty.
std::u16string Between(const std::u16string& s, size_t from, size_t to) {
  return to > from ? s.substr(from, to - from) : std::u16string();
}

std::shared_ptr<objects::TableDef> FindTable(objects::Database& db, const std::u16string& name) {
  auto t = db.TableDefs ? db.TableDefs->Find(name) : nullptr;
  if (!t) RaiseDdlTableNotFound(name);
  return t;
}

// Refuses a table whose definition is not a TDEF page of this file.
void RequireOwnDefinition(objects::Database& db, const objects::TableDef& t) {
  const int32_t page = t.Descriptor.TdefPage;
  bool own = !t.IsLinked() && page > 0 && page < db.TotalPages;
  if (own) {
    const storage::Bytes image =
        storage::CatalogReader::ReadPageBytes(db.FileState(), db.TotalPages, page);
    own = image[storage::page::kTypeOffset] == storage::page::kTypeTableDef;
  }
  if (!own) {
    rt::Raise(rt::OnBase(3219), kExecuteSource, u"Table '" + t.Name + u"' has no definition page in this database.");
  }
}

// Rewrites the table from d as one unit of work; the TableDef (and its
// Indexes) take d only once the unit committed.
void RewriteDefinition(objects::Database& db, objects::TableDef& table, storage::TableDescriptor& d) {
  catalog::WriteUnit unit(db.FileState(), db.TotalPages);
  catalog::RebuildTableTdef(db.FileState(), db.TotalPages, d);
  unit.Commit();
  table.SetDescriptor(d);  // also reloads the table's Indexes
}

// A key value as one text that is the same exactly when the duplicate test
// of a new row finds the values equal: numbers (and texts that read as
// numbers) by value, so 0 and -0 are one key; dates by their serial; other
// texts without regard to case, width, kana type and the written variants
// of Arabic letters. Stored key bytes cannot tell every such pair apart.
std::u16string EqualityKey(const rt::Variant& v) {
  auto numberKey = [](char16_t tag, double d) {
    if (d == 0) d = 0;  // -0 is 0
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    std::u16string key(1, tag);
    for (int i = 0; i < 4; ++i) key.push_back(static_cast<char16_t>(bits >> (16 * i)));
    return key;
  };
  if (v.isDate()) return numberKey(u'D', v.dateSerial());
  if (rt::IsNumeric(v)) {
    try {
      return numberKey(u'N', rt::ToDouble(v));
    } catch (const rt::Error&) {
      // a number no Double holds is keyed by its text
    }
  }
  return u'T' + rt::FoldText(rt::FoldArabicText(rt::ToText(v)));
}

// Refuses a unique index over rows that already hold two equal keys (3022),
// as adding the second of them would be refused. Keys with a Null are left
// to the writer: a unique index admits them, a primary key refuses them
// (3058) before any duplicate.
void RefuseEqualKeys(objects::Database& db, objects::TableDef& table, const std::vector<std::u16string>& columns,
                     bool primary) {
  std::optional<SelectRows> rows = ScanStoredRows(db, table);
  if (!rows) return;
  ExpandResult(*rows);
  std::vector<size_t> positions;
  for (const std::u16string& name : columns)
    for (size_t i = 0; i < rows->Descriptor.Columns.size(); ++i)
      if (rt::TextEquals(rows->Descriptor.Columns[i].Name, name)) {
        positions.push_back(i);
        break;
      }
  std::vector<std::u16string> keys;
  keys.reserve(rows->Rows->size());
  for (const objects::RowData& row : *rows->Rows) {
    std::u16string key;
    bool complete = true;
    for (size_t at : positions) {
      const rt::Variant& v = at < row.size() ? row[at] : rt::Variant::Null();
      if (rt::IsNullOrEmpty(v)) {
        complete = false;
        break;
      }
      const std::u16string part = EqualityKey(v);
      key.push_back(static_cast<char16_t>(part.size()));
      key.push_back(static_cast<char16_t>(part.size() >> 16));
      key += part;
    }
    if (complete) keys.push_back(std::move(key));
    else if (primary) return;
  }
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
    rt::Raise(rt::OnBase(3022), kExecuteSource,
              u"The changes you requested to the table were not successful because they would create duplicate "
              u"values in the index, primary key, or relationship.");
}

}  // namespace

void ExecuteCreateIndex(objects::Database& db, const std::u16string& statement) {
  const std::u16string s = Prepared(statement);
  const std::u16string u = rt::UpperCase(s);
  bool unique = u.find(u" UNIQUE ") != std::u16string::npos;
  const size_t p = u.find(u" ON ");
  if (p == std::u16string::npos) {
    rt::Raise(rt::OnBase(3129), kExecuteSource, u"Syntax error in CREATE INDEX statement; missing ON keyword.");
  }
  const std::u16string indexName = GetBareName(Between(s, unique ? 20 : 13, p));
  const std::u16string rest = rt::Trim(std::u16string_view(s).substr(p + 4));
  const size_t o = rest.find(u'(');
  const size_t c = rest.rfind(u')');
  const std::u16string listError = u"Syntax error in CREATE INDEX statement; missing column list in parentheses.";
  if (o == std::u16string::npos || c == std::u16string::npos || c <= o)
    rt::Raise(rt::OnBase(3129), kExecuteSource, listError);
  const std::u16string tableName = GetBareName(rest.substr(0, o));
  const std::u16string list = rest.substr(o + 1, c - o - 1);

  auto table = FindTable(db, tableName);
  const bool primary = u.find(u"WITH PRIMARY") != std::u16string::npos || rt::TextEquals(indexName, u"PrimaryKey");
  if (primary) unique = true;

  // Key columns: split at every comma, one ASC or DESC suffix dropped (keys
  // are stored ascending).
  std::vector<std::u16string> columns;
  if (!rt::Trim(list).empty()) {
    size_t start = 0;
    for (;;) {
      const size_t comma = list.find(u',', start);
      std::u16string col = rt::Trim(Between(list, start, comma == std::u16string::npos ? list.size() : comma));
      const std::u16string upper = rt::UpperCase(col);
      if (upper.size() >= 4 && upper.compare(upper.size() - 4, 4, u" ASC") == 0) {
        col = rt::Trim(std::u16string_view(col).substr(0, col.size() - 4));
      } else if (upper.size() >= 5 && upper.compare(upper.size() - 5, 5, u" DESC") == 0) {
        col = rt::Trim(std::u16string_view(col).substr(0, col.size() - 5));
      }
      columns.push_back(GetBareName(col));
      if (comma == std::u16string::npos) break;
      start = comma + 1;
    }
  }
  if (columns.empty()) rt::Raise(rt::OnBase(3129), kExecuteSource, listError);
  RequireOwnDefinition(db, *table);
  storage::TableDescriptor d = table->Descriptor;
  for (const auto& col : columns) {
    bool found = false;
    for (const auto& column : d.Columns) found = found || rt::TextEquals(column.Name, col);
    if (!found) RaiseColumnNotFound(col, table->Name);
  }

  const int32_t count = std::max<int32_t>(0, std::min<int32_t>(d.IndexCount, static_cast<int32_t>(d.Indexes.size())));
  int32_t k = 0;
  while (k < count && !rt::TextEquals(d.Indexes[k].Name, indexName)) ++k;
  if (k == count) {
    d.Indexes.resize(static_cast<size_t>(count));
    d.Indexes.emplace_back();
    d.IndexCount = static_cast<int16_t>(count + 1);
  }
  if (unique) RefuseEqualKeys(db, *table, columns, primary);
  storage::IndexDescriptor& target = d.Indexes[k];
  target.Name = indexName;
  target.IsUnique = unique;
  target.IsPrimary = primary;
  target.ColumnCount = static_cast<int16_t>(columns.size());
  target.Columns = columns;
  // A replaced entry keeps its other fields, but not the kind and stored
  // flags that would make it primary or unique against the statement.
  if (target.IndexType != storage::tdef::logicalindex::kForeignKey) {
    target.IndexType = primary ? storage::tdef::logicalindex::kPrimaryKey : 0;
    target.RealIndexFlags = 0;
  }
  RewriteDefinition(db, *table, d);
}

void RequireIndex(const objects::TableDef& table, const std::u16string& index) {
  const storage::TableDescriptor& d = table.Descriptor;
  const size_t count = std::min(static_cast<size_t>(std::max<int16_t>(d.IndexCount, 0)), d.Indexes.size());
  std::u16string names;
  for (size_t k = 0; k < count; ++k) {
    if (rt::TextEquals(d.Indexes[k].Name, index)) return;
    names += (names.empty() ? u"" : u", ") + d.Indexes[k].Name;
  }
  rt::Raise(rt::OnBase(3265), kExecuteSource,
            u"Item not found in this collection: table '" + table.Name + u"' has no index '" + index +
                u"'. Check the index's name" +
                (names.empty() ? std::u16string(u"; the table has no index.") : u"; its indexes are " + names + u"."));
}

void ExecuteDropIndex(objects::Database& db, const std::u16string& statement) {
  const std::u16string s = Prepared(statement);
  const std::u16string u = rt::UpperCase(s);
  const size_t p = u.find(u" ON ");
  if (p == std::u16string::npos) {
    rt::Raise(rt::OnBase(3129), kExecuteSource, u"Syntax error in DROP INDEX statement; missing ON keyword.");
  }
  const std::u16string indexName = GetBareName(Between(s, 11, p));
  const std::u16string tableName = GetBareName(std::u16string_view(s).substr(p + 4));
  auto table = FindTable(db, tableName);
  RequireOwnDefinition(db, *table);

  storage::TableDescriptor d = table->Descriptor;
  const int32_t count = std::max<int32_t>(0, std::min<int32_t>(d.IndexCount, static_cast<int32_t>(d.Indexes.size())));
  int32_t k = 0;
  while (k < count && !rt::TextEquals(d.Indexes[k].Name, indexName)) ++k;
  if (k == count) RequireIndex(*table, indexName);
  d.Indexes.erase(d.Indexes.begin() + k);
  d.Indexes.resize(static_cast<size_t>(count - 1));
  d.IndexCount = static_cast<int16_t>(count - 1);
  RewriteDefinition(db, *table, d);
}

}  // namespace sql
