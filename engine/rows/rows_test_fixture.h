// Test helpers of the row codec and record writer: hand-made table
// descriptors for the codec, and scratch databases holding one user table
// (its definition page and usage-map rows appended to the blank template).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "automation/variant.h"
#include "engine/storage/bytes.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_format.h"
#include "engine/storage/page_writer.h"
#include "engine/storage/storage_test_util.h"
#include "engine/storage/table_def.h"
#include "engine/storage/tdef_format.h"
#include "engine/storage/usage_map_format.h"

namespace rows::testing {

using storage::Bytes;
using storage::ColumnDescriptor;
using storage::TableDescriptor;
using storage::testing::ExpectError;

// One column as a test describes it. Its position in the vector becomes its column number and
// index, so the order of the list matters. Only one of fixedOffset and varIndex applies, depending
// on fixed. Neither is worked out here: the test picks offsets and indexes that do not collide.
struct Col {
  std::u16string name;
  int32_t type = 0;
  bool fixed = false;
  int16_t fixedOffset = 0;  // fixed columns
  int16_t varIndex = 0;     // variable columns
  int16_t length = 0;
  uint8_t precision = 0;
  uint8_t scale = 0;
  bool autoNumber = false;
  bool compressed = false;
};

// Builds the descriptor in memory only, with no page behind it, so TdefPage and the usage-map
// pages keep their defaults. Tests that touch a file use TestDb, which parses its descriptor from
// a real definition page.
inline TableDescriptor MakeTable(const std::vector<Col>& cols, std::u16string name = u"T") {
  TableDescriptor t;
  t.Name = std::move(name);
  for (size_t i = 0; i < cols.size(); ++i) {
    Col c = cols[i];
    if (c.type == 1) c.fixed = true;  // Yes/No lives in the mask alone
    ColumnDescriptor d;
    d.Name = c.name;
    d.Type = c.type;
    d.ColumnNumber = static_cast<int16_t>(i);
    d.ColumnIndex = static_cast<int16_t>(i);
    d.IsFixed = c.fixed;
    d.FixedOffset = c.fixed ? c.fixedOffset : 0;
    d.VarIndex = c.fixed ? 0 : c.varIndex;
    d.Length = c.length;
    d.Precision = c.precision;
    d.Scale = c.scale;
    d.IsAutoNumber = c.autoNumber;
    d.IsCompressedUnicode = c.compressed;
    if (!c.fixed) ++t.VarColumnCount;
    t.Columns.push_back(d);
  }
  t.ColumnCount = static_cast<int16_t>(cols.size());
  return t;
}

inline Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}

inline std::vector<rt::Variant> Nulls(size_t n) { return std::vector<rt::Variant>(n, rt::Variant::Null()); }

// The definition page of a table without indexes whose usage maps are the
// rows 0 (owned pages) and 1 (free space) of mapPage.
inline Bytes TableDefPage(const std::vector<Col>& cols, int32_t mapPage, int32_t realIndexes = 0) {
  namespace td = storage::tdef;
  namespace cc = storage::tdef::column;
  // The image is built front to back: header, one zeroed counter block per real index, column
  // blocks, then names. The fixed header fields are set by offset, and everything after them is
  // appended, so the order of the two loops below is part of the format.
  Bytes def(td::kRealIndexCounters + td::kRealIndexCounterSize * realIndexes, 0);
  int varCount = 0;
  // Yes/No columns count as fixed even when the test left fixed unset, as in MakeTable.
  for (const Col& c : cols) varCount += (c.fixed || c.type == 1) ? 0 : 1;
  def[td::kPageType] = storage::page::kTypeTableDef;
  def[td::kPageConstant] = 1;
  storage::PutLe32(&def[td::kTableMarker], td::kDefaultTableMarker);
  def[td::kTableType] = td::kUserTable;
  storage::PutLe16(&def[td::kMaxColumnCount], static_cast<uint32_t>(cols.size()));
  storage::PutLe16(&def[td::kVarColumnCount], static_cast<uint32_t>(varCount));
  storage::PutLe16(&def[td::kColumnCount], static_cast<uint32_t>(cols.size()));
  storage::PutLe32(&def[td::kRealIndexCount], static_cast<uint32_t>(realIndexes));
  // The row numbers 0 and 1 must match the order in which MapPage lays out its two maps.
  storage::PutLe32(&def[td::kUsageMapPointer], static_cast<uint32_t>(storage::usagemap::MakeRowPointer(mapPage, 0)));
  storage::PutLe32(&def[td::kFreeMapPointer], static_cast<uint32_t>(storage::usagemap::MakeRowPointer(mapPage, 1)));
  for (size_t i = 0; i < cols.size(); ++i) {
    const Col& c = cols[i];
    uint8_t block[td::kColumnBlockSize] = {};
    block[cc::kType] = static_cast<uint8_t>(c.type);
    storage::PutLe32(block + cc::kTableMarker, td::kDefaultTableMarker);
    storage::PutLe16(block + cc::kNumber, static_cast<uint32_t>(i));
    storage::PutLe16(block + cc::kVarIndex, c.fixed ? 0u : static_cast<uint32_t>(c.varIndex));
    storage::PutLe16(block + cc::kIndex, static_cast<uint32_t>(i));
    // Only type 16 gets precision and scale here. For other types the bytes stay 0, whereas
    // MakeTable copies both fields whatever the type.
    if (c.type == 16) {
      block[cc::kPrecision] = c.precision;
      block[cc::kScale] = c.scale;
    }
    block[cc::kFlags] = static_cast<uint8_t>(cc::kFlagAlways | (c.fixed || c.type == 1 ? cc::kFlagFixed : 0) |
                                             (c.autoNumber ? cc::kFlagAutoNumber : 0));
    block[cc::kFlags2] = c.compressed ? cc::kFlag2Compressed : 0;
    storage::PutLe16(block + cc::kFixedOffset, c.fixed ? static_cast<uint32_t>(c.fixedOffset) : 0u);
    storage::PutLe16(block + cc::kLength, static_cast<uint32_t>(c.length));
    def.insert(def.end(), block, block + sizeof block);
  }
  // Names follow all the blocks, in column order, each as a 2-byte length in bytes and then
  // UTF-16LE. A column "Id" becomes 04 00 49 00 64 00.
  for (const Col& c : cols) {
    def.push_back(static_cast<uint8_t>(c.name.size() * 2));
    def.push_back(static_cast<uint8_t>((c.name.size() * 2) >> 8));
    for (char16_t ch : c.name) {
      def.push_back(static_cast<uint8_t>(ch));
      def.push_back(static_cast<uint8_t>(ch >> 8));
    }
  }
  def.push_back(0xFF);  // no long-value column maps
  def.push_back(0xFF);
  // Both sizes are taken before the padding below, while def.size() is still the true length of
  // the definition. The image is a single page, so blocks and names together must stay within 4096
  // bytes.
  storage::PutLe32(&def[td::kDefinitionLength], static_cast<uint32_t>(def.size()));
  storage::PutLe16(&def[td::kFreeBytes], static_cast<uint32_t>(4096 - def.size()));
  def.resize(4096, 0);
  return def;
}

// A data page holding the two empty inline usage maps of the table.
inline Bytes MapPage() {
  namespace um = storage::usagemap;
  namespace dp = storage::datapage;
  Bytes page = storage::PageWriter::NewPageImage(storage::page::kTypeData, 0);
  // At one bit per page, 4064 pages take 508 bytes; the other 5 are the map's own header.
  const int len = 513;  // a window of 4064 pages from page 0
  int top = 4096;
  for (int r = 0; r < 2; ++r) {
    // Rows fill the page from its end downwards: row 0 starts at 3583 and row 1 at 3070. The slot
    // table at the front records those starts.
    top -= len;
    page[top + um::kMapType] = um::kInline;
    storage::PutLe16(&page[dp::kRowOffsetTable + 2 * r], static_cast<uint32_t>(top));
  }
  storage::PutLe16(&page[dp::kRowCountOffset], 2);
  // With top at 3070 this gives 3052 free bytes. The 18 bytes taken at the front include the two
  // 2-byte slot entries written above.
  storage::PutLe16(&page[dp::kFreeSpaceOffset], static_cast<uint32_t>(top - 18));
  return page;
}

// A scratch database with one table; table is its parsed descriptor.
class TestDb {
 public:
  // Appends the definition page and then the map page to the template, writes the file, and only
  // then opens it. The table is not entered in the catalog; its descriptor comes straight from
  // parsing the definition page.
  explicit TestDb(const std::vector<Col>& cols, std::u16string name = u"T", int32_t realIndexes = 0) {
    Bytes file = storage::testing::AceTemplate();
    if (file.empty()) throw std::runtime_error("no embedded template");
    // The first page after the template: a template of 100 pages occupies 0 to 99, so the
    // definition becomes page 100 and the maps page 101.
    tdefPage = static_cast<int32_t>(file.size() / 4096);
    Bytes tdef = TableDefPage(cols, tdefPage + 1, realIndexes);
    Bytes map = MapPage();
    file.insert(file.end(), tdef.begin(), tdef.end());
    file.insert(file.end(), map.begin(), map.end());
    path = dir / "t.accdb";
    storage::testing::WriteFileBytes(path, file);
    db = std::make_unique<storage::testing::OpenDb>(path);
    table = storage::CatalogReader::ParseTableDef(db->Engine(), db->pages, tdefPage, name);
    table.Name = name;
  }
  int16_t no() const { return db->no; }
  storage::FileEngine& Engine() const { return db->Engine(); }
  // A reference, so that code which extends the file can update the count held by db.
  int32_t& pages() { return db->pages; }
  Bytes Read(int32_t page) { return db->Read(page); }
  Bytes ReadFile() { return storage::testing::ReadFileBytes(path); }

  // Declared before db because members are destroyed in reverse order: the open database goes away
  // while its directory object still exists.
  sys::testing::TempDir dir;
  std::string path;
  std::unique_ptr<storage::testing::OpenDb> db;
  int32_t tdefPage = 0;
  TableDescriptor table;
};

}  // namespace rows::testing
