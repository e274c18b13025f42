/*
 * Answers whether a name is taken by going from the loaded collections to the stored catalog rows.
 * The name is first reduced to a bare key, and the Database method of the same name is asked when
 * the collection has no match. DatabaseNameLookups hands the same two checks to the catalog code
 * as callbacks.
 */
#include "engine/objects/catalog_lookups.h"

#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"

namespace objects {

namespace {

// A catalog read that fails counts as "no such row".
template <class F>
bool CatalogRowQuietly(F&& f) {
  try {
    return f();
  } catch (...) {
    return false;
  }
}

}  // namespace

bool HasTableName(Database& db, const std::u16string& name) {
  const std::u16string key = WithoutBrackets(name);
  if (key.empty() || !db.TableDefs) return false;
  if (db.TableDefs->Find(key)) return true;
  return CatalogRowQuietly([&] { return db.HasTableName(key); });
}

bool HasQueryName(Database& db, const std::u16string& name) {
  const std::u16string key = WithoutBrackets(name);
  if (key.empty()) return false;
  // A QueryDefs collection that cannot be loaded is treated as a miss, so the stored rows still
  // get their say.
  try {
    if (!db.QueryDefs) db.GetQueryDefs();
    if (db.QueryDefs && db.QueryDefs->Find(key)) return true;
  } catch (...) {
  }
  if (!db.TableDefs) return false;
  return CatalogRowQuietly([&] { return db.HasQueryName(key); });
}

catalog::CatalogNameLookups DatabaseNameLookups(Database& db) {
  catalog::CatalogNameLookups lookups;
  lookups.HasTableName = [&db](const std::u16string& n) { return HasTableName(db, n); };
  lookups.HasQueryName = [&db](const std::u16string& n) { return HasQueryName(db, n); };
  return lookups;
}

void RefreshCatalogDefinitions(Database& db) {
  if (!db.TableDefs || !db.IsOpen) return;
  for (const char16_t* name : {u"MSYSOBJECTS", u"MSYSACES"}) {
    auto t = db.TableDefs->Find(name);
    if (!t || t->Descriptor.TdefPage <= 0 || t->Descriptor.TdefPage >= db.TotalPages) continue;
    catalog::Quietly([&] {
      // Parsed into a local first, so a failed read leaves the old descriptor whole. The entry's
      // own Name is carried over the parsed one.
      storage::TableDescriptor d =
          storage::CatalogReader::ParseTableDef(db.FileState(), db.TotalPages, t->Descriptor.TdefPage, t->Name);
      d.Name = t->Descriptor.Name;
      t->Descriptor = std::move(d);
    });
  }
}

}  // namespace objects
