#include "engine/sql/catalog_lookups.h"

#include <initializer_list>

#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/catalog_rows.h"

namespace sql {

namespace {

std::u16string LookupKey(const std::u16string& name) {
  std::u16string out;
  for (char16_t c : name)
    if (c != u'[' && c != u']') out += c;
  return rt::Trim(out);
}

// Walks MSysObjects up to the first row of one of the types named key.
bool CatalogRowNamed(objects::Database& db, const std::u16string& key, std::initializer_list<int32_t> types) {
  try {
    auto objectsTable = db.TableDefs ? db.TableDefs->Find(u"MSYSOBJECTS") : nullptr;
    if (!objectsTable || !db.IsOpen) return false;
    db.MakeDatabaseCurrent(false);
    const storage::TableDescriptor& d = objectsTable->Descriptor;
    const int nameCol = ColumnPosition(d, u"NAME");
    const int typeCol = ColumnPosition(d, u"TYPE");
    if (nameCol < 0 || typeCol < 0) return false;
    for (const auto& row : ReadTableContent(db.FileNumber, db.TotalPages, d).rows) {
      if (nameCol >= static_cast<int>(row.size()) || typeCol >= static_cast<int>(row.size())) continue;
      const int32_t type = CatalogNumber(row[typeCol]);
      bool wanted = false;
      for (int32_t t : types) wanted = wanted || t == type;
      if (wanted && rt::TextEquals(CatalogName(row[nameCol]), key)) return true;
    }
  } catch (...) {
  }
  return false;
}

}  // namespace

bool HasTableName(objects::Database& db, const std::u16string& name) {
  const std::u16string key = LookupKey(name);
  if (key.empty() || !db.TableDefs) return false;
  if (db.TableDefs->Find(key)) return true;
  return CatalogRowNamed(db, key, {1, 4, 6});
}

bool HasQueryName(objects::Database& db, const std::u16string& name) {
  const std::u16string key = LookupKey(name);
  if (key.empty()) return false;
  try {
    if (!db.QueryDefs) db.GetQueryDefs();
    if (db.QueryDefs && db.QueryDefs->Find(key)) return true;
  } catch (...) {
  }
  if (!db.TableDefs) return false;
  return CatalogRowNamed(db, key, {5});
}

CatalogNameLookups DatabaseNameLookups(objects::Database& db) {
  CatalogNameLookups lookups;
  lookups.HasTableName = [&db](const std::u16string& n) { return HasTableName(db, n); };
  lookups.HasQueryName = [&db](const std::u16string& n) { return HasQueryName(db, n); };
  return lookups;
}

}  // namespace sql
