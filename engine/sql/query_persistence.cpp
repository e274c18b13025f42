/*
 * Saves one query under its trimmed name, with every row written inside one CatalogTransaction.
 * PersistQueryDef checks the database and its system tables, encodes the SQL into rows, then lets
 * ScanCatalog walk MSysObjects once to choose the id, parent and owner. Those choices feed every
 * later write: old MSysQueries rows go first, then the object row is inserted or updated, an
 * access row is added if none exists, and the encoded rows follow. Commit comes last, so an
 * exception at any earlier step leaves the catalog as it was.
 */
#include "engine/sql/query_persistence.h"

#include <exception>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/msys_queries.h"
#include "engine/sql/select_executor.h"

namespace sql {

namespace {

constexpr char16_t kQueryPersistSource[] = u"Database.PersistQueryDef";
// The casts make these ids negative, and they are compared as signed numbers: 0x80000008 is
// -2147483640 and 0xF0000000 is -268435456. Ids given to new queries start at the first and grow
// towards the second.
constexpr int32_t kFirstQueryId = static_cast<int32_t>(0x80000008u);
constexpr int32_t kContainerBand = static_cast<int32_t>(0xF0000000u);
constexpr int32_t kTablesContainerId = static_cast<int32_t>(0xF0000002u);

// Names are passed in upper case. A database without a TableDefs collection is reported like one
// that lacks the table, so the caller gets a usable pointer or an exception.
std::shared_ptr<objects::TableDef> SystemTable(objects::Database& db, std::u16string_view upper) {
  auto t = db.TableDefs ? db.TableDefs->Find(upper) : nullptr;
  if (!t)
    rt::Raise(rt::OnBase(3265), kQueryPersistSource,
              u"Item not found in this collection: this database has no system table '" + std::u16string(upper) +
                  u"', which saved queries are written to. Check the file (verify and repair it).");
  return t;
}

// A column the table lacks, or a row shorter than the column list, gives an empty Variant, so
// callers can ask for optional columns without checking bounds.
rt::Variant Cell(const storage::TableDescriptor& d, const std::vector<rt::Variant>& row, std::u16string_view upper) {
  const int c = objects::ColumnOf(d, upper);
  return c >= 0 && static_cast<size_t>(c) < row.size() ? row[static_cast<size_t>(c)] : rt::Variant();
}

// What the MSysObjects walk finds for one query name.
struct CatalogScan {
  rt::Variant owner = catalog::DefaultOwnerValue();
  int32_t parentId = catalog::kNoParentId;
  bool tablesSeen = false;
  int32_t nextFreeId = kFirstQueryId;
  int32_t existingId = 0;
  // Kept apart from existingId because a matching row may carry id 0, and such a row must still be
  // updated rather than inserted a second time.
  bool existingSeen = false;
  storage::RowLocator existingLocator;
};

// Collects everything in one pass, whatever the row order. The values preset in CatalogScan stay
// in force where no row supplies a better one.
CatalogScan ScanCatalog(objects::Database& db, const storage::TableDescriptor& d, const std::u16string& name) {
  CatalogScan s;
  objects::CatalogRows all = objects::ReadCatalogRows(db, d);
  for (size_t i = 0; i < all.rows.size(); ++i) {
    const auto& row = all.rows[i];
    const std::u16string rowName = objects::CatalogText(Cell(d, row, u"NAME"));
    const int32_t type = objects::CatalogLong(Cell(d, row, u"TYPE"));
    const int32_t id = objects::CatalogLong(Cell(d, row, u"ID"));
    if (type == 3 && rt::TextEquals(rowName, u"Tables")) {
      // A nonzero id here overrides a parent borrowed earlier from an ordinary object, and
      // tablesSeen stops later rows from replacing it.
      if (id != 0) s.parentId = id;
      s.tablesSeen = true;
      const rt::Variant owner = Cell(d, row, u"OWNER");
      if (!rt::IsNullOrEmpty(owner) && !(owner.isByteArray() && owner.bytes().bytes.empty())) s.owner = owner;
    } else if ((type == 1 || type == 5) && !catalog::StartsWithFolded(rowName, u"MSys") &&
               !catalog::StartsWithFolded(rowName, u"~")) {
      // Fallback for a catalog whose Tables row has not been met yet: borrow the parent of a user
      // table or query, skipping system and temporary-style names and the listed special ids.
      const rt::Variant parent = Cell(d, row, u"PARENTID");
      if (!s.tablesSeen && rt::IsNumeric(parent)) {
        const int32_t p = objects::CatalogLong(parent);
        if (p != 0 && p != 1 && p != kContainerBand && p != kTablesContainerId) s.parentId = p;
      }
    }
    if (type == 5 && rt::TextEquals(rowName, name) && !s.existingSeen) {
      s.existingId = id;
      s.existingSeen = true;
      s.existingLocator = all.locators[i];
    }
    // Only ids between the first query id and the container band count, so positive ids and
    // containers are passed over. With 0x80000008 and 0x80000009 in use, the result is 0x8000000A.
    // The object's type is not checked, since the id must be unique among all objects.
    if (id < kContainerBand && id >= s.nextFreeId) s.nextFreeId = id + 1;
  }
  return s;
}

// Values follow the descriptor's column order, matched by name, so a catalog with extra or
// rearranged columns still gets a fitting row; unknown columns become Null.
std::vector<rt::Variant> ObjectRow(const storage::TableDescriptor& d, int32_t id, const CatalogScan& s,
                                   const std::u16string& name) {
  std::vector<rt::Variant> v;
  // Read once so that both date columns of a new row hold the same moment.
  const rt::Variant now = catalog::CurrentLocalDate();
  for (const auto& col : d.Columns) {
    const std::u16string c = rt::UpperCase(col.Name);
    if (c == u"ID") v.emplace_back(id);
    else if (c == u"PARENTID") v.emplace_back(s.parentId);
    else if (c == u"NAME") v.emplace_back(name);
    else if (c == u"TYPE") v.emplace_back(int16_t{5});
    else if (c == u"DATECREATE" || c == u"DATEUPDATE") v.push_back(now);
    else if (c == u"FLAGS") v.emplace_back(int32_t{0});
    else if (c == u"OWNER") v.push_back(s.owner);
    else v.push_back(rt::Variant::Null());
  }
  return v;
}

}  // namespace

void PersistQueryDef(objects::Database& db, objects::QueryDef& query) {
  // The blank-name return comes before the writable check, so a blank name raises nothing even on
  // a read-only database.
  const std::u16string name = rt::Trim(query.Name);
  if (name.empty()) return;
  db.EnsureWritable(u"PersistQueryDef");
  if (db.FileNumber <= 0 || db.TotalPages <= 0) rt::Raise(rt::OnBase(3420), kQueryPersistSource);
  auto objectsTable = SystemTable(db, u"MSYSOBJECTS");
  auto queriesTable = SystemTable(db, u"MSYSQUERIES");
  for (const char16_t* col : {u"ID", u"PARENTID", u"NAME", u"TYPE"})
    if (objects::ColumnOf(objectsTable->Descriptor, col) < 0)
      rt::Raise(rt::OnBase(3251), kQueryPersistSource, u"MSysObjects cannot hold a saved query.");
  for (const char16_t* col : {u"OBJECTID", u"ATTRIBUTE", u"FLAG", u"EXPRESSION", u"NAME1", u"NAME2"})
    if (objects::ColumnOf(queriesTable->Descriptor, col) < 0)
      rt::Raise(rt::OnBase(3251), kQueryPersistSource, u"MSysQueries cannot hold a saved query.");

  // Encoded before anything is written, so a refusal leaves the file alone.
  const std::vector<QueryRowValues> rows = EncodeQueryRows(db, query.SQL);

  objects::CatalogTransaction unit(db);
  const CatalogScan scan = ScanCatalog(db, objectsTable->Descriptor, name);
  // Reusing the id keeps the query's MSysObjects, MSysACEs and MSysQueries rows tied together
  // across saves.
  const int32_t objectId = scan.existingSeen && scan.existingId != 0 ? scan.existingId : scan.nextFreeId;

  // Old query rows.
  {
    // Row calls work on a copy of the descriptor that is stored back only after they succeed; an
    // exception midway leaves the table object's descriptor untouched.
    storage::TableDescriptor d = queriesTable->Descriptor;
    objects::CatalogRows all = objects::ReadCatalogRows(db, d);
    for (size_t i = 0; i < all.rows.size(); ++i)
      if (objects::CatalogLong(Cell(d, all.rows[i], u"OBJECTID")) == objectId)
        objects::DeleteCatalogRow(db, d, all.locators[i]);
    queriesTable->Descriptor = d;
  }

  // The MSysObjects row: a new one, or ParentId and DateUpdate of the old one.
  {
    storage::TableDescriptor d = objectsTable->Descriptor;
    if (!scan.existingSeen) {
      objects::InsertCatalogRow(db, d, ObjectRow(d, objectId, scan, name));
    } else {
      objects::CatalogRows all = objects::ReadCatalogRows(db, d);
      for (size_t i = 0; i < all.rows.size(); ++i) {
        // Matched by locator, not by name, so the row updated is exactly the one the scan chose.
        if (all.locators[i] != scan.existingLocator) continue;
        // Starting from the full stored row carries every column over except the two set below.
        std::vector<rt::Variant> values = all.rows[i];
        const int cParent = objects::ColumnOf(d, u"PARENTID"), cUpdate = objects::ColumnOf(d, u"DATEUPDATE");
        values[static_cast<size_t>(cParent)] = scan.parentId;
        if (cUpdate >= 0) values[static_cast<size_t>(cUpdate)] = catalog::CurrentLocalDate();
        catalog::UpdateRowAt(db.FileState(), db.TotalPages, d, all.locators[i], values, kQueryPersistSource);
        break;
      }
    }
    objectsTable->Descriptor = d;
  }

  // The access row, when the query has none.
  if (auto aces = db.TableDefs->Find(u"MSYSACES")) {
    storage::TableDescriptor d = aces->Descriptor;
    bool found = false;
    for (const auto& row : objects::ReadCatalogRows(db, d).rows)
      if (objects::CatalogLong(Cell(d, row, u"OBJECTID")) == objectId) found = true;
    if (!found && d.Columns.size() >= 4) {
      std::vector<rt::Variant> v;
      for (const auto& col : d.Columns) {
        const std::u16string c = rt::UpperCase(col.Name);
        if (c == u"OBJECTID") v.emplace_back(objectId);
        else if (c == u"SID") v.push_back(scan.owner);
        else if (c == u"ACM") v.emplace_back(catalog::kAcmAllRights);
        else if (c == u"FINHERITABLE") v.emplace_back(false);
        else v.push_back(rt::Variant::Null());
      }
      objects::InsertCatalogRow(db, d, v);
      aces->Descriptor = d;
    }
  }

  for (const QueryRowValues& r : rows)
    WriteMSysQueriesRows(db, objectId, r.Attribute, r.Flag, r.Expression, r.Name1, r.Name2, r.Order);

  // The purge hands its error back through the pointer. Rethrowing before Commit makes that error
  // undo the whole save.
  std::exception_ptr failure;
  catalog::PurgeNavPaneNullRows(db.FileState(), db.TotalPages, &failure);
  if (failure) std::rethrow_exception(failure);

  unit.Commit();
  // Set after Commit, so a failed save leaves the caller's CatalogId unchanged.
  query.CatalogId = objectId;
}

}  // namespace sql
