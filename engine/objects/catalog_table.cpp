/*
 * Gives the catalog code its basic steps for reading, inserting and deleting rows and for finding
 * and releasing a table's pages. A row is a vector of values in the order of the descriptor's
 * columns, and columns are looked up by upper-case name. Inserts and deletes take the descriptor
 * by reference, so code working on a copy puts it back into TableDefs afterwards.
 * CatalogTransaction ties several such steps together so that they are kept or undone as one.
 */
#include "engine/objects/catalog_table.h"

#include <utility>

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/catalog/record_writer.h"
#include "engine/index/index_walk.h"
#include "engine/index/real_index.h"
#include "engine/index/row_scan.h"
#include "engine/objects/database.h"
#include "engine/objects/tabledefs.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_values.h"
#include "engine/rows/table_cursor.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_release.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map.h"

namespace objects {

// Drops brackets wherever they stand, not just at the ends: "[Q One]" gives "Q One" and "a[b"
// gives "ab".
std::u16string WithoutBrackets(std::u16string_view s) {
  std::u16string out;
  for (char16_t c : s)
    if (c != u'[' && c != u']') out += c;
  return rt::Trim(out);
}

// Only the column's name is upper-cased, so upperName must already be upper case or nothing
// matches. A missing column gives -1.
int ColumnOf(const storage::TableDescriptor& table, std::u16string_view upperName) {
  for (size_t i = 0; i < table.Columns.size(); ++i)
    if (rt::UpperCase(table.Columns[i].Name) == upperName) return static_cast<int>(i);
  return -1;
}

rt::Variant ColumnValueOf(const storage::TableDescriptor& table, const std::vector<rt::Variant>& row,
                          std::u16string_view upperName) {
  const int c = ColumnOf(table, upperName);
  return c >= 0 ? row[static_cast<size_t>(c)] : rt::Variant::Null();
}

// A column the table does not have is skipped without an error, so one caller can fill catalog
// tables whose columns differ.
void PutColumnValue(std::vector<rt::Variant>& row, const storage::TableDescriptor& table, std::u16string_view upperName,
                    rt::Variant value) {
  const int c = ColumnOf(table, upperName);
  if (c >= 0) row[static_cast<size_t>(c)] = std::move(value);
}

std::vector<rt::Variant> NewObjectRow(const storage::TableDescriptor& table, int32_t id, int32_t parentId,
                                      const std::u16string& name, int16_t type, const rt::Variant& owner) {
  std::vector<rt::Variant> row(table.Columns.size(), rt::Variant::Null());
  // Read once, so that both dates of a new row are the same.
  const rt::Variant now = NowDate();
  PutColumnValue(row, table, u"ID", id);
  PutColumnValue(row, table, u"PARENTID", parentId);
  PutColumnValue(row, table, u"NAME", name);
  PutColumnValue(row, table, u"TYPE", type);
  PutColumnValue(row, table, u"DATECREATE", now);
  PutColumnValue(row, table, u"DATEUPDATE", now);
  PutColumnValue(row, table, u"FLAGS", int32_t{0});
  PutColumnValue(row, table, u"OWNER", owner);
  return row;
}

bool HasCatalogValue(const rt::Variant& v) {
  if (rt::IsNullOrEmpty(v)) return false;
  if (v.isByteArray()) return !v.bytes().bytes.empty();
  return !(v.isString() && v.str().empty());
}

// The two lists run side by side: rows[i] is stored at locators[i], which DeleteCatalogRowsWhere
// depends on.
CatalogRows ReadCatalogRows(Database& db, const storage::TableDescriptor& table) {
  CatalogRows out;
  out.rows = idx::ScanTableRows(db.FileState(), db.TotalPages, table, out.locators);
  return out;
}

// Reads low byte first, so 41 00 gives U+0041. An odd last byte is dropped. The range is not
// checked against b, so the caller must keep pos + bytes within it.
std::u16string Utf16At(const storage::Bytes& b, size_t pos, size_t bytes) {
  std::u16string s;
  for (size_t i = 0; i + 1 < bytes; i += 2) s += static_cast<char16_t>(b[pos + i] | (b[pos + i + 1] << 8));
  return s;
}

std::u16string CatalogText(const rt::Variant& v) {
  if (rt::IsNullOrEmpty(v) || v.isArray()) return u"";
  return rt::Trim(rt::ToText(v));
}

// Text that is not a number and values that do not convert both give 0, so a caller cannot tell
// them from a stored 0.
int32_t CatalogLong(const rt::Variant& v) {
  if (!rt::IsNumeric(v)) return 0;
  try {
    return rt::ToLong(v);
  } catch (const rt::Error&) {
    return 0;
  }
}

void InsertCatalogRow(Database& db, storage::TableDescriptor& table, const std::vector<rt::Variant>& values) {
  int32_t page = 0;
  int16_t slot = 0;
  if (!rows::InsertRecord(db.FileState(), db.TotalPages, table, values, page, slot, false))
    rt::Raise(3022, u"Database.InsertCatalogRow", u"The catalog row was not stored.");
}

void DeleteCatalogRow(Database& db, storage::TableDescriptor& table, storage::RowLocator locator) {
  catalog::DeleteRowAt(db.FileState(), db.TotalPages, table, locator, u"Database.DeleteCatalogRow");
}

// All rows are read before the first delete, so each locator must stay valid while other rows go.
// The test sees a row before it is deleted and may take values from it. A table missing from
// TableDefs counts as having nothing to delete.
void DeleteCatalogRowsWhere(Database& db, std::u16string_view upperTable, const CatalogRowTest& hit, bool first) {
  auto table = db.TableDefs ? db.TableDefs->Find(upperTable) : nullptr;
  if (!table) return;
  storage::TableDescriptor d = table->Descriptor;
  CatalogRows all = ReadCatalogRows(db, d);
  for (size_t i = 0; i < all.rows.size(); ++i) {
    if (!hit(d, all.rows[i])) continue;
    DeleteCatalogRow(db, d, all.locators[i]);
    if (first) break;
  }
  // The deletes worked on the copy; without this the entry would keep the descriptor from before
  // them.
  table->Descriptor = d;
}

// Picks one of three roles. With no transaction active it opens its own; inside one it opens a
// statement; and when BeginStatement answers false it owns nothing, and both commit and undo are
// left to the outer unit.
CatalogTransaction::CatalogTransaction(Database& db) : db_(db) {
  if (storage::IsTransactionActive(db_.FileState())) {
    ownStatement_ = storage::PageWriter::BeginStatement(db_.FileState());
  } else {
    storage::PageWriter::BeginTransaction(db_.FileState(), db_.Name, db_.TotalPages);
    ownTransaction_ = true;
  }
}

void CatalogTransaction::Commit() {
  if (done_) return;
  if (ownTransaction_) storage::PageWriter::CommitTransaction(db_.FileState());
  else if (ownStatement_) storage::PageWriter::EndStatement(db_.FileState());
  // Set last, so if ending the unit raises, the destructor still sees it as unfinished and undoes
  // it.
  done_ = true;
}

CatalogTransaction::~CatalogTransaction() {
  // A unit nested in another one leaves the undo to the outer unit.
  if (done_ || (!ownTransaction_ && !ownStatement_)) return;
  // The original error is on its way to the caller; a failed undo leaves the
  // journal for recovery at the next open.
  rt::IgnoreErrors(u"undo on a failure already on its way to the caller", [&] {
    if (ownTransaction_)
      storage::PageWriter::RollbackTransaction(db_.TotalPages, db_.FileState());
    else if (ownStatement_)
      storage::PageWriter::RollbackStatement(db_.FileState(), db_.TotalPages);
    // The caches and TableDefs may hold state from the undone changes, so both are renewed once
    // the pages are back.
    storage::ResetEngineCaches(db_.FileState());
    if (db_.TableDefs) db_.TableDefs->Refresh();
  });
}

// Numbers are rounded; other values go through their text with ordinary and ideographic spaces
// removed, so "1 2" is read as "12".
int32_t LeadingNumber(const rt::Variant& v) {
  if (rt::IsNullOrEmpty(v) || v.isArray()) return 0;
  if (rt::IsNumeric(v) && !v.isString()) return rt::RoundToLong(rt::ToDouble(v));
  std::u16string text;
  for (char16_t c : rt::ToText(v))
    if (c != u' ' && c != u'\u3000') text += c;
  return rt::RoundToLong(rt::Val(text));
}

void ReleasePage(Database& db, int32_t page) { storage::ReleasePage(db.FileState(), db.TotalPages, page); }

void ReleaseTableLongValues(Database& db, const storage::TableDescriptor& table) {
  // A table without Memo or OLE columns has no long values to release.
  if (rows::LongValueColumnsOf(table).empty()) return;
  rows::FilePageSource source(db.FileState(), db.TotalPages);
  // Every row is decoded first (a table whose rows do not decode releases
  // nothing); a second walk then releases what each row names, so that
  // nothing is held per row.
  try {
    rows::TableCursor cursor(source, table);
    while (cursor.Next()) (void)cursor.TakeRow();
  } catch (const rt::Error&) {
    return;
  }
  // A fresh cursor, as the first one has reached the end. Errors in this walk are not caught:
  // pages may already have been released, so the caller's transaction has to undo them.
  rows::TableCursor cursor(source, table);
  while (cursor.Next())
    rows::ReleaseLongValues(db.FileState(), db.TotalPages, table,
                            rows::ReadRowSlot(db.FileState(), db.TotalPages, cursor.Place().page, cursor.Place().slot),
                            nullptr);
}

// Works on the first page of the definition alone. A buffer shorter than a page, or index
// definitions that cannot be read, give no roots.
std::vector<int32_t> TdefIndexRoots(const storage::Bytes& tdef) {
  std::vector<int32_t> roots;
  constexpr size_t kFirstPage = storage::page::kPageSize;
  if (tdef.size() < kFirstPage) return roots;
  const auto indexes = idx::RealIndexDefinitions(storage::Bytes(tdef.begin(), tdef.begin() + kFirstPage));
  if (!indexes) return roots;
  for (const idx::RealIndexDefinition& r : *indexes) roots.push_back(r.root);
  return roots;
}

// Follows the next-page links and leaves out the first page itself: links 40, 41, 0 give {40, 41}.
// The walk ends at a page number outside the file, at a page of another type, or after 32 pages,
// which also stops a chain that loops back on itself.
std::vector<int32_t> TdefContinuationPages(Database& db, const storage::Bytes& first) {
  std::vector<int32_t> pages;
  int32_t next = storage::Le32(&first[storage::tdef::kNextPage]);
  while (next > 2 && next < db.TotalPages && pages.size() < 32) {
    const storage::Bytes page =
        storage::CatalogReader::ReadPageBytes(db.FileState(), db.TotalPages, next);
    if (page[storage::page::kTypeOffset] != storage::page::kTypeTableDef) break;
    pages.push_back(next);
    next = storage::Le32(&page[storage::tdef::kNextPage]);
  }
  return pages;
}

// Must run while the definition and index pages are still intact, since it walks each tree from
// its root. Roots outside the file are skipped.
std::vector<int32_t> TdefIndexPages(Database& db, const storage::Bytes& first) {
  std::vector<int32_t> pages;
  for (int32_t root : TdefIndexRoots(first))
    if (root > 2 && root < db.TotalPages)
      for (int32_t p : idx::CollectIndexTreePages(db.FileState(), db.TotalPages, root, false)) pages.push_back(p);
  return pages;
}

rt::Variant NowDate() {
  return rt::Variant::FromDate(rt::LocalNowSerial());
}

}  // namespace objects
