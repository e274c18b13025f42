// Foreign-key index entries written into the two tables' definitions through
// the installed definition writer (a recording stand-in here).
#include <gtest/gtest.h>

#include "engine/objects/objects_test_util.h"
#include "engine/objects/relations.h"

namespace objects::testing {
namespace {

std::vector<storage::TableDescriptor>& Written() {
  static std::vector<storage::TableDescriptor> w;
  return w;
}
void RecordWrite(int16_t, int32_t&, storage::TableDescriptor& t) { Written().push_back(t); }

struct WriterScope {
  WriterScope() {
    Written().clear();
    Database::InstallTableDefinitionWriter(&RecordWrite);
  }
  ~WriterScope() { Database::InstallTableDefinitionWriter(nullptr); }
};

std::shared_ptr<Relation> Rel(Database& db, int32_t attributes, const std::u16string& foreignColumn = u"ObjectId") {
  auto r = db.CreateRelation(rt::Variant(u"TAces"), rt::Variant(u"T"), rt::Variant(u"MSysACEs"), rt::Variant(attributes));
  r->AddFieldPair(u"Id", foreignColumn);
  r->AddFieldPair(u"Name", u"SID");  // only the first pair is recorded
  return r;
}

TEST(ForeignKeys, EntriesOnBothTables) {
  WriterScope scope;
  TableDb f(0);
  const int32_t acesPage = Sys(*f.db, u"MSYSACES")->Descriptor.TdefPage;
  f.db->GetRelations()->Append(Rel(*f.db, 0));
  ASSERT_EQ(Written().size(), 2u);
  const auto& p = Written()[0];
  const auto& q = Written()[1];
  EXPECT_EQ(p.TdefPage, f.tdef);  // the primary table first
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
  ASSERT_EQ(q.Indexes.size(), 1u);
  const auto& fe = q.Indexes[0];
  EXPECT_EQ(fe.RelatedTableType, 2);
  EXPECT_EQ(fe.RelatedIndexNumber, 1);
  EXPECT_EQ(fe.RelatedTablePage, f.tdef);
  EXPECT_FALSE(fe.IsUnique);
  EXPECT_EQ(fe.RealIndexFlags, 0x82);
  EXPECT_EQ(fe.Columns, std::vector<std::u16string>{u"ObjectId"});

  // The same relationship again finds its entries by name: nothing to rewrite.
  Written().clear();
  f.db->GetRelations()->Append(Rel(*f.db, 0));
  EXPECT_TRUE(Written().empty());

  // Deleting it takes the entry out of the user table; system tables stay.
  f.db->GetRelations()->Delete(u"TAces");
  ASSERT_EQ(Written().size(), 1u);
  ASSERT_EQ(Written()[0].Indexes.size(), 1u);
  EXPECT_EQ(Utf8(Written()[0].Indexes[0].Name), "PrimaryKey");
}

TEST(ForeignKeys, AttributeBits) {
  WriterScope scope;
  TableDb f(0);
  f.db->GetRelations()->Append(Rel(*f.db, 1 | 256 | 4096));
  ASSERT_EQ(Written().size(), 2u);
  const auto& fe = Written()[1].Indexes[0];
  EXPECT_TRUE(fe.IsUnique);
  EXPECT_EQ(fe.RealIndexFlags, 0x83);
  EXPECT_EQ(fe.CascadeUpdates, 1);
  EXPECT_EQ(fe.CascadeDeletes, 1);
  EXPECT_EQ(Written()[0].Indexes[1].CascadeDeletes, 1);

  for (auto attributes : {2, 2 | 4096}) {
    Written().clear();
    auto r = Rel(*f.db, attributes);
    r->Name = u"NotEnforced";
    f.db->GetRelations()->Append(r);
    EXPECT_TRUE(Written().empty());
  }
  Written().clear();
  f.db->GetRelations()->Append(Rel(*f.db, 0, u""));  // no foreign column: nothing
  EXPECT_TRUE(Written().empty());
}

}  // namespace
}  // namespace objects::testing
