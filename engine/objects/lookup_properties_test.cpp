// Lookup properties written into the foreign table's LvProp when
// relationships are appended and deleted; other stored properties survive.
#include <gtest/gtest.h>

#include "engine/objects/objects_test_util.h"
#include "engine/objects/relations.h"
#include "automation/conv.h"
#include "engine/catalog/record_writer.h"

namespace objects::testing {
namespace {

// Checks the stored bytes of MSysACEs in scratch databases after relationships to table T are
// appended and deleted. StoredBlock reads LvProp back through the catalog rows, while StoreBlock
// plants a hand-made block there beforehand. One test starts from no block and expects Null again
// at the end; the other starts from a caption block and expects exactly those bytes back.
rt::Variant StoredBlock(Database& db, std::u16string_view table) {
  for (auto& row : Rows(db, u"MSYSOBJECTS").rows)
    if (CatalogLong(Cell(db, u"MSYSOBJECTS", row, u"TYPE")) == 1 &&
        rt::TextEquals(CatalogText(Cell(db, u"MSYSOBJECTS", row, u"NAME")), table))
      return Cell(db, u"MSYSOBJECTS", row, u"LVPROP");
  return rt::Variant();
}

// Writes the row directly instead of through UpdateTablePropertyBlock, so the starting bytes do
// not depend on the merging under test. It returns void because ASSERT_TRUE needs that.
void StoreBlock(Database& db, std::u16string_view table, const storage::Bytes& block) {
  auto t = Sys(db, u"MSYSOBJECTS");
  storage::TableDescriptor d = t->Descriptor;
  CatalogRows all = ReadCatalogRows(db, d);
  const int cProp = ColumnOf(d, u"LVPROP");
  for (size_t i = 0; i < all.rows.size(); ++i) {
    auto row = all.rows[i];
    if (!rt::TextEquals(CatalogText(Cell(db, u"MSYSOBJECTS", row, u"NAME")), table)) continue;
    row[static_cast<size_t>(cProp)] = rt::Variant::FromBytes(block);
    int32_t page = 0;
    int16_t slot = 0;
    ASSERT_TRUE(rows::UpdateRowInPlace(db.FileState(), db.TotalPages, d, all.locators[i].page,
                                       static_cast<int16_t>(all.locators[i].slot), row, page, slot, nullptr));
  }
  // Puts the working copy of the descriptor back, as UpdateTablePropertyBlock does after its
  // updates.
  t->Descriptor = d;
}

// A block with a caption on column SID and nothing else.
storage::Bytes CaptionBlock() {
  // Signature 4, name chunk 6 + 2 + 14, empty table chunk 12, column head 12 + 6 for SID, and one
  // entry of 8 + 16: 80 bytes.
  storage::Bytes b(4 + 6 + 2 + 14 + 12 + 12 + 6 + 8 + 16, 0);
  int64_t pos = 0;
  for (uint8_t c : {0x4D, 0x52, 0x32, 0x00}) b[static_cast<size_t>(pos++)] = c;
  Database::WritePropUInt32(b, pos, 6 + 2 + 14);
  Database::WritePropUInt16(b, pos, 0x80);
  Database::WritePropUInt16(b, pos, 14);
  Database::WritePropUtf16(b, pos, u"Caption");
  Database::WritePropUInt32(b, pos, 12);
  Database::WritePropUInt16(b, pos, 0);
  Database::WritePropUInt32(b, pos, 6);
  Database::WritePropUInt16(b, pos, 0);
  Database::WritePropUInt32(b, pos, 12 + 6 + 8 + 16);
  Database::WritePropUInt16(b, pos, 1);
  Database::WritePropUInt32(b, pos, 6 + 6);
  Database::WritePropUInt16(b, pos, 6);
  Database::WritePropUtf16(b, pos, u"SID");
  Database::WriteTextProperty(b, pos, 10, 0, u"Security");
  // Shows that the sum above and the writes agree; a mismatch would leave zero bytes at the end or
  // run past it.
  EXPECT_EQ(static_cast<size_t>(pos), b.size());
  return b;
}

// Spells the text out as UTF-16LE, low byte first, the way the block stores it.
bool Contains(const storage::Bytes& hay, std::u16string_view text) {
  storage::Bytes needle;
  for (char16_t c : text) {
    needle.push_back(static_cast<uint8_t>(c));
    needle.push_back(static_cast<uint8_t>(c >> 8));
  }
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Pairs T.Id with MSysACEs.ObjectId, so MSysACEs is the foreign side and the one that gets the
// lookup.
std::shared_ptr<Relation> Lookup(Database& db, const std::u16string& name) {
  auto r = db.CreateRelation(rt::Variant(name), rt::Variant(u"T"), rt::Variant(u"MSysACEs"), rt::Variant(2));
  r->AddFieldPair(u"Id", u"ObjectId");
  return r;
}

TEST(LookupProperties, BlockOfANewRelationship) {
  TableDb f(0);
  EXPECT_TRUE(StoredBlock(*f.db, u"MSysACEs").isNull());
  f.db->GetRelations()->Append(Lookup(*f.db, u"L1"));
  const rt::Variant block = StoredBlock(*f.db, u"MSysACEs");
  ASSERT_TRUE(block.isByteArray());
  // T has Id and the text column Name, so Name is the display column and the lookup has two
  // columns.
  Database::LookupColumn l{u"ObjectId", u"SELECT [T].[Id], [T].[Name] FROM [T];", 2, u"0;1440"};
  const storage::Bytes expected = Database::BuildLookupPropertyBlob({l});
  EXPECT_EQ(block.bytes().bytes, expected);
  // 4 + name chunk + 12 + the column chunk.
  EXPECT_EQ(expected.size(), 4u + (6 + 7 * 2 + 2 * (14 + 13 + 9 + 11 + 11 + 12 + 11)) + 12 +
                                 (6 + (6 + 16) + 10 + 30 + (8 + 2 * l.RowSource.size()) + 10 + 10 + (8 + 12) + 9));
  EXPECT_TRUE(StoredBlock(*f.db, u"T").isNull());  // a table on no foreign side is left alone

  f.db->GetRelations()->Delete(u"L1");
  // The block held only the lookup, so nothing is left to store and the value returns to Null, not
  // to an empty block.
  EXPECT_TRUE(StoredBlock(*f.db, u"MSysACEs").isNull());
}

TEST(LookupProperties, OtherStoredPropertiesAreKept) {
  TableDb f(0);
  // The caption sits on SID and the relationship uses ObjectId, so the merge has to add a second
  // column chunk beside the existing one.
  StoreBlock(*f.db, u"MSysACEs", CaptionBlock());
  f.db->GetRelations()->Append(Lookup(*f.db, u"L1"));
  storage::Bytes block = StoredBlock(*f.db, u"MSysACEs").bytes().bytes;
  EXPECT_TRUE(Contains(block, u"Security"));
  EXPECT_TRUE(Contains(block, u"SELECT [T].[Id], [T].[Name] FROM [T];"));

  // A second relationship on the same column: the last one wins, once.
  f.db->GetRelations()->Append(Lookup(*f.db, u"L2"));
  block = StoredBlock(*f.db, u"MSysACEs").bytes().bytes;
  EXPECT_EQ(std::count(block.begin(), block.end(), uint8_t{'W'}), 1);  // "ColumnWidths" named once

  // After L1 goes, L2 still lists the column. Only the second delete removes the lookup and its
  // seven names, which leaves Caption at index 0 as in the starting block.
  f.db->GetRelations()->Delete(u"L1");
  f.db->GetRelations()->Delete(u"L2");
  EXPECT_EQ(StoredBlock(*f.db, u"MSysACEs").bytes().bytes, CaptionBlock());
}

}  // namespace
}  // namespace objects::testing
