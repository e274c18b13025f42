/*
 * Keeps the system tables of a database file consistent after objects are created or changed, and
 * holds helpers for reading catalog rows. The upkeep reads MSysObjects, works out a common parent
 * and a fallback owner, corrects the rows of the handled objects, and then completes their access
 * and navigation-pane rows. The file-level entry points work from a file number and page count;
 * the one for an open Database adds a step that restores the stored rows of saved queries and
 * refreshes cached definitions afterwards. Steps run with errors suspended, and callers that need
 * to know pass an exception_ptr that receives the first failed write.
 */
#include "engine/sql/catalog_rows.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <set>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/date.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"
#include "engine/rows/record_writer.h"
#include "engine/sql/query_persistence.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/sql_statement.h"
#include "sys/clock.h"

namespace sql {

namespace {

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
    // Later failures do not replace the first one, and a null failure pointer means that the
    // caller wants errors dropped.
    if (failure != nullptr && !*failure) *failure = std::current_exception();
  }
}

// A position of -1, as ColumnPosition gives for a missing column, reads as Null, so readers need
// no check of their own. Writers do, since they index the row directly. The reference points into
// the row or to the shared Null.
const rt::Variant& Field(const std::vector<rt::Variant>& row, int pos) {
  static const rt::Variant kNull = rt::Variant::Null();
  return pos >= 0 && pos < static_cast<int>(row.size()) ? row[pos] : kNull;
}

// Reads a locator such as "12|3" as page 12, slot 3. On a false result page may already have been
// set, so the outputs must not be used then.
bool SplitLocator(const std::u16string& locator, int32_t& page, int16_t& slot) {
  const size_t bar = locator.find(u'|');
  if (bar == std::u16string::npos) return false;
  try {
    page = std::stoi(rt::Utf16ToUtf8(locator.substr(0, bar)));
    slot = static_cast<int16_t>(std::stoi(rt::Utf16ToUtf8(locator.substr(bar + 1))));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Does nothing if the locator cannot be read. The values must cover the whole row, and the place
// the row ends up in is not passed on.
void UpdateRow(int16_t fileNumber, int32_t& totalPages, storage::TableDescriptor& table, const std::u16string& locator,
               const std::vector<rt::Variant>& values) {
  int32_t page = 0;
  int16_t slot = 0;
  if (!SplitLocator(locator, page, slot)) return;
  int32_t outPage = 0;
  int16_t outSlot = 0;
  rows::UpdateRowInPlace(fileNumber, totalPages, table, page, slot, values, outPage, outSlot, nullptr);
}

// Columns of MSysObjects the upkeep reads.
struct ObjectColumns {
  int id, parentId, name, type, owner, flags;
  explicit ObjectColumns(const storage::TableDescriptor& t)
      : id(ColumnPosition(t, u"ID")),
        parentId(ColumnPosition(t, u"PARENTID")),
        name(ColumnPosition(t, u"NAME")),
        type(ColumnPosition(t, u"TYPE")),
        owner(ColumnPosition(t, u"OWNER")),
        flags(ColumnPosition(t, u"FLAGS")) {}
};

// The Id of this row is the parent that handled objects receive.
bool IsContainerRow(const std::u16string& name, int32_t type) { return rt::TextEquals(name, u"Tables") && type == 3; }

// A handled saved query: its Id and name.
struct HandledQuery {
  int32_t id;
  std::u16string name;
};
// The step that gives saved queries without MSysQueries rows their rows
// again; it needs the open Database, which the file-level upkeep lacks.
using SavedQueryStep = std::function<void(const std::vector<HandledQuery>&)>;

// Declared ahead because the public overload below calls it before its definition.
void RunCatalogUpkeep(int16_t fileNumber, int32_t& totalPages, bool readOnly, int32_t targetId,
                      std::exception_ptr* failure, const SavedQueryStep* savedQueries);

}  // namespace

// Serves as the owner when the container row has none to offer.
rt::Variant DefaultOwnerValue() { return rt::Variant::FromBytes({0xA6, 0x33}); }

rt::Variant CurrentLocalDate() {
  const sys::LocalTime now = sys::LocalNow();
  rt::DateTimeParts parts;
  parts.year = now.year;
  parts.month = now.month;
  parts.day = now.day;
  parts.hour = now.hour;
  parts.minute = now.minute;
  // A clock may report second 60 for a leap second, which the date parts are kept from seeing; 60
  // becomes 59.
  parts.second = std::min(now.second, 59);
  return rt::Variant::FromDate(rt::DateFromParts(parts).value_or(0.0));
}

// Turns whatever a catalog column holds into a number without throwing. Null, arrays, texts that
// are no number and values too large for 32 bits become 0, which callers treat as no Id, no type
// or no flags.
int32_t CatalogNumber(const rt::Variant& v) {
  if (v.isNull() || v.isEmpty() || v.isArray() || !rt::IsNumeric(v)) return 0;
  try {
    return rt::ToLong(v);
  } catch (const rt::Error&) {
    return 0;
  }
}

// Returns the trimmed name, or an empty text for Null, arrays and values that cannot become text,
// so damaged rows simply match no name.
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

// Reads the part in parentheses of a type such as DEC(5,2), giving precision 5 and scale 2; DEC(5)
// gives scale 0. Text without an opening parenthesis is None. A missing closing one, an empty or
// non-digit part, and a scale above the precision, as in (2,3), are Invalid. The outputs are
// written on Declared alone, so callers keep their defaults otherwise.
DecimalDeclaration DeclaredPrecisionScale(std::u16string_view typeText, uint8_t& precision, uint8_t& scale) {
  const size_t open = typeText.find(u'(');
  if (open == std::u16string_view::npos) return DecimalDeclaration::None;
  const size_t close = typeText.find(u')', open + 1);
  if (close == std::u16string_view::npos) return DecimalDeclaration::Invalid;
  const std::u16string_view inside = typeText.substr(open + 1, close - open - 1);
  const size_t comma = inside.find(u',');
  // Accepts one or two digits with blanks around them. The length limit rules out overflow, and
  // signs fail the digit check.
  auto whole = [](std::u16string_view part, int32_t& out) {
    const std::u16string t = rt::Trim(part);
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
  // Without a comma the position is npos, and substr then takes the whole text as the precision.
  if (!whole(inside.substr(0, comma), p)) return DecimalDeclaration::Invalid;
  if (comma != std::u16string_view::npos && !whole(inside.substr(comma + 1), s)) return DecimalDeclaration::Invalid;
  // The scale needs no upper limit of its own, as it may not exceed the precision.
  if (p < 1 || p > rt::Decimal::kMaxScale || s > p) return DecimalDeclaration::Invalid;
  precision = static_cast<uint8_t>(p);
  scale = static_cast<uint8_t>(s);
  return DecimalDeclaration::Declared;
}

// Returns the first column whose name matches, or -1. Field accepts -1, but code that writes to a
// row must test for it.
int ColumnPosition(const storage::TableDescriptor& table, std::u16string_view upperName) {
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    if (rt::TextEquals(table.Columns[i].Name, upperName)) return static_cast<int>(i);
  }
  return -1;
}

// Rows and locators run in parallel: locators[i] tells where rows[i] is stored, which later
// updates and deletes rely on.
TableContent ReadTableContent(int16_t fileNumber, int32_t totalPages, const storage::TableDescriptor& table) {
  TableContent c;
  c.rows = idx::ScanTableRows(fileNumber, totalPages, table, c.locators);
  return c;
}

storage::TableDescriptor ReadCatalogDefinition(int16_t fileNumber, int32_t totalPages) {
  return storage::CatalogReader::ParseTableDef(fileNumber, totalPages, kMSysObjectsTdefPage, u"MSysObjects");
}

// Looks for a type 1 row of that name in MSysObjects and parses the definition on the page its Id
// names. It reads the catalog afresh on each call. Read errors are passed on, so callers that must
// not fail wrap the call.
std::optional<storage::TableDescriptor> FindCatalogTable(int16_t fileNumber, int32_t totalPages,
                                                         std::u16string_view name) {
  const storage::TableDescriptor catalog = ReadCatalogDefinition(fileNumber, totalPages);
  const ObjectColumns col(catalog);
  const TableContent content = ReadTableContent(fileNumber, totalPages, catalog);
  for (const auto& row : content.rows) {
    if (CatalogNumber(Field(row, col.type)) != 1 || !rt::TextEquals(CatalogName(Field(row, col.name)), name))
      continue;
    const int32_t id = CatalogNumber(Field(row, col.id));
    // The Id doubles as a page number, so with 100 pages just 1 to 99 are usable. A row out of
    // range is passed over, and a later row of the same name can still match.
    if (id <= 0 || id >= totalPages) continue;
    return storage::CatalogReader::ParseTableDef(fileNumber, totalPages, id, CatalogName(Field(row, col.name)));
  }
  return std::nullopt;
}

void PurgeNavPaneNullRows(int16_t fileNumber, int32_t& totalPages) { PurgeNavPaneNullRows(fileNumber, totalPages, nullptr); }

// Deletes rows in which at least one of the listed columns reads as Null. Each table has its own
// Quietly, so a problem with the first does not keep the second from being purged.
void PurgeNavPaneNullRows(int16_t fileNumber, int32_t& totalPages, std::exception_ptr* failure) {
  struct Purge {
    const char16_t* table;
    std::vector<const char16_t*> columns;
  };
  const Purge purges[] = {{u"MSysNavPaneObjectIDs", {u"ID", u"TYPE"}},
                          {u"MSysNavPaneGroupToObjects", {u"ID", u"GROUPID", u"OBJECTID"}}};
  for (const Purge& p : purges) {
    Quietly([&] {
      std::optional<storage::TableDescriptor> table = FindCatalogTable(fileNumber, totalPages, p.table);
      if (!table) return;
      std::vector<int> positions;
      for (const char16_t* c : p.columns) positions.push_back(ColumnPosition(*table, c));
      // The rows are read in full before the first delete, so deleting does not disturb the loop.
      const TableContent content = ReadTableContent(fileNumber, totalPages, *table);
      for (size_t i = 0; i < content.rows.size(); ++i) {
        const bool nameless = std::any_of(positions.begin(), positions.end(),
                                          [&](int pos) { return Field(content.rows[i], pos).isNull(); });
        if (!nameless) continue;
        // Each delete stands alone: one that fails is noted and the next row is still tried.
        QuietWrite(failure, [&] {
          int32_t page = 0;
          int16_t slot = 0;
          if (SplitLocator(content.locators[i], page, slot))
            rows::RecordWriter::DeleteRecord(fileNumber, totalPages, *table, page, slot);
        });
      }
    });
  }
}

void EnsureTableCatalogAndACEs(int16_t fileNumber, int32_t& totalPages, bool readOnly, int32_t targetId) {
  EnsureTableCatalogAndACEs(fileNumber, totalPages, readOnly, targetId, nullptr);
}

void EnsureTableCatalogAndACEs(int16_t fileNumber, int32_t& totalPages, bool readOnly, int32_t targetId,
                               std::exception_ptr* failure) {
  // Without an open Database there is no way to rebuild the rows of saved queries, so that step is
  // passed as null.
  RunCatalogUpkeep(fileNumber, totalPages, readOnly, targetId, failure, nullptr);
}

namespace {

// Runs the upkeep for one object, or for all handled ones if targetId is 0. Order matters: parent
// and owner must be known before rows are corrected, and the Ids gathered in pass 2 drive the
// access and navigation-pane steps. totalPages is a reference because the writes can add pages.
void RunCatalogUpkeep(int16_t fileNumber, int32_t& totalPages, bool readOnly, int32_t targetId,
                      std::exception_ptr* failure, const SavedQueryStep* savedQueries) {
  if (fileNumber <= 0 || totalPages <= 0 || readOnly) return;
  storage::TableDescriptor catalog;
  TableContent objects;
  // If the catalog cannot be read there is nothing to work from, so the upkeep ends here. This is
  // a failed read, not a failed write, and it is not put into failure.
  if (!Quietly([&] {
        catalog = ReadCatalogDefinition(fileNumber, totalPages);
        objects = ReadTableContent(fileNumber, totalPages, catalog);
      })) {
    return;
  }
  const ObjectColumns col(catalog);

  // Pass 1: the parent every handled object gets, and the fallback owner.
  int32_t parentId = kNoParentId;
  bool containerFound = false;
  rt::Variant fallbackOwner = DefaultOwnerValue();
  for (const auto& row : objects.rows) {
    const std::u16string name = CatalogName(Field(row, col.name));
    const int32_t type = CatalogNumber(Field(row, col.type));
    if (IsContainerRow(name, type)) {
      const rt::Variant& id = Field(row, col.id);
      if (rt::IsNumeric(id) && CatalogNumber(id) != 0) {
        parentId = CatalogNumber(id);
        containerFound = true;
      }
      if (!rt::IsNullOrEmpty(Field(row, col.owner))) fallbackOwner = Field(row, col.owner);
    } else if (type == 1 && !StartsWithFolded(name, u"MSys") && !StartsWithFolded(name, u"~") && !containerFound &&
               rt::IsNumeric(Field(row, col.parentId))) {
      const int32_t p = CatalogNumber(Field(row, col.parentId));
      // Excluded values are not accepted as a parent, so a row carrying one of them does not
      // displace a better parent found earlier.
      if (p != 0 && p != 1 && p != kContainerRootId) parentId = p;
    }
  }

  // Pass 2: the handled objects and their rows.
  std::vector<int32_t> objectIds;
  std::vector<HandledQuery> queries;
  for (size_t i = 0; i < objects.rows.size(); ++i) {
    const auto& row = objects.rows[i];
    const std::u16string name = CatalogName(Field(row, col.name));
    const int32_t type = CatalogNumber(Field(row, col.type));
    const int32_t id = CatalogNumber(Field(row, col.id));
    // Other object types keep their rows as they are. Of the handled types, 5 marks the saved
    // queries gathered below.
    if (type != 1 && type != 5 && type != 6) continue;
    // System objects and names starting with ~ or f_ are left out, so they get neither a new
    // parent nor access rows here.
    if (StartsWithFolded(name, u"MSys") || StartsWithFolded(name, u"~") || StartsWithFolded(name, u"f_")) continue;
    if (id == 0 || (targetId != 0 && targetId != id)) continue;
    // Recorded before the test for needed changes, because an object whose own row is in order can
    // still lack access rows.
    objectIds.push_back(id);
    if (type == 5) queries.push_back({id, name});
    const int32_t flags = CatalogNumber(Field(row, col.flags));
    const bool noOwner = rt::IsNullOrEmpty(Field(row, col.owner));
    // A row with the right parent, an owner and flag bit 8 clear is not written again, which makes
    // repeated upkeep cheap.
    if (CatalogNumber(Field(row, col.parentId)) == parentId && !noOwner && (flags & 8) == 0) continue;
    QuietWrite(failure, [&] {
      // Starts from a copy of the row, so columns not set here keep their values.
      std::vector<rt::Variant> values = row;
      if (col.parentId >= 0) values[col.parentId] = rt::Variant(parentId);
      if (noOwner && col.owner >= 0) values[col.owner] = fallbackOwner;
      // Clears the one bit and keeps the rest: flags 10 become 2.
      if ((flags & 8) != 0 && col.flags >= 0) values[col.flags] = rt::Variant(static_cast<int32_t>(flags & ~8));
      UpdateRow(fileNumber, totalPages, catalog, objects.locators[i], values);
    });
  }

  // Comes before the early return, so it runs even if no object was handled.
  PurgeNavPaneNullRows(fileNumber, totalPages, failure);
  if (objectIds.empty()) return;
  if (savedQueries != nullptr && !queries.empty()) (*savedQueries)(queries);

  // Access rows for the objects that have none with ACM bit 4.
  Quietly([&] {
    std::optional<storage::TableDescriptor> aces = FindCatalogTable(fileNumber, totalPages, u"MSysACEs");
    // A table with fewer than four columns does not have the shape needed here and is left alone.
    if (!aces || aces->Columns.size() < 4) return;
    const int objectCol = ColumnPosition(*aces, u"OBJECTID");
    const int acmCol = ColumnPosition(*aces, u"ACM");
    const int sidCol = ColumnPosition(*aces, u"SID");
    const int inheritCol = ColumnPosition(*aces, u"FINHERITABLE");
    std::vector<rt::Variant> containerSids;
    std::set<int32_t> covered;
    Quietly([&] {
      const TableContent content = ReadTableContent(fileNumber, totalPages, *aces);
      for (const auto& row : content.rows) {
        const int32_t obj = CatalogNumber(Field(row, objectCol));
        const rt::Variant& sid = Field(row, sidCol);
        // Gathers each SID that has a row on the parent container. New rows repeat this list, so
        // an object without rights gets one row per SID: two container SIDs give two rows.
        if (obj == parentId && !rt::IsNullOrEmpty(sid)) containerSids.push_back(sid);
        // Another access row does not count: bit 4 must be set for the object to be covered.
        if ((CatalogNumber(Field(row, acmCol)) & 4) != 0) covered.insert(obj);
      }
    });
    // Ensures that an object still gets one row if the container has no usable SID.
    if (containerSids.empty()) containerSids.push_back(fallbackOwner);
    for (int32_t id : objectIds) {
      if (covered.count(id) != 0) continue;
      for (const rt::Variant& sid : containerSids) {
        QuietWrite(failure, [&] {
          // Columns that are not named below are stored as Null.
          std::vector<rt::Variant> values(aces->Columns.size(), rt::Variant::Null());
          if (objectCol >= 0) values[objectCol] = rt::Variant(id);
          if (sidCol >= 0) values[sidCol] = sid;
          if (acmCol >= 0) values[acmCol] = rt::Variant(kAcmAllRights);
          if (inheritCol >= 0) values[inheritCol] = rt::Variant(false);
          int32_t page = 0;
          int16_t slot = 0;
          rows::InsertRecord(fileNumber, totalPages, *aces, values, page, slot, false);
        });
      }
    }
  });

  // Navigation-pane group rows of the handled objects lose Flags bit 8.
  Quietly([&] {
    std::optional<storage::TableDescriptor> groups =
        FindCatalogTable(fileNumber, totalPages, u"MSysNavPaneGroupToObjects");
    if (!groups) return;
    const int objectCol = ColumnPosition(*groups, u"OBJECTID");
    const int flagsCol = ColumnPosition(*groups, u"FLAGS");
    const TableContent content = ReadTableContent(fileNumber, totalPages, *groups);
    for (size_t i = 0; i < content.rows.size(); ++i) {
      const int32_t obj = CatalogNumber(Field(content.rows[i], objectCol));
      const int32_t flags = CatalogNumber(Field(content.rows[i], flagsCol));
      // Without a FLAGS column there is no position to write to, and rows without the bit need no
      // change.
      if (obj <= 0 || (flags & 8) == 0 || flagsCol < 0) continue;
      // With a targetId this restricts the change to that object's rows.
      if (std::find(objectIds.begin(), objectIds.end(), obj) == objectIds.end()) continue;
      QuietWrite(failure, [&] {
        std::vector<rt::Variant> values = content.rows[i];
        values[flagsCol] = rt::Variant(static_cast<int32_t>(flags & ~8));
        UpdateRow(fileNumber, totalPages, *groups, content.locators[i], values);
      });
    }
  });
}

}  // namespace

// Reads the definitions of two system tables again from their pages into the cached table objects.
// Writers that go through the cache would otherwise use counters from before the upkeep. Tables
// that are not cached or whose page lies outside the file are passed over.
void RefreshCatalogDefinitions(objects::Database& db) {
  if (!db.TableDefs || !db.IsOpen) return;
  for (const char16_t* name : {u"MSYSOBJECTS", u"MSYSACES"}) {
    auto t = db.TableDefs->Find(name);
    if (!t || t->Descriptor.TdefPage <= 0 || t->Descriptor.TdefPage >= db.TotalPages) continue;
    Quietly([&] {
      // Parsed into a separate object first, so a failing parse leaves the cached definition as it
      // was.
      storage::TableDescriptor d =
          storage::CatalogReader::ParseTableDef(db.FileNumber, db.TotalPages, t->Descriptor.TdefPage, t->Name);
      d.Name = t->Descriptor.Name;
      t->Descriptor = std::move(d);
    });
  }
}

// The entry point for an open Database. It does nothing for a closed or read-only one or before
// TableDefs exists.
void EnsureTableCatalogAndACEs(objects::Database& db, int32_t targetId, std::exception_ptr* failure) {
  if (!db.IsOpen || db.FileNumber <= 0 || db.TotalPages <= 0 || db.ReadOnly || !db.TableDefs) return;
  db.MakeDatabaseCurrent(false);
  // Holds references to db and failure and runs inside the RunCatalogUpkeep call below, while both
  // are alive.
  const SavedQueryStep savedQueries = [&](const std::vector<HandledQuery>& queries) {
    std::optional<storage::TableDescriptor> rowsTable;
    Quietly([&] { rowsTable = FindCatalogTable(db.FileNumber, db.TotalPages, u"MSysQueries"); });
    if (!rowsTable) return;
    // The writer below reads the catalog through the cached definitions.
    RefreshCatalogDefinitions(db);
    for (const HandledQuery& q : queries) {
      // One query that cannot be read or parsed does not stop the others.
      Quietly([&] {
        bool hasRows = false;
        const int objectCol = ColumnPosition(*rowsTable, u"OBJECTID");
        for (const auto& row : ReadTableContent(db.FileNumber, db.TotalPages, *rowsTable).rows) {
          const rt::Variant& v = Field(row, objectCol);
          // OBJECTID is compared as a rounded number taken from its text, with Null, empty and
          // array values counting as 0.
          const double n = rt::IsNullOrEmpty(v) || v.isArray() ? 0 : rt::SqlNumber(rt::ToText(v));
          // The limits admit just those numbers that round into 32 bits: 2147483647.4 passes,
          // 2147483647.5 does not.
          if (n > -2147483648.5 && n < 2147483647.5 && rt::RoundToLong(n) == q.id) {
            hasRows = true;
            break;
          }
        }
        if (!db.QueryDefs) db.GetQueryDefs();
        auto query = db.QueryDefs ? db.QueryDefs->Find(q.name) : nullptr;
        // Existing rows are left untouched, and a query missing from the collection has no SQL to
        // build rows from.
        if (hasRows || !query) return;
        const SqlStatementParts parts = SqlParser::ClassifySqlStatement(query->SQL);
        const std::u16string table = GetBareName(parts.FromName());
        const std::u16string from = rt::UpperCase(parts.FromText);
        auto source = table.empty() ? nullptr : db.TableDefs->Find(rt::UpperCase(table));
        if (rt::Trim(parts.SelectList) == u"*" && source && from.find(u" JOIN ") == std::u16string::npos &&
            from.find(u',') == std::u16string::npos && !source->Descriptor.Columns.empty()) {
          // "*" over one table becomes its columns, so the stored rows name them.
          std::u16string columns;
          for (const auto& c : source->Descriptor.Columns) {
            if (!columns.empty()) columns += u", ";
            columns += u"[" + table + u"].[" + c.Name + u"]";
          }
          auto self = std::static_pointer_cast<objects::Database>(db.shared_from_this());
          query->Bind(self, true);
          query->SetSQL(u"SELECT " + columns + u" FROM [" + table + u"];");
          query->Bind(self, false);
        }
        // A failed write must reach failure, so it is caught here before the surrounding Quietly
        // would drop it.
        QuietWrite(failure, [&] { PersistQueryDef(db, *query); });
      });
    }
  };
  // TotalPages goes in by reference, so pages added by the upkeep are counted in the Database at
  // once.
  RunCatalogUpkeep(db.FileNumber, db.TotalPages, db.ReadOnly, targetId, failure, &savedQueries);
  // The rows written change the counters of MSysObjects and MSysACEs; their
  // cached definitions follow.
  RefreshCatalogDefinitions(db);
}

}  // namespace sql
