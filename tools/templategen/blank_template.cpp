/*
 * Builds the bytes of an empty database in memory, page by page. SystemTables holds the page plan
 * and column layouts, CatalogRow and PackRow turn the plan into MSysObjects rows, and Put copies
 * finished page images into a zero-filled buffer. The catalog rows must be ready before the table
 * loop, which needs their count and their bytes. The loop in turn collects the usage-map rows, so
 * page 4 can be written only after it.
 */
#include "tools/templategen/blank_template.h"

#include <cstring>

#include "engine/storage/header_format.h"
#include "engine/storage/page_format.h"
#include "engine/storage/usage_map_format.h"
#include "tools/templategen/catalog_layout.h"

namespace templategen {

using storage::Bytes;
namespace page = storage::page;

namespace {

// kYesNo has to equal the row layer's kBoolean: PackRow tests for that code to keep such a column
// in the row's mask instead of its fixed bytes.
constexpr uint8_t kYesNo = 1, kByte = 2, kInteger = 3, kLong = 4, kDateTime = 8, kBinary = 9, kText = 10, kOle = 11,
                  kMemo = 12;

ColumnSpec Fixed(const char16_t* name, uint8_t type, int16_t offset, int16_t length) {
  return ColumnSpec{name, type, true, offset, 0, length, false};
}
ColumnSpec Var(const char16_t* name, uint8_t type, int16_t varIndex, int16_t length, bool compressed = false) {
  return ColumnSpec{name, type, false, 0, varIndex, length, compressed};
}

// Points at a row of page 4. Table k of SystemTables takes rows 2k and 2k+1, the order in which
// BuildBlankTemplate pushes them.
int32_t MapPointer(int32_t row) { return storage::usagemap::MakeRowPointer(4, row); }

// The four system tables; the page plan is 0 header, 1 global map, 2/3
// MSysObjects, 4 the usage-map rows, then definition and data page of each
// other table.
std::vector<TableSpec> SystemTables() {
  std::vector<TableSpec> t(4);
  t[0] = {u"MSysObjects", 2, 3, MapPointer(0), MapPointer(1),
          {Fixed(u"Id", kLong, 0, 4), Fixed(u"ParentId", kLong, 4, 4), Fixed(u"Type", kInteger, 8, 2),
           Fixed(u"DateCreate", kDateTime, 10, 8), Fixed(u"DateUpdate", kDateTime, 18, 8),
           Fixed(u"Flags", kLong, 26, 4), Var(u"Name", kText, 0, 510, true), Var(u"Reserved1", kMemo, 1, 0),
           Var(u"Database", kMemo, 2, 0), Var(u"Connect", kMemo, 3, 0), Var(u"ForeignName", kText, 4, 510, true),
           Var(u"Owner", kBinary, 5, 255), Var(u"LvProp", kOle, 6, 0), Var(u"Reserved2", kOle, 7, 0),
           Var(u"Reserved3", kOle, 8, 0), Var(u"Reserved4", kOle, 9, 0), Var(u"Reserved5", kOle, 10, 0)}};
  // FInheritable has length 0 and shares offset 0 with ACM without a clash, because a yes/no value
  // takes no fixed bytes.
  t[1] = {u"MSysACEs", 5, 6, MapPointer(2), MapPointer(3),
          {Fixed(u"ACM", kLong, 0, 4), Fixed(u"FInheritable", kYesNo, 0, 0), Fixed(u"ObjectId", kLong, 4, 4),
           Var(u"SID", kBinary, 0, 255)}};
  // Columns stand in column-number order, not offset order: the fixed ones lie at 0, 1 and 3 and
  // fill 7 bytes, with variable columns listed between them.
  t[2] = {u"MSysQueries", 7, 8, MapPointer(4), MapPointer(5),
          {Fixed(u"Attribute", kByte, 0, 1), Var(u"Expression", kMemo, 0, 0), Fixed(u"Flag", kInteger, 1, 2),
           Var(u"Name1", kText, 1, 510, true), Var(u"Name2", kText, 2, 510, true), Fixed(u"ObjectId", kLong, 3, 4),
           Var(u"Order", kBinary, 3, 255)}};
  t[3] = {u"MSysRelationships", 9, 10, MapPointer(6), MapPointer(7),
          {Fixed(u"ccolumn", kLong, 0, 4), Fixed(u"grbit", kLong, 4, 4), Fixed(u"icolumn", kLong, 8, 4),
           Var(u"szColumn", kText, 0, 510, true), Var(u"szObject", kText, 1, 510, true),
           Var(u"szReferencedColumn", kText, 2, 510, true), Var(u"szReferencedObject", kText, 3, 510, true),
           Var(u"szRelationship", kText, 4, 510, true)}};
  return t;
}

// One MSysObjects row: Id, ParentId, Type, the two dates, Flags, Name, Owner.
std::vector<Value> CatalogRow(int32_t id, int32_t parentId, int16_t type, const char16_t* name) {
  constexpr double kCreated = 45292.0;  // 2024-01-01 00:00, fixed so the bytes never change
  // One cell per MSysObjects column. Cells not assigned below stay Null. The C++ type of an
  // assigned value sets its stored width, so Type must stay int16_t and Flags int32_t.
  std::vector<Value> v(17);
  v[0] = id;
  v[1] = parentId;
  v[2] = type;
  v[3] = kCreated;
  v[4] = kCreated;
  v[5] = int32_t{0};
  v[6] = std::u16string(name);
  v[11] = Bytes{0xA6, 0x33};
  return v;
}

// Copies exactly one page, so the image must hold at least kPageSize bytes and pageNumber must be
// below kTemplatePages.
void Put(Bytes& file, int32_t pageNumber, const Bytes& image) {
  std::memcpy(&file[static_cast<size_t>(pageNumber) * page::kPageSize], image.data(), page::kPageSize);
}

}  // namespace

Bytes BuildBlankTemplate(TemplateFormat format) {
  namespace hdr = storage::header;
  Bytes file(static_cast<size_t>(kTemplatePages) * page::kPageSize, 0);

  // Page 0: magic, signature, version; the rest stays zero.
  std::memcpy(&file[hdr::kMagicOffset], hdr::kMagic, sizeof hdr::kMagic);
  const char16_t* signature = format == TemplateFormat::Ace ? hdr::kAceSignature : hdr::kJetSignature;
  // Narrows the UTF-16 signature to one byte per character. The terminator is not copied; the
  // buffer is already zero there.
  for (int i = 0; signature[i]; ++i) file[static_cast<size_t>(hdr::kSignatureOffset + i)] = static_cast<uint8_t>(signature[i]);
  file[hdr::kVersionOffset] = format == TemplateFormat::Ace ? hdr::kAce12Version : hdr::kJet4Version;

  const std::vector<TableSpec> tables = SystemTables();
  constexpr int32_t F0000000 = static_cast<int32_t>(0xF0000000u);
  // Ids of this form are negative as int32_t, so they cannot collide with the table ids, which are
  // small positive page numbers.
  constexpr int32_t kTablesId = static_cast<int32_t>(0xF0000002u);
  constexpr int32_t kRelationshipsId = static_cast<int32_t>(0xF0000003u);
  std::vector<Bytes> catalogRows = {
      PackRow(tables[0], CatalogRow(kTablesId, F0000000, 3, u"Tables")),
      PackRow(tables[0], CatalogRow(kRelationshipsId, F0000000, 3, u"Relationships")),
  };
  // A table's Id is the page of its definition, and its parent is the Tables container: MSysACEs
  // gets Id 5.
  for (const TableSpec& t : tables)
    catalogRows.push_back(PackRow(tables[0], CatalogRow(t.tdefPage, kTablesId, 1, t.name.c_str())));

  std::vector<Bytes> mapRows;
  for (const TableSpec& t : tables) {
    // Only MSysObjects has rows: two containers and four tables make 6. The other tables get a
    // count of 0 and an empty data page.
    Put(file, t.tdefPage, TableDefPage(t, t.tdefPage == 2 ? static_cast<int32_t>(catalogRows.size()) : 0));
    Put(file, t.dataPage, DataPage(t.tdefPage, t.tdefPage == 2 ? catalogRows : std::vector<Bytes>{}));
    mapRows.push_back(InlineMapRow(t.dataPage));  // used pages
    mapRows.push_back(InlineMapRow(t.dataPage));  // pages with free space
  }
  Put(file, 4, DataPage(0, mapRows));

  // Page 1: the database-wide map, a bit per used page from page 2 on.
  namespace um = storage::usagemap;
  Bytes global(page::kPageSize, 0);
  global[page::kTypeOffset] = page::kTypeUsageMap;
  global[page::kConstantOffset] = page::kConstantValue;
  // Pages 2 to 7 set bits 2 to 7 of the first bitmap byte (0xFC), and pages 8 to 10 set bits 0 to
  // 2 of the second (0x07).
  for (int32_t p = 2; p <= 10; ++p) global[static_cast<size_t>(um::kGlobalBitmap + p / 8)] |= static_cast<uint8_t>(1u << (p % 8));
  Put(file, page::kGlobalMapPage, global);

  // Free pages: type 9, every other byte zero.
  for (int32_t p = 11; p < kTemplatePages; ++p) file[static_cast<size_t>(p) * page::kPageSize] = page::kTypeReleased;
  return file;
}

}  // namespace templategen
