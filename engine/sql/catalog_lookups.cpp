/*
 * Answers whether a table or query of a given name exists. Names lose their brackets first, then
 * the open collections are asked, and the catalog is read if they have no match. Errors in these
 * steps count as not found.
 */
#include "engine/sql/catalog_lookups.h"

#include "automation/text.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/catalog_rows.h"

namespace sql {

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

bool HasTableName(objects::Database& db, const std::u16string& name) {
  const std::u16string key = objects::WithoutBrackets(name);
  if (key.empty() || !db.TableDefs) return false;
  if (db.TableDefs->Find(key)) return true;
  return CatalogRowQuietly([&] { return db.HasTableName(key); });
}

bool HasQueryName(objects::Database& db, const std::u16string& name) {
  const std::u16string key = objects::WithoutBrackets(name);
  if (key.empty()) return false;
  try {
    // The collection is loaded on first use; if that throws, the catalog is still tried.
    if (!db.QueryDefs) db.GetQueryDefs();
    if (db.QueryDefs && db.QueryDefs->Find(key)) return true;
  } catch (...) {
  }
  if (!db.TableDefs) return false;
  return CatalogRowQuietly([&] { return db.HasQueryName(key); });
}

CatalogNameLookups DatabaseNameLookups(objects::Database& db) {
  CatalogNameLookups lookups;
  // The functions hold a reference to db, so they must not outlive it.
  lookups.HasTableName = [&db](const std::u16string& n) { return HasTableName(db, n); };
  lookups.HasQueryName = [&db](const std::u16string& n) { return HasQueryName(db, n); };
  return lookups;
}

}  // namespace sql
