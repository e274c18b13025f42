// Row access to the system tables for catalog upkeep: whole-table reads with
// row locators, row inserts and deletes through the record writer, and the
// transaction every catalog change runs in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"
#include "engine/storage/bytes.h"
#include "engine/storage/row_locator.h"
#include "engine/storage/table_def.h"

namespace objects {

class Database;

// MSysObjects ids: a new object takes the next id from kFirstSyntheticId up,
// below the containers' ids (catalog::kContainerRootId and up);
// kTablesContainerId is the container of the tables.
inline constexpr int32_t kFirstSyntheticId = static_cast<int32_t>(0x80000008u);
inline constexpr int32_t kTablesContainerId = static_cast<int32_t>(0xF0000002u);

// Position of the column whose upper-cased name is upperName; -1 when none.
int ColumnOf(const storage::TableDescriptor& table, std::u16string_view upperName);
// The row's value in the column of that name; Null when the table has none.
rt::Variant ColumnValueOf(const storage::TableDescriptor& table, const std::vector<rt::Variant>& row,
                          std::u16string_view upperName);
// Puts value into the row's column of that name; nothing when the table has none.
void PutColumnValue(std::vector<rt::Variant>& row, const storage::TableDescriptor& table, std::u16string_view upperName,
                    rt::Variant value);
// A new MSysObjects row in the columns of table: Null but for ID, PARENTID,
// NAME, TYPE, FLAGS (0), OWNER, and DATECREATE and DATEUPDATE (both now).
std::vector<rt::Variant> NewObjectRow(const storage::TableDescriptor& table, int32_t id, int32_t parentId,
                                      const std::u16string& name, int16_t type, const rt::Variant& owner);
// False for Null, Empty, an empty text and an empty byte array.
bool HasCatalogValue(const rt::Variant& v);

struct CatalogRows {
  std::vector<std::vector<rt::Variant>> rows;
  std::vector<storage::RowLocator> locators;  // one per row
};

// Every live row of the table, in stored order.
CatalogRows ReadCatalogRows(Database& db, const storage::TableDescriptor& table);

// A catalog name as written in SQL: every "[" and "]" removed, trimmed.
std::u16string WithoutBrackets(std::u16string_view s);

// The UTF-16 little-endian text in bytes bytes at pos of b (an odd last byte
// left out); the caller has checked the bounds.
std::u16string Utf16At(const storage::Bytes& b, size_t pos, size_t bytes);

// Reads a value as text (Null and Empty give ""), trimmed; as a number (0 when
// not numeric).
std::u16string CatalogText(const rt::Variant& v);
int32_t CatalogLong(const rt::Variant& v);

// Inserts one row (values in column order) and updates the descriptor's counters.
void InsertCatalogRow(Database& db, storage::TableDescriptor& table, const std::vector<rt::Variant>& values);
// Deletes the row a locator names; raises when the slot holds no row.
void DeleteCatalogRow(Database& db, storage::TableDescriptor& table, storage::RowLocator locator);
// Deletes every row of the system table (upper-case name) that hit selects;
// first stops after the first deletion. Nothing when the file has no such
// table. A failed read or delete raises; the table's descriptor takes the new
// counts only when every selected row went.
using CatalogRowTest = std::function<bool(const storage::TableDescriptor&, const std::vector<rt::Variant>&)>;
void DeleteCatalogRowsWhere(Database& db, std::u16string_view upperTable, const CatalogRowTest& hit,
                            bool first = false);

// One catalog change as one unit: a transaction of its own when the file has
// none, else a statement savepoint inside the caller's. Commit() ends it;
// leaving the scope without Commit() undoes every write made in it and
// reloads the database's catalog, so the collections match the file again.
class CatalogTransaction {
 public:
  explicit CatalogTransaction(Database& db);
  ~CatalogTransaction();
  void Commit();
  CatalogTransaction(const CatalogTransaction&) = delete;
  CatalogTransaction& operator=(const CatalogTransaction&) = delete;

 private:
  Database& db_;
  bool ownTransaction_ = false;
  bool ownStatement_ = false;
  bool done_ = false;
};

// Whole-number reading of a catalog id held as text: the number the text
// begins with once its blanks are removed, rounded; 0 when there is none.
int32_t LeadingNumber(const rt::Variant& v);

// Page-level helpers of the drop and split operations.
// Writes the free-page image over the page and clears its bit on page 1.
void ReleasePage(Database& db, int32_t page);
// Frees, and clears, the Memo and OLE values of every row of the table.
// Long-value pages carry no owner that ties them to a table, so a table
// whose pages are released must first release these, or its values stay in
// the file. A table whose rows cannot be read is still released: its long
// values then stay behind as unreferenced pages rather than block the drop.
void ReleaseTableLongValues(Database& db, const storage::TableDescriptor& table);
// Root pages of the real indexes named in a first TDEF page.
std::vector<int32_t> TdefIndexRoots(const storage::Bytes& tdefPage);
// Continuation pages of the TDEF chain that starts at page t (at most 32).
std::vector<int32_t> TdefContinuationPages(Database& db, const storage::Bytes& first);
// Every page of the index trees of a TDEF (roots included).
std::vector<int32_t> TdefIndexPages(Database& db, const storage::Bytes& first);

// The current local date and time as a Date value.
rt::Variant NowDate();

}  // namespace objects
