// Dropping a local table or a saved query from the catalog. Each drop is one
// catalog change (D3): its row deletes and page releases commit together, and
// a failure undoes them and reaches the caller, so a drop never leaves pages
// that no catalog row owns.
#include "automation/conv.h"
#include "automation/text.h"
#include "engine/index/row_scan.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/database.h"
#include "engine/objects/table_read_watch.h"
#include "engine/objects/tabledefs.h"
#include "engine/storage/database_file.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/table_def.h"
#include "engine/storage/usage_map.h"

namespace objects {

namespace {

// Releases the long-value pages the rows of the table at definition page
// tdef hold; a definition that cannot be read releases nothing.
void ReleaseLongValuesAt(Database& db, const std::u16string& name, int32_t tdef) {
  storage::TableDescriptor d;
  // Just the parse is guarded. An error while the long values are being released passes on to the
  // caller, whose transaction then undoes the drop.
  try {
    d = storage::CatalogReader::ParseTableDef(db.FileState(), db.TotalPages, tdef, name);
  } catch (const rt::Error&) {
    return;
  }
  ReleaseTableLongValues(db, d);
}

}  // namespace

// Works in a fixed order inside one transaction: collect the pages the definition leads to, delete
// the catalog rows, then release the pages. The TableDefs entry is left in place;
// DropTableCompletely removes it. A name that TableDefs does not hold leaves t at 0, and then at
// most the MSysObjects row is deleted.
void Database::DropTableStorage(const std::u16string& name, bool defer) {
  TableReadWatch::NoteChange(rt::Trim(name));
  DropStatementsReading(name);
  const std::u16string n = rt::UpperCase(rt::Trim(name));
  if (!TableDefs || !IsOpen) return;
  if (ReadOnly) rt::Raise(3027, u"Database.DropTableStorage", u"Cannot update. Database or object is read-only.");
  int32_t t = 0;
  if (auto def = TableDefs->Find(n)) t = def->Descriptor.TdefPage;

  CatalogTransaction tx(*this);
  std::vector<int32_t> continuation, indexPages;
  // Page numbers come from cached or stored data, so they are checked against the file's size, and
  // pages 0 to 2 are never released here.
  if (t > 2 && t < TotalPages) {
    const storage::Bytes first =
        storage::CatalogReader::ReadPageBytes(FileState(), TotalPages, t);
    // A page of another type means the number does not lead to a table definition, and following
    // its fields could free pages that belong to something else.
    if (first[storage::page::kTypeOffset] == storage::page::kTypeTableDef) {
      continuation = TdefContinuationPages(*this, first);
      indexPages = TdefIndexPages(*this, first);
      ReleaseLongValuesAt(*this, name, t);
    } else {
      t = 0;  // not a table definition: nothing of it is freed
    }
  }
  DeleteCatalogRowsWhere(
      *this, u"MSYSOBJECTS",
      [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
        const rt::Variant type = ColumnValueOf(d, row, u"TYPE");
        return !type.isNull() && CatalogLong(type) == 1 &&
               rt::TextEquals(CatalogText(ColumnValueOf(d, row, u"NAME")), n);
      },
      true);
  // LeadingNumber answers 0 for Null, so running these deletes with t at 0 would remove rows that
  // name no object at all.
  if (t > 2) {
    DeleteCatalogRowsWhere(*this, u"MSYSACES", [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
      const rt::Variant v = ColumnValueOf(d, row, u"OBJECTID");
      return rt::IsNumeric(v) && CatalogLong(v) == t;
    });
    DeleteCatalogRowsWhere(*this, u"MSYSNAVPANEOBJECTIDS",
                    [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
                      return LeadingNumber(ColumnValueOf(d, row, u"ID")) == t;
                    });
    DeleteCatalogRowsWhere(*this, u"MSYSNAVPANEGROUPTOOBJECTS",
                    [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
                      return LeadingNumber(ColumnValueOf(d, row, u"OBJECTID")) == t;
                    });
  }
  if (t > 2 && t < TotalPages) {
    auto release = [&](int32_t p) {
      if (p > 2 && p < TotalPages) ReleasePage(*this, p);
    };
    // The list of data pages is complete before the first page is released, and the definition
    // page, by which they are found, goes last.
    const std::vector<int32_t> dataPages = storage::FindAllDataPages(FileState(), TotalPages, t);
    for (int32_t p : dataPages) release(p);
    for (int32_t p : indexPages) release(p);
    for (int32_t p : continuation) release(p);
    release(t);
  }
  tx.Commit();
  // With defer set, the writer state and engine caches are left as they are; DropTableCompletely
  // takes that path.
  if (!defer) {
    storage::ResetWriterState(FileState());
    storage::ResetEngineCaches(FileState());
  }
}

// Storage goes first: if it raises, the entry is not forgotten and the collection still matches
// the file, where the table was restored.
void Database::DropTableCompletely(const std::u16string& name) {
  DropTableStorage(name, true);
  if (TableDefs) TableDefs->ForgetTable(name);
}

// Unlike a table drop, this returns without an error on a read-only or closed database, so the
// caller cannot tell that nothing was deleted.
void Database::DeleteQueryCatalogRows(const std::u16string& name) {
  DropStatementsReading(WithoutBrackets(name));
  const std::u16string n = WithoutBrackets(name);
  if (n.empty() || !IsOpen || FileNumber <= 0 || TotalPages <= 0 || ReadOnly || !TableDefs) return;
  if (!TableDefs->Find(u"MSYSOBJECTS")) return;
  CatalogTransaction tx(*this);
  int32_t q = 0;
  DeleteCatalogRowsWhere(
      *this, u"MSYSOBJECTS",
      [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
        if (CatalogLong(ColumnValueOf(d, row, u"TYPE")) != 5 ||
            !rt::TextEquals(CatalogText(ColumnValueOf(d, row, u"NAME")), n))
          return false;
        // The test also records the ID of the row it accepts. Because the scan stops at the first
        // hit, q belongs to the one row deleted.
        q = CatalogLong(ColumnValueOf(d, row, u"ID"));
        return true;
      },
      true);
  // Compared with 0 rather than tested for being positive, since query ids can have the top bit
  // set and read as negative: 0x80000020 is one. With q at 0, byObjectId would match rows whose
  // OBJECTID is Null.
  if (q != 0) {
    auto byObjectId = [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
      return CatalogLong(ColumnValueOf(d, row, u"OBJECTID")) == q;
    };
    DeleteCatalogRowsWhere(*this, u"MSYSQUERIES", byObjectId);
    DeleteCatalogRowsWhere(*this, u"MSYSACES", byObjectId);
    DeleteCatalogRowsWhere(*this, u"MSYSNAVPANEOBJECTIDS",
                    [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
                      return LeadingNumber(ColumnValueOf(d, row, u"ID")) == q;
                    });
    DeleteCatalogRowsWhere(*this, u"MSYSNAVPANEGROUPTOOBJECTS",
                    [&](const storage::TableDescriptor& d, const std::vector<rt::Variant>& row) {
                      return LeadingNumber(ColumnValueOf(d, row, u"OBJECTID")) == q;
                    });
  }
  tx.Commit();
}

}  // namespace objects
