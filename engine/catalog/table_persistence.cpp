/*
 * Registers a new table: it checks the name, writes the definition pages, adds the MSysObjects row
 * and then runs the catalog and ACE upkeep. PersistNewTableDef drives these steps inside one
 * WriteUnit, so a failure at any of them undoes the earlier ones and restores the caller's
 * descriptor. A WriteUnit keeps its writes only through Commit; leaving its scope without one
 * rolls back. CatalogHasObject is the name check used when the caller supplies no lookup of its
 * own.
 */
#include "engine/catalog/table_persistence.h"

#include <optional>

#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/catalog/catalog_rows.h"
#include "engine/catalog/record_writer.h"
#include "engine/storage/database_file.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"

namespace catalog {

namespace {

constexpr char16_t kNameSource[] = u"Dedudedid Ozuvur";
constexpr char16_t kPersistSource[] = u"Database.PersistNewTableDef";

std::u16string Decimal(int64_t v) { return rt::Utf8ToUtf16(std::to_string(v)); }

}  // namespace

// If no transaction was started here, the unit falls back to a statement, so a failure can be
// undone without ending a transaction that belongs to someone else.
WriteUnit::WriteUnit(storage::FileEngine& file, int32_t& totalPages) : file_(file), totalPages_(totalPages) {
  started_ = storage::PageWriter::BeginAutoTransaction(file, totalPages);
  if (!started_) statement_ = storage::PageWriter::BeginStatement(file);
}

void WriteUnit::Commit() {
  if (started_) storage::PageWriter::CommitTransaction(file_);
  if (statement_) storage::PageWriter::EndStatement(file_);
  // Cleared after the calls above return. If one of them throws, the flags stay set and a later
  // Rollback or the destructor still undoes the unit.
  started_ = statement_ = false;
}

// Errors of the undo itself are swallowed, since the caller must see the failure that led here.
// The page count is held by reference, so the rollback calls can put the caller's own count back.
void WriteUnit::Rollback() noexcept {
  rt::IgnoreAnyError(u"undo on a failure already on its way to the caller", [&] {
    if (started_) storage::PageWriter::RollbackTransaction(totalPages_, file_);
    if (statement_) storage::PageWriter::RollbackStatement(file_, totalPages_);
  });
  started_ = statement_ = false;
  // The catalog page remembered for map rows may lie beyond the restored end.
  storage::ResetWriterState(file_);
  // Cached data may come from writes that have just been undone.
  storage::ResetEngineCaches(file_);
}

WriteUnit::~WriteUnit() {
  if (started_ || statement_) Rollback();
}

bool CatalogHasObject(storage::FileEngine& file, int32_t totalPages, const std::u16string& name, bool tables) {
  const storage::TableDescriptor catalog = ReadCatalogDefinition(file, totalPages);
  const int nameCol = ColumnPosition(catalog, u"NAME");
  const int typeCol = ColumnPosition(catalog, u"TYPE");
  const TableContent content = ReadTableContent(file, totalPages, catalog);
  const std::u16string wanted = rt::Trim(name);
  for (const auto& row : content.rows) {
    // A catalog without a NAME or TYPE column makes this skip every row, so the answer is then
    // false rather than an error.
    if (nameCol < 0 || typeCol < 0 || nameCol >= static_cast<int>(row.size()) ||
        typeCol >= static_cast<int>(row.size()))
      continue;
    const int32_t type = CatalogNumber(row[typeCol]);
    // Types 1 and 6 count as tables and type 5 as a query; a type 3 container row matches neither.
    const bool match = tables ? (type == 1 || type == 6) : type == 5;
    if (match && rt::TextEquals(CatalogName(row[nameCol]), wanted)) return true;
  }
  return false;
}

// When started is false, this neither commits nor rolls back and leaves both to the owner of the
// open transaction. On failure the descriptor is not restored here; PersistNewTableDef does that
// for its own caller.
void CreateTableTdefPage(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& descriptor) {
  const bool started = storage::PageWriter::BeginAutoTransaction(file, totalPages);
  try {
    WriteTableTdefPages(file, totalPages, descriptor, true);
  } catch (...) {
    if (started)
      rt::IgnoreAnyError(u"undo before the write's own failure is rethrown",
                         [&] { storage::PageWriter::RollbackTransaction(totalPages, file); });
    throw;
  }
  if (started) storage::PageWriter::CommitTransaction(file);
}

void PersistNewTableDef(storage::FileEngine& file, int32_t& totalPages, storage::TableDescriptor& descriptor,
                        const CatalogNameLookups& lookups) {
  rt::StepTrace trace(u"PersistNewTableDef");
  // A descriptor that already has a definition page, or that has no columns, returns quietly with
  // nothing checked or written.
  if (descriptor.TdefPage > 0 || descriptor.ColumnCount <= 0) return;
  // Taken before any write. If a failed attempt left TdefPage set, a retry would stop at the test
  // above and never store the table.
  const storage::TableDescriptor original = descriptor;
  // Declared outside the try so the handlers can reach it, and empty until the name checks pass,
  // so a name error has nothing to roll back.
  std::optional<WriteUnit> unit;
  try {
    // Every name is checked, system-looking ones too: a second table under a
    // taken name would make both unreachable by name.
    const std::u16string& name = descriptor.Name;
    const bool tableTaken =
        lookups.HasTableName ? lookups.HasTableName(name) : CatalogHasObject(file, totalPages, name, true);
    if (tableTaken) rt::Raise(3010, kNameSource, u"Table '" + name + u"' already exists.");
    const bool queryTaken =
        lookups.HasQueryName ? lookups.HasQueryName(name) : CatalogHasObject(file, totalPages, name, false);
    if (queryTaken) {
      rt::Raise(3012, kNameSource, u"You can't give a table and a query the same name ('" + name + u"').");
    }

    unit.emplace(file, totalPages);
    trace.step(u"CreateTableTdefPage");
    CreateTableTdefPage(file, totalPages, descriptor);

    storage::TableDescriptor catalog;
    std::u16string readError;
    bool readFailed = false;
    try {
      catalog = ReadCatalogDefinition(file, totalPages);
    } catch (const rt::Error& e) {
      // A failed read leaves catalog without columns, so it also enters the branch below, where
      // this flag picks the message that includes the read error.
      readFailed = true;
      readError = e.description;
    }
    if (catalog.Columns.size() < 17) {
      const std::u16string head = u"Cannot register table '" + name + u"' in MSysObjects: ";
      if (readFailed) {
        rt::Raise(rt::OnBase(3110), kPersistSource,
                  head + u"the system catalog definition could not be read (" + readError + u").");
      }
      rt::Raise(rt::OnBase(3110), kPersistSource,
                head + u"unexpected system catalog layout (" + Decimal(static_cast<int64_t>(catalog.Columns.size())) +
                    u" columns).");
    }

    // Parent and owner: the "Tables" container's Id, else the ParentId of
    // the last local table met before it; the owner of the last local table
    // that has one. A failing read leaves what was found so far.
    int32_t parentId = kNoParentId;
    // Once the container is found, later table rows can't replace its Id. With a table of ParentId
    // 5, then the container with Id 9, then another table of ParentId 5, the result is 9.
    bool containerFound = false;
    rt::Variant owner = DefaultOwnerValue();
    try {
      const int idCol = ColumnPosition(catalog, u"ID");
      const int parentCol = ColumnPosition(catalog, u"PARENTID");
      const int nameCol = ColumnPosition(catalog, u"NAME");
      const int typeCol = ColumnPosition(catalog, u"TYPE");
      const int ownerCol = ColumnPosition(catalog, u"OWNER");
      const TableContent content = ReadTableContent(file, totalPages, catalog);
      for (const auto& row : content.rows) {
        // A column missing from the catalog (position -1) or a row that is too short yields an
        // empty value instead of an out-of-range read.
        auto at = [&](int pos) { return pos >= 0 && pos < static_cast<int>(row.size()) ? row[pos] : rt::Variant(); };
        const std::u16string rowName = CatalogName(at(nameCol));
        const int32_t type = CatalogNumber(at(typeCol));
        if (rt::TextEquals(rowName, u"Tables") && type == 3) {
          if (CatalogNumber(at(idCol)) != 0) {
            parentId = CatalogNumber(at(idCol));
            containerFound = true;
          }
        } else if (type == 1 && !StartsWithFolded(rowName, u"MSys")) {
          if (!containerFound && CatalogNumber(at(parentCol)) != 0) parentId = CatalogNumber(at(parentCol));
          // Unlike the parent, the owner keeps following later tables even after the container has
          // been found.
          if (!rt::IsNullOrEmpty(at(ownerCol))) owner = at(ownerCol);
        }
      }
    } catch (...) {
    }

    // Read once, so the created and updated dates of the new row are identical.
    const rt::Variant now = CurrentLocalDate();
    std::vector<rt::Variant> values;
    // One value is added per catalog column, in catalog order, because InsertRecord gets a plain
    // list without names. Columns not named here get Null.
    for (const auto& c : catalog.Columns) {
      const std::u16string& n = c.Name;
      // The object's Id is its definition page number, so the definition pages must be written
      // before this row is built.
      if (rt::TextEquals(n, u"ID")) values.emplace_back(descriptor.TdefPage);
      else if (rt::TextEquals(n, u"PARENTID")) values.emplace_back(parentId);
      else if (rt::TextEquals(n, u"NAME")) values.emplace_back(descriptor.Name);
      else if (rt::TextEquals(n, u"TYPE")) values.emplace_back(int16_t{1});
      else if (rt::TextEquals(n, u"DATECREATE") || rt::TextEquals(n, u"DATEUPDATE")) values.push_back(now);
      else if (rt::TextEquals(n, u"OWNER")) values.push_back(owner);
      else if (rt::TextEquals(n, u"FLAGS")) values.emplace_back(int32_t{0});
      else values.push_back(rt::Variant::Null());
    }

    trace.step(u"InsertRecord MSysObjects");
    int32_t rowPage = 0;
    int16_t rowSlot = 0;
    rows::InsertRecord(file, totalPages, catalog, values, rowPage, rowSlot, false);

    trace.step(u"EnsureTableCatalogAndACEs");
    // The upkeep skips what it cannot do, but a row write that failed means
    // the table would be kept without its catalog rows: undo it all.
    std::exception_ptr upkeepFailure;
    EnsureTableCatalogAndACEs(file, totalPages, false, descriptor.TdefPage, &upkeepFailure);
    if (upkeepFailure) std::rethrow_exception(upkeepFailure);
    // Still inside the try: if the commit throws, the handlers below roll back and restore the
    // descriptor.
    unit->Commit();
  } catch (const rt::Error& e) {
    if (unit) unit->Rollback();
    descriptor = original;
    throw trace.chain(e);
  } catch (...) {
    if (unit) unit->Rollback();
    descriptor = original;
    throw;
  }
}

}  // namespace catalog
