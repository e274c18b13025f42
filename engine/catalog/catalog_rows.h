// Rows of the system tables that the catalog writers keep: the MSysObjects
// row of a new object, the MSysACEs rows of objects without access rows, and
// the upkeep that brings existing catalog rows in line after a new object was
// registered. Everything here works on the file's pages and rows directly;
// the system tables are found through their MSysObjects rows (MSysObjects
// itself is the definition on page 2).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"
#include "engine/index/row_scan.h"
#include "engine/storage/table_def.h"

namespace catalog {

inline constexpr int32_t kMSysObjectsTdefPage = 2;
inline constexpr int32_t kNoParentId = static_cast<int32_t>(0xF0000001u);
inline constexpr int32_t kContainerRootId = static_cast<int32_t>(0xF0000000u);
inline constexpr int32_t kAcmAllRights = 1048575;

// The owner value used when the catalog offers none: the two bytes A6 33.
rt::Variant DefaultOwnerValue();
// The current local date and time as a Date value.
rt::Variant CurrentLocalDate();

// A value read as a number: the 32-bit integer of a numeric value, else 0.
int32_t CatalogNumber(const rt::Variant& v);
// A value read as a name: its text, trimmed of blanks at both ends.
std::u16string CatalogName(const rt::Variant& v);
// True when the first characters of text equal prefix, ignoring case, kana
// type and width.
bool StartsWithFolded(std::u16string_view text, std::u16string_view prefix);
// True when text starts with any of the prefixes, compared as StartsWithFolded.
bool StartsWithAnyFolded(std::u16string_view text, std::initializer_list<std::u16string_view> prefixes);
// The precision and scale in parentheses after a DECIMAL or NUMERIC type word
// ("DECIMAL(10,2)"; "NUMERIC(8)" has scale 0). Declared: both numbers are
// whole, the precision 1..28 and the scale 0..precision. Invalid: parentheses
// whose content is anything else.
enum class DecimalDeclaration { None, Declared, Invalid };
DecimalDeclaration DeclaredPrecisionScale(std::u16string_view typeText, uint8_t& precision, uint8_t& scale);
// Position of the column whose name equals upperName ignoring case, kana type
// and width; -1 when none.
int ColumnPosition(const storage::TableDescriptor& table, std::u16string_view upperName);

// Every live row of a table with its locators, in stored order.
struct TableContent {
  idx::TableRows rows;
  std::vector<storage::RowLocator> locators;
};
TableContent ReadTableContent(storage::FileEngine& file, int32_t totalPages, const storage::TableDescriptor& table);

// Rewrites the row at locator (as the scans give it) from values; changed
// (one flag per column) may be null. Removes the row at locator with its long
// values and index entries. Both raise 3167 from source when the slot holds
// no row: a catalog write that did not happen is never passed over.
void UpdateRowAt(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& table, storage::RowLocator at,
                 const std::vector<rt::Variant>& values, std::u16string_view source,
                 const std::vector<bool>* changed = nullptr);
void DeleteRowAt(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& table, storage::RowLocator at,
                 std::u16string_view source);

// The definition of MSysObjects (page 2).
storage::TableDescriptor ReadCatalogDefinition(storage::FileEngine& file, int32_t totalPages);
// The definition of the local table whose MSysObjects row (Type 1) has this
// name, ignoring case; none when the catalog has no such row.
std::optional<storage::TableDescriptor> FindCatalogTable(storage::FileEngine& file, int32_t totalPages,
                                                         std::u16string_view name);

// The catalog upkeep after a new object: puts the local tables, saved queries
// and linked tables (all, or only the one with targetId when it is not 0)
// under the "Tables" container, gives them an owner when they lack one, clears
// Flags bit 8 in MSysObjects and in their navigation-pane group rows, and
// gives every handled object without an access row (ACM bit 4) one MSysACEs
// row per SID of the container's own access rows (else the fallback owner).
// Each step that fails is skipped; it never raises. Nothing happens on a
// read-only or closed file.
void EnsureTableCatalogAndACEs(storage::FileEngine& file, int32_t& totalPages, bool readOnly, int32_t targetId);
// The same, keeping in *failure the first row write that failed (the walk
// still goes on), for a caller whose transaction must not keep a half-done
// registration.
void EnsureTableCatalogAndACEs(storage::FileEngine& file, int32_t& totalPages, bool readOnly, int32_t targetId,
                               std::exception_ptr* failure);

// A handled saved query of the upkeep: its Id and name.
struct HandledQuery {
  int32_t id;
  std::u16string name;
};
// The step that gives saved queries without MSysQueries rows their rows
// again; it needs the open database and the statement layer, which the
// file-level upkeep lacks, so the caller passes it in.
using SavedQueryStep = std::function<void(const std::vector<HandledQuery>&)>;
// The same upkeep, calling savedQueries (when not null) with the handled
// saved queries once the catalog rows are in line and before the access rows
// are written.
void EnsureTableCatalogAndACEs(storage::FileEngine& file, int32_t& totalPages, bool readOnly, int32_t targetId,
                               std::exception_ptr* failure, const SavedQueryStep* savedQueries);

// Runs one step with errors suspended: a failing step is skipped.
template <class F>
bool Quietly(F&& f) {
  try {
    f();
    return true;
  } catch (...) {
    return false;
  }
}

// Runs one row write with errors suspended, keeping the first failure for
// callers that must not commit a half-done upkeep.
template <class F>
void QuietWrite(std::exception_ptr* failure, F&& f) {
  try {
    f();
  } catch (...) {
    if (failure != nullptr && !*failure) *failure = std::current_exception();
  }
}

// The value at pos of a row, Null when pos is outside the row.
const rt::Variant& RowField(const std::vector<rt::Variant>& row, int pos);

// Deletes the navigation-pane rows that name no object: MSysNavPaneObjectIDs
// rows with a Null Id or Type, MSysNavPaneGroupToObjects rows with a Null Id,
// GroupID or ObjectID. Never raises.
void PurgeNavPaneNullRows(storage::FileEngine& file, int32_t& totalPages);
void PurgeNavPaneNullRows(storage::FileEngine& file, int32_t& totalPages, std::exception_ptr* failure);

}  // namespace catalog
