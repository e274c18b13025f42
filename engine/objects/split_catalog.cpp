// The page-level steps of splitting a database: refreshing the page view
// after bulk releases, finding how far the file can be cut, dropping the
// moved tables from the front end, removing interface objects and queries
// from the back end, and writing the link rows straight into the catalog.
// All of them run inside the transaction the caller holds, and each fails
// whole: a catalog read or write that fails raises, so that the caller rolls
// the transaction back instead of keeping a split that skipped a change.
#include <set>

#include "automation/conv.h"
#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/catalog/record_writer.h"
#include "engine/index/index_page.h"
#include "engine/index/index_walk.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/relations.h"
#include "engine/objects/table_read_watch.h"
#include "engine/objects/tabledefs.h"
#include "engine/rows/data_page.h"
#include "engine/storage/database_file.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map.h"

namespace objects {

namespace {

using storage::page::kPageSize;
// Lower bound for cutting the file: the shrink scan examines no page numbered below this.
constexpr int32_t kFloor = storage::page::kFirstReusablePage;

bool StartsWithMSys(const std::u16string& name) {
  return name.size() >= 4 && rt::TextEquals(std::u16string_view(name).substr(0, 4), u"MSys");
}

// Callers narrow TYPE to 16 bits before asking, which is why the large codes appear as negative
// numbers here: 32770, for example, narrows to 32770 - 65536 = -32766. An unnarrowed value would
// match none of them.
bool IsUiObjectType(int32_t type) {
  return type == 5 || type == -32768 || type == -32766 || type == -32764 || type == -32761 || type == -32756;
}

}  // namespace

// Resets both the writer's state and the engine caches of this file; without an open file there is
// nothing to reset and the call returns quietly.
void Database::RefreshPageDirectoryNow() {
  if (!IsOpen || FileNumber <= 0) return;
  storage::ResetWriterState(FileState());
  storage::ResetEngineCaches(FileState());
}

// Returns the page count the file can be cut to, but neither cuts it nor changes TotalPages; that
// is left to the caller. A return value equal to TotalPages means there is nothing to cut.
int32_t Database::PrepareShrinkTrailingFreePages() {
  if (!IsOpen || FileNumber <= 0 || TotalPages <= kFloor) return TotalPages;
  int32_t n = TotalPages;
  while (n > kFloor) {
    // Page numbers start at 0, so n - 1 is the last page of a file of n pages. With 100 pages of
    // which 97 to 99 are released, n falls to 97 and the scan stops at page 96. A released page
    // below one still in use is not reached.
    const storage::Bytes page = storage::CatalogReader::ReadPageBytes(FileState(), TotalPages, n - 1);
    const uint8_t type = page[storage::page::kTypeOffset];
    if (type != storage::page::kTypeReleased && type != storage::page::kTypeHeader) break;
    --n;
  }
  // Takes the trailing pages out of the global usage map while TotalPages still covers them.
  for (int32_t p = n; p < TotalPages; ++p) storage::SetGlobalPageUsage(FileState(), TotalPages, p, false);
  return n;
}

// Takes table names separated by "|" and returns how many table rows left MSysObjects. It works in
// three stages: collect the pages and descriptors, delete the catalog rows, release the pages.
// Collecting must come first, because the page lists are read from the definition pages and the
// descriptors from collection entries that are forgotten along the way.
int32_t Database::BulkDropMovedTablesForSplit(const std::u16string& tableList) {
  if (!IsOpen || FileNumber <= 0 || ReadOnly) return 0;
  std::set<std::u16string> movedNames, droppedRelations;
  std::set<int32_t> movedTables, relationIds;
  std::vector<int32_t> tdefPages, continuation, indexPages;
  std::vector<storage::TableDescriptor> descriptors;  // of tdefPages, in order
  size_t start = 0;
  // The bound is inclusive so that an empty list or a trailing separator yields one last empty
  // name, which is skipped. For "A|B" start takes the values 0 and 2, then 4, which ends the loop.
  while (start <= tableList.size()) {
    size_t bar = tableList.find(u'|', start);
    if (bar == std::u16string::npos) bar = tableList.size();
    const std::u16string name = rt::Trim(tableList.substr(start, bar - start));
    start = bar + 1;
    if (name.empty()) continue;
    TableReadWatch::NoteChange(name);
    movedNames.insert(rt::UpperCase(name));
    auto def = TableDefs ? TableDefs->Find(name) : nullptr;
    if (def) {
      const int32_t t = def->Descriptor.TdefPage;
      // Page 2 holds the definition of MSysObjects, so it and the pages before it are out of
      // bounds. The insert test keeps a table named twice from having its pages released twice.
      if (t > 2 && t < TotalPages && movedTables.insert(t).second) {
        tdefPages.push_back(t);
        descriptors.push_back(def->Descriptor);
        const storage::Bytes first = storage::CatalogReader::ReadPageBytes(FileState(), TotalPages, t);
        // The continuation and index lists are read only from a page that is still marked as a
        // table definition; on any other type the same offsets would yield arbitrary page numbers.
        if (first[storage::page::kTypeOffset] == storage::page::kTypeTableDef) {
          for (int32_t p : TdefContinuationPages(*this, first)) continuation.push_back(p);
          for (int32_t p : TdefIndexPages(*this, first)) indexPages.push_back(p);
        }
      }
    }
    // Done after the descriptor has been copied, since the collection may drop its entry here.
    if (TableDefs) TableDefs->ForgetTable(name);
  }
  // With no definition page collected, the catalog rows and the Relations collection stay as they
  // are.
  if (tdefPages.empty()) return 0;

  // A relationship goes when either of its two tables moves. This has to run before the
  // MSysObjects pass, because it fills droppedRelations, by which that pass recognises the
  // relationship objects to delete.
  DeleteCatalogRowsWhere(*this, u"MSYSRELATIONSHIPS",
                    [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
                      const std::u16string referenced =
                          rt::UpperCase(CatalogText(ColumnValueOf(d, row, u"SZREFERENCEDOBJECT")));
                      const std::u16string object = rt::UpperCase(CatalogText(ColumnValueOf(d, row, u"SZOBJECT")));
                      if (!movedNames.count(referenced) && !movedNames.count(object)) return false;
                      const std::u16string rel = CatalogText(ColumnValueOf(d, row, u"SZRELATIONSHIP"));
                      if (!rel.empty()) droppedRelations.insert(rt::UpperCase(rel));
                      return true;
                    });
  int32_t dropped = 0;
  DeleteCatalogRowsWhere(*this, u"MSYSOBJECTS", [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
    const std::u16string name = rt::UpperCase(CatalogText(ColumnValueOf(d, row, u"NAME")));
    const int32_t type = static_cast<int16_t>(CatalogLong(ColumnValueOf(d, row, u"TYPE")));
    const int32_t id = CatalogLong(ColumnValueOf(d, row, u"ID"));
    if (type == 1 && movedNames.count(name)) {
      ++dropped;
      return true;
    }
    if (type == 8 && !name.empty() && droppedRelations.count(name)) {
      // Remembered for the MSysACEs pass below, which deletes the permission rows of these
      // relationships along with those of the tables.
      if (id != 0) relationIds.insert(id);
      return true;
    }
    return false;
  });
  DeleteCatalogRowsWhere(*this, u"MSYSACES", [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
    const int32_t id = CatalogLong(ColumnValueOf(d, row, u"OBJECTID"));
    // movedTables holds definition page numbers and is compared with object ids here: a local
    // table's id is the number of its definition page. An id of 0, which an unreadable cell may
    // also give, matches nothing.
    return id != 0 && (movedTables.count(id) || relationIds.count(id));
  });
  DeleteCatalogRowsWhere(*this, u"MSYSNAVPANEOBJECTIDS",
                    [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
                      const int32_t id = LeadingNumber(ColumnValueOf(d, row, u"ID"));
                      return id != 0 && movedTables.count(id);
                    });
  DeleteCatalogRowsWhere(*this, u"MSYSNAVPANEGROUPTOOBJECTS",
                    [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
                      const int32_t id = LeadingNumber(ColumnValueOf(d, row, u"OBJECTID"));
                      return id != 0 && movedTables.count(id);
                    });

  auto release = [&](int32_t p) {
    // Guards against page numbers out of range, since the lists come from links stored in the
    // file; releasing one of the first pages would damage the database itself.
    if (p > 2 && p < TotalPages) ReleasePage(*this, p);
  };
  for (size_t i = 0; i < tdefPages.size(); ++i) {
    const int32_t t = tdefPages[i];
    // The data pages are listed while the table is still whole, and its definition page is
    // released after them, because the search is keyed by that page.
    const std::vector<int32_t> dataPages = storage::FindAllDataPages(FileState(), TotalPages, t);
    ReleaseTableLongValues(*this, descriptors[i]);
    for (int32_t p : dataPages) release(p);
    release(t);
  }
  for (int32_t p : indexPages) release(p);
  for (int32_t p : continuation) release(p);

  // The old collection may still hold the relationships just deleted, so an empty one with the
  // same parent takes its place.
  auto fresh = std::make_shared<objects::Relations>();
  fresh->SetParent(std::static_pointer_cast<Database>(shared_from_this()));
  Relations = fresh;
  return dropped;
}

// Empties a table at page level: its first data page is kept empty, the
// other data pages and the index pages below each root are released, each
// root becomes an empty leaf and the row counts become 0.
void EmptyTableStorage(Database& db, storage::TableDescriptor& table) {
  // Changes only the descriptor it is handed, so a caller working on a copy must store it back, as
  // RemoveObjects does.
  const int32_t t = table.TdefPage;
  if (db.FileNumber <= 0 || t <= 2 || t >= db.TotalPages) return;
  storage::FileEngine& file = db.FileState();
  const std::vector<int32_t> pages = storage::FindAllDataPages(file, db.TotalPages, t);
  ReleaseTableLongValues(db, table);
  if (!pages.empty()) {
    const int32_t f = pages.front();
    if (f > 2 && f < db.TotalPages) {
      const storage::Bytes page = storage::CatalogReader::ReadPageBytes(file, db.TotalPages, f);
      if (page[storage::page::kTypeOffset] == storage::page::kTypeData) {
        // The owner is read from the old page and put into the empty one, so the page still
        // belongs to the same table.
        const int32_t owner = storage::Le32(&page[storage::datapage::kOwnerOffset]);
        storage::PageWriter::WritePageBytes(file, db.TotalPages, f, rows::EmptyDataPage(owner));
        storage::SetTablePageMaps(file, db.TotalPages, t, f, true);
      }
    }
    for (int32_t p : pages) {
      // The first page is passed over here because it stays with the table; releasing it would
      // hand out a page that the table's maps still list.
      if (p <= 2 || p >= db.TotalPages || p == f) continue;
      ReleasePage(db, p);
      storage::SetTablePageMaps(file, db.TotalPages, t, p, false);
    }
  }
  // Read only now, after the long values and the page maps were dealt with. A copy taken earlier
  // and written back at the end would undo whatever those steps changed on this page.
  storage::Bytes tdef = storage::CatalogReader::ReadPageBytes(file, db.TotalPages, t);
  if (tdef[storage::page::kTypeOffset] != storage::page::kTypeTableDef) return;
  namespace td = storage::tdef;
  table.RowCount = 0;
  storage::PutLe32(&tdef[td::kRowCount], 0);
  const std::vector<int32_t> roots = TdefIndexRoots(tdef);
  for (size_t i = 0; i < roots.size(); ++i) {
    const size_t counter = td::kRealIndexCounters + td::kRealIndexCounterSize * i;
    // Only counters that lie wholly within the first definition page are reset; the test keeps the
    // four-byte write from running past the end of the buffer.
    if (counter + td::kRealIndexCounterRows + 4 <= static_cast<size_t>(kPageSize))
      storage::PutLe32(&tdef[counter + td::kRealIndexCounterRows], 0);
    const int32_t r = roots[i];
    if (r <= 2 || r >= db.TotalPages) continue;
    // The pages below the root are collected before the root is overwritten, since the walk starts
    // from it. The root keeps its page number, so the root references in the definition stay
    // valid.
    for (int32_t p : idx::CollectIndexTreePages(file, db.TotalPages, r, false))
      if (p != r && p > 2 && p < db.TotalPages) ReleasePage(db, p);
    storage::PageWriter::WritePageBytes(file, db.TotalPages, r, idx::EmptyLeafPage(t));
  }
  // Written once at the end, carrying the zeroed row count and all index counters together.
  storage::PageWriter::WritePageBytes(file, db.TotalPages, t, tdef);
}

namespace {

// The shared walk of the two removals: deletes the MSysObjects rows `isRemoved`
// selects, then their dependent rows. Returns the rows removed.
template <class IsRemoved>
int32_t RemoveObjects(Database& db, IsRemoved&& isRemoved) {
  // The caller must have checked that TableDefs and MSysObjects exist; both are used here without
  // a test.
  std::set<int32_t> ids;
  int32_t removed = 0, keptQueries = 0;
  auto objectsTable = db.TableDefs->Find(u"MSYSOBJECTS");
  storage::TableDescriptor d = objectsTable->Descriptor;
  // All rows are read before the first delete, so rows and locators stay matched by index while
  // the table shrinks. The descriptor copy goes through every delete and is stored back after the
  // loop.
  CatalogRows all = ReadCatalogRows(db, d);
  for (size_t i = 0; i < all.rows.size(); ++i) {
    const auto& row = all.rows[i];
    const std::u16string name = CatalogText(ColumnValueOf(d, row, u"NAME"));
    const int32_t type = static_cast<int16_t>(CatalogLong(ColumnValueOf(d, row, u"TYPE")));
    if (!isRemoved(name, type)) {
      // Counts the queries that survive, which decides below how MSysQueries is cleared.
      if (type == 5) ++keptQueries;
      continue;
    }
    const int32_t id = CatalogLong(ColumnValueOf(d, row, u"ID"));
    DeleteCatalogRow(db, d, all.locators[i]);
    if (id != 0) ids.insert(id);
    ++removed;
  }
  objectsTable->Descriptor = d;
  if (removed <= 0) return 0;
  if (auto queries = db.TableDefs->Find(u"MSYSQUERIES")) {
    // With no query left every row of MSysQueries is obsolete, so the table is emptied page by
    // page, which is far less work than deleting row by row. If even one query remains, only the
    // rows of removed ids may go.
    if (keptQueries == 0) {
      storage::TableDescriptor q = queries->Descriptor;
      EmptyTableStorage(db, q);
      queries->Descriptor = q;
    } else {
      DeleteCatalogRowsWhere(db, u"MSYSQUERIES",
                        [&](const storage::TableDescriptor& qd, const std::vector<rt::Variant>& row) {
                          const int32_t id = CatalogLong(ColumnValueOf(qd, row, u"OBJECTID"));
                          return id != 0 && ids.count(id);
                        });
    }
  }
  if (!ids.empty()) {
    DeleteCatalogRowsWhere(db, u"MSYSACES", [&](const storage::TableDescriptor& a, const std::vector<rt::Variant>& row) {
      // No test for 0 is needed here, because ids never receives 0.
      return ids.count(CatalogLong(ColumnValueOf(a, row, u"OBJECTID"))) > 0;
    });
    DeleteCatalogRowsWhere(db, u"MSYSNAVPANEOBJECTIDS",
                      [&](const storage::TableDescriptor& n, const std::vector<rt::Variant>& row) {
                        const int32_t id = LeadingNumber(ColumnValueOf(n, row, u"ID"));
                        return id != 0 && ids.count(id);
                      });
    DeleteCatalogRowsWhere(db, u"MSYSNAVPANEGROUPTOOBJECTS",
                      [&](const storage::TableDescriptor& n, const std::vector<rt::Variant>& row) {
                        const int32_t id = LeadingNumber(ColumnValueOf(n, row, u"OBJECTID"));
                        return id != 0 && ids.count(id);
                      });
  }
  return removed;
}

}  // namespace

int32_t Database::BulkRemoveUiObjectsFromBackend() {
  // RemoveObjects relies on these checks, so they must stay ahead of the call.
  if (FileNumber <= 0 || TotalPages <= 0 || ReadOnly || !TableDefs || !TableDefs->Find(u"MSYSOBJECTS")) return 0;
  const int32_t removed =
      RemoveObjects(*this, [](const std::u16string& name, int32_t type) { return !StartsWithMSys(name) && IsUiObjectType(type); });

  // The database's start-up properties go with the front end.
  auto objectsTable = TableDefs->Find(u"MSYSOBJECTS");
  // Copied afresh because RemoveObjects has stored a changed descriptor; one taken before that
  // call would be out of date.
  storage::TableDescriptor d = objectsTable->Descriptor;
  CatalogRows all = ReadCatalogRows(*this, d);
  const int cProp = ColumnOf(d, u"LVPROP");
  // Without an LvProp column the loop body does not run at all.
  for (size_t i = 0; i < all.rows.size() && cProp >= 0; ++i) {
    // A copy, because the whole row is written back with just this one value changed to null. The
    // row itself stays in MSysObjects.
    auto row = all.rows[i];
    if (CatalogLong(ColumnValueOf(d, row, u"TYPE")) != 2 ||
        !rt::TextEquals(CatalogText(ColumnValueOf(d, row, u"NAME")), u"MSysDb"))
      continue;
    if (!rt::IsNullOrEmpty(row[static_cast<size_t>(cProp)])) {
      row[static_cast<size_t>(cProp)] = rt::Variant::Null();
      catalog::UpdateRowAt(FileState(), TotalPages, d, all.locators[i], row, u"Database.BulkRemoveUiObjectsFromBackend");
    }
    // There is one such row to deal with, so the walk ends at it whether or not it held
    // properties.
    break;
  }
  objectsTable->Descriptor = d;
  if (TableDefs->Find(u"MSYSACCESSSTORAGE")) {
    // The storage goes first and the collection entry second, so that the table can still be
    // looked up by name while it is being dropped.
    DropTableStorage(u"MSysAccessStorage", true);
    TableDefs->ForgetTable(u"MSYSACCESSSTORAGE");
  }
  // Replaced even when nothing was removed, unlike in BulkRemoveQueries; QueryDef objects obtained
  // earlier are no longer part of the database's collection.
  auto fresh = std::make_shared<objects::QueryDefs>();
  fresh->SetDatabase(std::static_pointer_cast<Database>(shared_from_this()));
  QueryDefs = fresh;
  return removed;
}

int32_t Database::BulkRemoveQueries() {
  if (FileNumber <= 0 || TotalPages <= 0 || ReadOnly || !TableDefs || !TableDefs->Find(u"MSYSOBJECTS")) return 0;
  const int32_t removed =
      RemoveObjects(*this, [](const std::u16string& name, int32_t type) { return type == 5 && !StartsWithMSys(name); });
  // Nothing left the catalog, so the loaded QueryDefs still match it and are kept.
  if (removed == 0) return 0;
  auto fresh = std::make_shared<objects::QueryDefs>();
  fresh->SetDatabase(std::static_pointer_cast<Database>(shared_from_this()));
  QueryDefs = fresh;
  return removed;
}

// Looks for the type 3 row named "Tables" and answers its id. The constant serves when MSysObjects
// is not loaded, when no such row exists or when its id is not a usable number.
int32_t Database::GetTablesParentId() {
  int32_t result = kTablesContainerId;
  auto objectsTable = TableDefs ? TableDefs->Find(u"MSYSOBJECTS") : nullptr;
  if (!objectsTable) return result;
  const auto& d = objectsTable->Descriptor;
  for (const auto& row : ReadCatalogRows(*this, d).rows) {
    const rt::Variant id = ColumnValueOf(d, row, u"ID");
    if (rt::TextEquals(CatalogText(ColumnValueOf(d, row, u"NAME")), u"Tables") &&
        CatalogLong(ColumnValueOf(d, row, u"TYPE")) == 3 && rt::IsNumeric(id) && CatalogLong(id) != 0)
      return CatalogLong(id);
  }
  return result;
}

// Answers one more than the highest id in the range from kFirstSyntheticId up to, but not
// including, kContainerRootId. If the range holds the first id and the first id + 4, the answer is
// the first id + 5; gaps are not filled. Nothing is reserved, so a second call before the new row
// is inserted gives the same number.
int32_t Database::GetNextSyntheticObjectId() {
  int32_t result = kFirstSyntheticId;
  auto objectsTable = TableDefs ? TableDefs->Find(u"MSYSOBJECTS") : nullptr;
  if (!objectsTable) return result;
  const auto& d = objectsTable->Descriptor;
  for (const auto& row : ReadCatalogRows(*this, d).rows) {
    const rt::Variant v = ColumnValueOf(d, row, u"ID");
    if (!rt::IsNumeric(v)) continue;
    const int32_t id = CatalogLong(v);
    // Ids from the container root upwards are ignored, as they would otherwise push the result out
    // of the range.
    if (id < catalog::kContainerRootId && id >= result) result = id + 1;
  }
  return result;
}

// Writes one MSysObjects row and then its permission rows in MSysACEs. Nothing is written for a
// read-only or closed database, and the caller gets no sign of it. The id is taken as given,
// without a check for duplicates.
void Database::FastInsertCatalogObject(int32_t id, int32_t parentId, const std::u16string& name, int32_t type,
                                       const std::u16string& database, const std::u16string& connect,
                                       const std::u16string& foreignName) {
  TableReadWatch::NoteChange(rt::Trim(name));
  if (FileNumber <= 0 || TotalPages <= 0 || ReadOnly) return;
  if (!TableDefs) return;
  auto objectsTable = TableDefs->Find(u"MSYSOBJECTS");
  auto aces = TableDefs->Find(u"MSYSACES");
  if (!objectsTable) return;
  // Parsed from the file rather than taken from the collection, so the insert starts from the
  // definition as it stands on page 2.
  storage::TableDescriptor d = storage::CatalogReader::ParseTableDef(FileState(), TotalPages, 2, u"MSysObjects");
  if (d.ColumnCount < 17) return;
  // The type is stored as a 16-bit value below; without this check a larger number would be cut
  // silently to another type. Error 6 is the overflow error.
  if (type < -32768 || type > 32767) rt::Raise(6, u"Database.FastInsertCatalogObject");
  std::u16string db = rt::Trim(database);
  // An explicit database path wins; the connect string is searched for one only when none was
  // given.
  if (db.empty() && !rt::Trim(connect).empty()) db = ExtractDatabasePath(connect);
  std::u16string fn = rt::Trim(foreignName);
  // A link without a foreign name points to a table of its own name: linking "Orders" with an
  // empty foreignName stores "Orders" in both columns.
  if (type == 6 && fn.empty()) fn = name;
  const rt::Variant conn = type == 6 ? GetCatalogConnectValue(connect, db) : rt::Variant::Null();
  const rt::Variant owner = rt::Variant::FromBytes({0xA6, 0x33});
  const rt::Variant now = NowDate();

  // Every column starts as null and put skips columns the table does not have, so catalogs with
  // differing column sets can be filled by the same code.
  std::vector<rt::Variant> values(d.Columns.size(), rt::Variant::Null());
  auto put = [](std::vector<rt::Variant>& row, const storage::TableDescriptor& t, std::u16string_view c, rt::Variant v) {
    const int i = ColumnOf(t, c);
    if (i >= 0) row[static_cast<size_t>(i)] = std::move(v);
  };
  put(values, d, u"ID", id);
  put(values, d, u"PARENTID", parentId);
  put(values, d, u"NAME", name);
  put(values, d, u"TYPE", static_cast<int16_t>(type));
  put(values, d, u"DATECREATE", now);
  put(values, d, u"DATEUPDATE", now);
  put(values, d, u"OWNER", owner);
  put(values, d, u"FLAGS", int32_t{0});
  put(values, d, u"DATABASE", type == 6 && !db.empty() ? rt::Variant(db) : rt::Variant::Null());
  put(values, d, u"CONNECT", conn);
  put(values, d, u"FOREIGNNAME", type == 6 && !fn.empty() ? rt::Variant(fn) : rt::Variant::Null());
  InsertCatalogRow(*this, d, values);
  // The insert worked on the freshly parsed descriptor, so it replaces the one in the collection
  // to keep the two in step.
  objectsTable->Descriptor = d;

  if (!aces || aces->Descriptor.ColumnCount < 4) return;
  storage::TableDescriptor a = aces->Descriptor;
  // Finding the parent's SIDs means reading all of MSysACEs, so the list is kept for the next
  // call. It holds for one file and one parent; a change of either rebuilds it.
  if (!(AceSidCacheFileNumber == FileNumber && AceSidCacheParentId == parentId && AceSidCache)) {
    auto sids = rt::Collection::Make();
    // The new object takes over the SIDs that have an entry on its parent: three such rows on the
    // parent give three rows for the object.
    for (const auto& row : ReadCatalogRows(*this, a).rows)
      if (LeadingNumber(ColumnValueOf(a, row, u"OBJECTID")) == parentId &&
          !rt::IsNullOrEmpty(ColumnValueOf(a, row, u"SID")))
        sids->Append(ColumnValueOf(a, row, u"SID"));
    // Ensures at least one permission row for the object even when the parent has none.
    if (sids->Count() == 0) sids->Append(owner);
    AceSidCache = sids;
    AceSidCacheFileNumber = FileNumber;
    AceSidCacheParentId = parentId;
  }
  // The collection counts from 1. The descriptor copy is carried through all inserts and stored
  // back once after the loop.
  for (int32_t i = 1; i <= AceSidCache->Count(); ++i) {
    std::vector<rt::Variant> ace(a.Columns.size(), rt::Variant::Null());
    put(ace, a, u"ACM", int32_t{1048575});
    put(ace, a, u"FINHERITABLE", false);
    put(ace, a, u"OBJECTID", id);
    put(ace, a, u"SID", AceSidCache->ItemAt(i));
    InsertCatalogRow(*this, a, ace);
  }
  aces->Descriptor = a;
}

}  // namespace objects
