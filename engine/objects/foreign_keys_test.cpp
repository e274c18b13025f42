// Foreign-key index entries written into the two tables' definitions by the
// table-definition writer: the definitions the tables keep, and the index
// entries the file then holds.
#include <gtest/gtest.h>

#include "engine/objects/objects_test_util.h"
#include "engine/objects/relations.h"

namespace objects::testing {
namespace {

// The index names of a definition, in order.
std::vector<std::u16string> IndexNames(const storage::TableDescriptor& d) {
  std::vector<std::u16string> names;
  for (const auto& ix : d.Indexes) names.push_back(ix.Name);
  return names;
}

// The definitions of T and MSysACEs as the tables keep them, each checked
// against the index entries the file holds for it.
struct Definitions {
  storage::TableDescriptor primary, foreign;
  explicit Definitions(Database& db)
      : primary(db.TableDefs->Find(u"T")->Descriptor), foreign(Sys(db, u"MSYSACES")->Descriptor) {
    for (const storage::TableDescriptor* d : {&primary, &foreign}) {
      const storage::TableDescriptor stored =
          storage::CatalogReader::ParseTableDef(db.FileState(), db.TotalPages, d->TdefPage, d->Name);
      EXPECT_EQ(IndexNames(stored), IndexNames(*d)) << Utf8(d->Name);
    }
  }
  bool SameIndexes(const Definitions& o) const {
    return IndexNames(primary) == IndexNames(o.primary) && IndexNames(foreign) == IndexNames(o.foreign);
  }
};

std::shared_ptr<Relation> Rel(Database& db, int32_t attributes, const std::u16string& foreignColumn = u"ObjectId") {
  auto r = db.CreateRelation(rt::Variant(u"TAces"), rt::Variant(u"T"), rt::Variant(u"MSysACEs"), rt::Variant(attributes));
  r->AddFieldPair(u"Id", foreignColumn);
  r->AddFieldPair(u"Name", u"SID");  // only the first pair is recorded
  return r;
}

TEST(ForeignKeys, EntriesOnBothTables) {
  TableDb f(0);
  const int32_t acesPage = Sys(*f.db, u"MSYSACES")->Descriptor.TdefPage;
  const size_t acesIndexes = Definitions(*f.db).foreign.Indexes.size();
  f.db->GetRelations()->Append(Rel(*f.db, 0));
  const Definitions written(*f.db);
  const storage::TableDescriptor& p = written.primary;
  const storage::TableDescriptor& q = written.foreign;
  EXPECT_EQ(p.TdefPage, f.tdef);
  ASSERT_EQ(p.Indexes.size(), 2u);
  EXPECT_EQ(Utf8(p.Indexes[0].Name), "PrimaryKey");
  EXPECT_TRUE(p.Indexes[0].IsPrimary && p.Indexes[0].IsUnique);
  EXPECT_EQ(p.Indexes[0].RealIndexFlags, 0x89);
  EXPECT_EQ(p.Indexes[0].Columns, std::vector<std::u16string>{u"Id"});
  const auto& pe = p.Indexes[1];
  EXPECT_EQ(Utf8(pe.Name), "TAces");
  EXPECT_EQ(pe.IndexNumber, 1);
  EXPECT_EQ(pe.IndexType, 2);
  EXPECT_EQ(pe.RelatedTableType, 1);
  EXPECT_EQ(pe.RelatedIndexNumber, 0);
  EXPECT_EQ(pe.RelatedTablePage, acesPage);
  ASSERT_EQ(q.Indexes.size(), acesIndexes + 1);
  const auto& fe = q.Indexes.back();
  EXPECT_EQ(Utf8(fe.Name), "TAces");
  EXPECT_EQ(fe.RelatedTableType, 2);
  EXPECT_EQ(fe.RelatedIndexNumber, 1);
  EXPECT_EQ(fe.RelatedTablePage, f.tdef);
  EXPECT_FALSE(fe.IsUnique);
  EXPECT_EQ(fe.RealIndexFlags, 0x82);
  EXPECT_EQ(fe.Columns, std::vector<std::u16string>{u"ObjectId"});

  // The same relationship again finds its entries by name: nothing to rewrite.
  f.db->GetRelations()->Append(Rel(*f.db, 0));
  EXPECT_TRUE(Definitions(*f.db).SameIndexes(written));

  // Deleting it takes the entry out of the user table; system tables stay.
  f.db->GetRelations()->Delete(u"TAces");
  const Definitions after(*f.db);
  ASSERT_EQ(after.primary.Indexes.size(), 1u);
  EXPECT_EQ(Utf8(after.primary.Indexes[0].Name), "PrimaryKey");
  EXPECT_EQ(after.foreign.Indexes.size(), acesIndexes + 1);
}

TEST(ForeignKeys, AttributeBits) {
  TableDb f(0);
  f.db->GetRelations()->Append(Rel(*f.db, 1 | 256 | 4096));
  const Definitions written(*f.db);
  const auto& fe = written.foreign.Indexes.back();
  EXPECT_TRUE(fe.IsUnique);
  EXPECT_EQ(fe.RealIndexFlags, 0x83);
  EXPECT_EQ(fe.CascadeUpdates, 1);
  EXPECT_EQ(fe.CascadeDeletes, 1);
  EXPECT_EQ(written.primary.Indexes[1].CascadeDeletes, 1);

  for (auto attributes : {2, 2 | 4096}) {
    auto r = Rel(*f.db, attributes);
    r->Name = u"NotEnforced";
    f.db->GetRelations()->Append(r);
    EXPECT_TRUE(Definitions(*f.db).SameIndexes(written));
  }
  f.db->GetRelations()->Append(Rel(*f.db, 0, u""));  // no foreign column: nothing
  EXPECT_TRUE(Definitions(*f.db).SameIndexes(written));
}

}  // namespace
}  // namespace objects::testing
