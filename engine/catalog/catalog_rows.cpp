/*
 * Reads and repairs the system catalog rows of a database file, working on pages and slots rather
 * than through SQL. The upkeep reads MSysObjects once, settles a common parent and a fallback
 * owner, then corrects the rows of ordinary objects and collects their ids. Those ids drive the
 * later steps: the saved-query callback, the access rows in MSysACEs and the flags in the
 * navigation-pane table. Steps run under Quietly or QuietWrite so that one failure does not stop
 * the rest. The page count goes by reference through the writers, so each later read uses its
 * current value.
 */
#include "engine/catalog/catalog_rows.h"

#include <algorithm>
#include <exception>
#include <set>

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/catalog/record_writer.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/row_locator.h"

namespace catalog {

namespace {

constexpr std::u16string_view kCatalogUpkeepSource = u"Catalog.EnsureTableCatalogAndACEs";

// Columns of MSysObjects the upkeep reads.
struct ObjectColumns {
  // A column the table lacks has position -1. Reads go through RowField, which turns that into
  // Null, but a write has to test the position before using it as an index.
  int id, parentId, name, type, owner, flags;
  explicit ObjectColumns(const storage::TableDescriptor& t)
      : id(ColumnPosition(t, u"ID")),
        parentId(ColumnPosition(t, u"PARENTID")),
        name(ColumnPosition(t, u"NAME")),
        type(ColumnPosition(t, u"TYPE")),
        owner(ColumnPosition(t, u"OWNER")),
        flags(ColumnPosition(t, u"FLAGS")) {}
};

// The row is recognized by name and type together, so a user's own object called "Tables" with
// another type is not taken for the container.
bool IsContainerRow(const std::u16string& name, int32_t type) { return rt::TextEquals(name, u"Tables") && type == 3; }

void RunCatalogUpkeep(storage::FileEngine& file, int32_t& totalPages, bool readOnly, int32_t targetId,
                      std::exception_ptr* failure, const SavedQueryStep* savedQueries);

}  // namespace

// Returns a reference, either into the row or to one static Null, so the result must not outlive
// the row it came from. The range check covers both the -1 of a missing column and a row shorter
// than its table.
const rt::Variant& RowField(const std::vector<rt::Variant>& row, int pos) {
  static const rt::Variant kNull = rt::Variant::Null();
  return pos >= 0 && pos < static_cast<int>(row.size()) ? row[pos] : kNull;
}

// Used by the upkeep as the owner when the container row has none of its own.
rt::Variant DefaultOwnerValue() { return rt::Variant::FromBytes({0xA6, 0x33}); }

rt::Variant CurrentLocalDate() {
  return rt::Variant::FromDate(rt::LocalNowSerial());
}

// Zero stands for "no usable number": Null, arrays, non-numeric values and numbers ToLong refuses
// end up the same. Callers rely on this and treat an id or parent of 0 as absent.
int32_t CatalogNumber(const rt::Variant& v) {
  if (v.isNull() || v.isEmpty() || v.isArray() || !rt::IsNumeric(v)) return 0;
  try {
    return rt::ToLong(v);
  } catch (const rt::Error&) {
    return 0;
  }
}

// An unreadable name becomes empty instead of raising, so one damaged row does not end a scan of
// the catalog.
std::u16string CatalogName(const rt::Variant& v) {
  if (v.isNull() || v.isEmpty() || v.isArray()) return {};
  try {
    return rt::Trim(rt::ToText(v));
  } catch (const rt::Error&) {
    return {};
  }
}

bool StartsWithFolded(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return rt::TextEquals(text.substr(0, prefix.size()), prefix);
}

bool StartsWithAnyFolded(std::u16string_view text, std::initializer_list<std::u16string_view> prefixes) {
  for (std::u16string_view p : prefixes)
    if (StartsWithFolded(text, p)) return true;
  return false;
}

// precision and scale are written only when the result is Declared; otherwise the caller's values
// stay. "DECIMAL(10,2)" has "10,2" between the brackets and gives 10 and 2, "DECIMAL(18)" gives 18
// and 0, and "DECIMAL" alone is None, which is not an error.
DecimalDeclaration DeclaredPrecisionScale(std::u16string_view typeText, uint8_t& precision, uint8_t& scale) {
  const size_t open = typeText.find(u'(');
  if (open == std::u16string_view::npos) return DecimalDeclaration::None;
  const size_t close = typeText.find(u')', open + 1);
  if (close == std::u16string_view::npos) return DecimalDeclaration::Invalid;
  const std::u16string_view inside = typeText.substr(open + 1, close - open - 1);
  const size_t comma = inside.find(u',');
  auto whole = [](std::u16string_view part, int32_t& out) {
    const std::u16string t = rt::Trim(part);
    // The limit of two characters keeps the sum below 100, so it cannot overflow and fits the
    // uint8_t results. It also refuses a third part: in "5,2,1" the text after the first comma is
    // "2,1", three characters long.
    if (t.empty() || t.size() > 2) return false;
    out = 0;
    for (char16_t c : t) {
      if (c < u'0' || c > u'9') return false;
      out = out * 10 + (c - u'0');
    }
    return true;
  };
  int32_t p = 0;
  int32_t s = 0;
  // Without a comma the count is npos, so substr takes the complete text as the precision and the
  // scale stays 0.
  if (!whole(inside.substr(0, comma), p)) return DecimalDeclaration::Invalid;
  if (comma != std::u16string_view::npos && !whole(inside.substr(comma + 1), s)) return DecimalDeclaration::Invalid;
  // kMaxScale serves as the upper limit of the precision; the scale is bounded through it, so
  // "(5,7)" is Invalid because 7 exceeds 5.
  if (p < 1 || p > rt::Decimal::kMaxScale || s > p) return DecimalDeclaration::Invalid;
  precision = static_cast<uint8_t>(p);
  scale = static_cast<uint8_t>(s);
  return DecimalDeclaration::Declared;
}

int ColumnPosition(const storage::TableDescriptor& table, std::u16string_view upperName) {
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    if (rt::TextEquals(table.Columns[i].Name, upperName)) return static_cast<int>(i);
  }
  return -1;
}

TableContent ReadTableContent(storage::FileEngine& file, int32_t totalPages, const storage::TableDescriptor& table) {
  TableContent c;
  // rows and locators run in parallel: locators[i] is the place of rows[i]. Callers depend on this
  // when they write a row back, so neither list may be filtered or sorted alone.
  c.rows = idx::ScanTableRows(file, totalPages, table, c.locators);
  return c;
}

void UpdateRowAt(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& table, storage::RowLocator at,
                 const std::vector<rt::Variant>& values, std::u16string_view source, const std::vector<bool>* changed) {
  int32_t outPage = 0;
  int16_t outSlot = 0;
  // A false result means there was no live row at that place, and it is raised so that a lost
  // correction is not taken for a success. The place returned in outPage and outSlot is dropped,
  // so callers should not use the old locator for a second write.
  if (!rows::UpdateRowInPlace(file, totalPages, table, at.page, static_cast<int16_t>(at.slot), values, outPage,
                              outSlot, changed))
    rt::Raise(3167, source, u"The catalog row at " + storage::FormatRowLocator(at) + u" is deleted: it was not updated.");
}

void DeleteRowAt(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& table, storage::RowLocator at,
                 std::u16string_view source) {
  if (!rows::RecordWriter::DeleteRecord(file, totalPages, table, at.page, static_cast<int16_t>(at.slot)))
    rt::Raise(3167, source, u"The catalog row at " + storage::FormatRowLocator(at) + u" is deleted: it was not removed.");
}

storage::TableDescriptor ReadCatalogDefinition(storage::FileEngine& file, int32_t totalPages) {
  // The definition is read from a fixed page, not looked up by name, because FindCatalogTable
  // itself needs it to find any other table.
  return storage::CatalogReader::ParseTableDef(file, totalPages, kMSysObjectsTdefPage, u"MSysObjects");
}

std::optional<storage::TableDescriptor> FindCatalogTable(storage::FileEngine& file, int32_t totalPages,
                                                         std::u16string_view name) {
  const storage::TableDescriptor catalog = ReadCatalogDefinition(file, totalPages);
  const ObjectColumns col(catalog);
  const TableContent content = ReadTableContent(file, totalPages, catalog);
  for (const auto& row : content.rows) {
    if (CatalogNumber(RowField(row, col.type)) != 1 || !rt::TextEquals(CatalogName(RowField(row, col.name)), name))
      continue;
    const int32_t id = CatalogNumber(RowField(row, col.id));
    // A table's id is also the page of its definition, so it must lie between 1 and totalPages - 1
    // before it is parsed. A row with an id outside that range is passed over, and a later row of
    // the same name can still match.
    if (id <= 0 || id >= totalPages) continue;
    return storage::CatalogReader::ParseTableDef(file, totalPages, id, CatalogName(RowField(row, col.name)));
  }
  return std::nullopt;
}

void PurgeNavPaneNullRows(storage::FileEngine& file, int32_t& totalPages) { PurgeNavPaneNullRows(file, totalPages, nullptr); }

void PurgeNavPaneNullRows(storage::FileEngine& file, int32_t& totalPages, std::exception_ptr* failure) {
  struct Purge {
    const char16_t* table;
    std::vector<const char16_t*> columns;
  };
  const Purge purges[] = {{u"MSysNavPaneObjectIDs", {u"ID", u"TYPE"}},
                          {u"MSysNavPaneGroupToObjects", {u"ID", u"GROUPID", u"OBJECTID"}}};
  for (const Purge& p : purges) {
    // Each table has its own quiet step, so a failure while reading the first does not keep the
    // second from being purged.
    Quietly([&] {
      std::optional<storage::TableDescriptor> table = FindCatalogTable(file, totalPages, p.table);
      if (!table) return;
      std::vector<int> positions;
      for (const char16_t* c : p.columns) positions.push_back(ColumnPosition(*table, c));
      const TableContent content = ReadTableContent(file, totalPages, *table);
      for (size_t i = 0; i < content.rows.size(); ++i) {
        // One Null among the listed columns is enough to remove the row, even when the others hold
        // values.
        const bool nameless = std::any_of(positions.begin(), positions.end(),
                                          [&](int pos) { return RowField(content.rows[i], pos).isNull(); });
        if (!nameless) continue;
        QuietWrite(failure,
                   [&] { DeleteRowAt(file, totalPages, *table, content.locators[i], kCatalogUpkeepSource); });
      }
    });
  }
}

// The three overloads share one body. Without a failure pointer the caller has no way to learn of
// a write that failed, and without savedQueries that step is skipped.
void EnsureTableCatalogAndACEs(storage::FileEngine& file, int32_t& totalPages, bool readOnly, int32_t targetId) {
  EnsureTableCatalogAndACEs(file, totalPages, readOnly, targetId, nullptr);
}

void EnsureTableCatalogAndACEs(storage::FileEngine& file, int32_t& totalPages, bool readOnly, int32_t targetId,
                               std::exception_ptr* failure) {
  RunCatalogUpkeep(file, totalPages, readOnly, targetId, failure, nullptr);
}

void EnsureTableCatalogAndACEs(storage::FileEngine& file, int32_t& totalPages, bool readOnly, int32_t targetId,
                               std::exception_ptr* failure, const SavedQueryStep* savedQueries) {
  RunCatalogUpkeep(file, totalPages, readOnly, targetId, failure, savedQueries);
}

namespace {

void RunCatalogUpkeep(storage::FileEngine& file, int32_t& totalPages, bool readOnly, int32_t targetId,
                      std::exception_ptr* failure, const SavedQueryStep* savedQueries) {
  if (file.fileNumber <= 0 || totalPages <= 0 || readOnly) return;
  storage::TableDescriptor catalog;
  TableContent objects;
  // This read is not tied to failure: when MSysObjects cannot be read the upkeep ends, and the
  // caller's pointer is left as it was.
  if (!Quietly([&] {
        catalog = ReadCatalogDefinition(file, totalPages);
        objects = ReadTableContent(file, totalPages, catalog);
      })) {
    return;
  }
  const ObjectColumns col(catalog);

  // Pass 1: the parent every handled object gets, and the fallback owner.
  int32_t parentId = kNoParentId;
  bool containerFound = false;
  rt::Variant fallbackOwner = DefaultOwnerValue();
  for (const auto& row : objects.rows) {
    const std::u16string name = CatalogName(RowField(row, col.name));
    const int32_t type = CatalogNumber(RowField(row, col.type));
    if (IsContainerRow(name, type)) {
      const rt::Variant& id = RowField(row, col.id);
      if (rt::IsNumeric(id) && CatalogNumber(id) != 0) {
        parentId = CatalogNumber(id);
        containerFound = true;
      }
      // The owner is taken even when the container's id was unusable, since the two values are
      // independent.
      if (!rt::IsNullOrEmpty(RowField(row, col.owner))) fallbackOwner = RowField(row, col.owner);
    } else if (type == 1 && !StartsWithFolded(name, u"MSys") && !StartsWithFolded(name, u"~") && !containerFound &&
               rt::IsNumeric(RowField(row, col.parentId))) {
      const int32_t p = CatalogNumber(RowField(row, col.parentId));
      if (p != 0 && p != 1 && p != kContainerRootId) parentId = p;
    }
  }

  // Pass 2: the handled objects and their rows.
  std::vector<int32_t> objectIds;
  std::vector<HandledQuery> queries;
  for (size_t i = 0; i < objects.rows.size(); ++i) {
    const auto& row = objects.rows[i];
    const std::u16string name = CatalogName(RowField(row, col.name));
    const int32_t type = CatalogNumber(RowField(row, col.type));
    const int32_t id = CatalogNumber(RowField(row, col.id));
    if (type != 1 && type != 5 && type != 6) continue;
    if (StartsWithFolded(name, u"MSys") || StartsWithFolded(name, u"~") || StartsWithFolded(name, u"f_")) continue;
    // A targetId of 0 handles every object that passed the filters above; any other value
    // restricts the run to the object with that id.
    if (id == 0 || (targetId != 0 && targetId != id)) continue;
    // Collected before the test for a correct row below, so an object that needs no correction
    // here still gets its access rows and navigation flags checked.
    objectIds.push_back(id);
    if (type == 5) queries.push_back({id, name});
    const int32_t flags = CatalogNumber(RowField(row, col.flags));
    const bool noOwner = rt::IsNullOrEmpty(RowField(row, col.owner));
    // Rows that are already right are not written, so repeating the upkeep does not rewrite them.
    if (CatalogNumber(RowField(row, col.parentId)) == parentId && !noOwner && (flags & 8) == 0) continue;
    QuietWrite(failure, [&] {
      // Starts from a copy of the row as read, so columns not corrected here go back with their
      // old values. Clearing bit 8 keeps the other flags: 10 becomes 2.
      std::vector<rt::Variant> values = row;
      if (col.parentId >= 0) values[col.parentId] = rt::Variant(parentId);
      if (noOwner && col.owner >= 0) values[col.owner] = fallbackOwner;
      if ((flags & 8) != 0 && col.flags >= 0) values[col.flags] = rt::Variant(static_cast<int32_t>(flags & ~8));
      UpdateRowAt(file, totalPages, catalog, objects.locators[i], values, kCatalogUpkeepSource);
    });
  }

  // Stands before the test for an empty list, so the purge also runs when no object was handled.
  PurgeNavPaneNullRows(file, totalPages, failure);
  if (objectIds.empty()) return;
  // Called after the object rows were corrected and outside any quiet step: an exception the
  // callback lets out ends the upkeep before the access rows are added.
  if (savedQueries != nullptr && !queries.empty()) (*savedQueries)(queries);

  // Access rows for the objects that have none with ACM bit 4.
  Quietly([&] {
    std::optional<storage::TableDescriptor> aces = FindCatalogTable(file, totalPages, u"MSysACEs");
    // Four columns are filled in below, so a table with fewer is left alone.
    if (!aces || aces->Columns.size() < 4) return;
    const int objectCol = ColumnPosition(*aces, u"OBJECTID");
    const int acmCol = ColumnPosition(*aces, u"ACM");
    const int sidCol = ColumnPosition(*aces, u"SID");
    const int inheritCol = ColumnPosition(*aces, u"FINHERITABLE");
    std::vector<rt::Variant> containerSids;
    std::set<int32_t> covered;
    Quietly([&] {
      const TableContent content = ReadTableContent(file, totalPages, *aces);
      for (const auto& row : content.rows) {
        const int32_t obj = CatalogNumber(RowField(row, objectCol));
        const rt::Variant& sid = RowField(row, sidCol);
        if (obj == parentId && !rt::IsNullOrEmpty(sid)) containerSids.push_back(sid);
        // An object counts as covered as soon as one of its rows has the bit: an ACM of 6 covers
        // it, an ACM of 3 does not.
        if ((CatalogNumber(RowField(row, acmCol)) & 4) != 0) covered.insert(obj);
      }
    });
    // New access rows copy the SIDs found on the container. When it has none, the fallback owner
    // takes their place, so an uncovered object still gets one row.
    if (containerSids.empty()) containerSids.push_back(fallbackOwner);
    for (int32_t id : objectIds) {
      if (covered.count(id) != 0) continue;
      // One row is added for each pair of object and SID: three uncovered objects and two SIDs
      // make six rows.
      for (const rt::Variant& sid : containerSids) {
        QuietWrite(failure, [&] {
          // Columns other than the four set here stay Null in the new row.
          std::vector<rt::Variant> values(aces->Columns.size(), rt::Variant::Null());
          if (objectCol >= 0) values[objectCol] = rt::Variant(id);
          if (sidCol >= 0) values[sidCol] = sid;
          if (acmCol >= 0) values[acmCol] = rt::Variant(kAcmAllRights);
          if (inheritCol >= 0) values[inheritCol] = rt::Variant(false);
          int32_t page = 0;
          int16_t slot = 0;
          rows::InsertRecord(file, totalPages, *aces, values, page, slot, false);
        });
      }
    }
  });

  // Navigation-pane group rows of the handled objects lose Flags bit 8.
  Quietly([&] {
    std::optional<storage::TableDescriptor> groups =
        FindCatalogTable(file, totalPages, u"MSysNavPaneGroupToObjects");
    if (!groups) return;
    const int objectCol = ColumnPosition(*groups, u"OBJECTID");
    const int flagsCol = ColumnPosition(*groups, u"FLAGS");
    const TableContent content = ReadTableContent(file, totalPages, *groups);
    for (size_t i = 0; i < content.rows.size(); ++i) {
      const int32_t obj = CatalogNumber(RowField(content.rows[i], objectCol));
      const int32_t flags = CatalogNumber(RowField(content.rows[i], flagsCol));
      // The test of flagsCol guards the index used in the write below. Rows with the bit already
      // clear are skipped, so nothing is written for them.
      if (obj <= 0 || (flags & 8) == 0 || flagsCol < 0) continue;
      // Limits the change to objects handled in this run; with a targetId, the group rows of other
      // objects keep their flags.
      if (std::find(objectIds.begin(), objectIds.end(), obj) == objectIds.end()) continue;
      QuietWrite(failure, [&] {
        std::vector<rt::Variant> values = content.rows[i];
        values[flagsCol] = rt::Variant(static_cast<int32_t>(flags & ~8));
        UpdateRowAt(file, totalPages, *groups, content.locators[i], values, kCatalogUpkeepSource);
      });
    }
  });
}

}  // namespace

}  // namespace catalog
