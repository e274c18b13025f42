// Recordset.Index and Recordset.Seek over the rows in memory: every
// comparison over indexes of numbers, texts and dates, the errors and the
// members by name.
#include <gtest/gtest.h>

#include "automation/conv.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/recordset.h"

namespace objects::testing {
namespace {

// A table without pages: N Long, S Text, D Date, X Long (not in every
// index), with indexes on N (primary), S, D, the pair (S, N) and one over a
// column the recordset does not have.
struct SeekTable {
  std::shared_ptr<TableDef> table = std::make_shared<TableDef>();
  SeekTable() {
    storage::TableDescriptor d;
    d.Name = u"S";
    d.Columns = {{.Name = u"N", .Type = 4}, {.Name = u"S", .Type = 10, .Length = 40}, {.Name = u"D", .Type = 8}};
    d.ColumnCount = 3;
    d.Indexes = {MakeIndexDef(u"PrimaryKey", {u"N"}, true), MakeIndexDef(u"ByText", {u"S"}),
                 MakeIndexDef(u"ByDate", {u"D"}), MakeIndexDef(u"Pair", {u"S", u"N"}),
                 MakeIndexDef(u"Elsewhere", {u"Gone"})};
    d.IndexCount = static_cast<int16_t>(d.Indexes.size());
    table->InitFromDescriptor(nullptr, d);
    auto date = [](double serial) { return rt::Variant::FromDate(serial); };
    *table->MemoryRows = {
        {rt::Variant(int32_t{9}), rt::Variant(u"PEAR"), date(45000)},
        {rt::Variant(int32_t{5}), rt::Variant(u"apple"), date(44000)},
        {rt::Variant(int32_t{7}), rt::Variant::Null(), rt::Variant::Null()},
        {rt::Variant(int32_t{2}), rt::Variant(u"fig"), date(46000)},
    };
  }
  RecordsetPtr Open() { return OpenMemoryTable(table); }
};

struct SeekCase {
  const char16_t* index;
  const char16_t* op;
  rt::Variant key;
  int32_t row;  // expected position; -1: no match
};

TEST(RecordsetSeek, EveryComparisonOverSeveralIndexKinds) {
  SeekTable t;
  const rt::Variant null = rt::Variant::Null();
  const SeekCase cases[] = {
      {u"PrimaryKey", u"=", rt::Variant(int32_t{7}), 2},
      {u"PrimaryKey", u"==", rt::Variant(7.0), 2},
      {u"PrimaryKey", u">=", rt::Variant(int32_t{5}), 0},  // first in recordset order, not nearest
      {u"PrimaryKey", u">", rt::Variant(int32_t{9}), -1},
      {u"PrimaryKey", u"<", rt::Variant(int32_t{5}), 3},
      {u"PrimaryKey", u"<=", rt::Variant(u"5"), 1},
      {u"PrimaryKey", u"=", rt::Variant(int32_t{4}), -1},
      {u"PrimaryKey", u"=>", rt::Variant(int32_t{5}), -1},
      {u"PrimaryKey", u"!=", rt::Variant(int32_t{5}), -1},
      {u"ByText", u"=", rt::Variant(u"pear"), 0},
      {u"ByText", u" = ", rt::Variant(u"APPLE"), 1},
      {u"ByText", u"<", rt::Variant(u"b"), 1},
      {u"ByText", u">", rt::Variant(u"Peach"), 0},
      {u"ByText", u"=", null, 2},
      {u"ByText", u">=", null, 2},
      {u"ByText", u">", null, -1},
      {u"ByDate", u">", rt::Variant::FromDate(45500), 3},
      {u"ByDate", u"<=", rt::Variant::FromDate(44000), 1},
      {u"ByDate", u"=", rt::Variant::FromDate(46000), 3},
      {u"Pair", u"=", rt::Variant(u"fig"), 3},  // only the first column counts
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(Utf8(c.index) + " " + Utf8(c.op) + " " + Utf8(rt::CStr(c.key)));
    auto rs = t.Open();
    rs->SetIndex(c.index);
    rs->Seek(c.op, c.key, rt::Variant(int32_t{123}));
    EXPECT_EQ(rs->NoMatch(), c.row < 0);
    if (c.row >= 0) {
      EXPECT_EQ(rs->AbsolutePosition(), c.row);
      EXPECT_FALSE(rs->IsEOF());
    } else {
      EXPECT_TRUE(rs->IsEOF());
      EXPECT_EQ(rs->AbsolutePosition(), -1);
      rs->MovePrevious();  // the position was RecordCount
      EXPECT_EQ(rs->AbsolutePosition(), 3);
    }
  }
}

TEST(RecordsetSeek, IndexNamesAndErrors) {
  SeekTable t;
  auto rs = t.Open();
  EXPECT_EQ(rs->Index(), u"");
  ExpectError([&] { rs->Seek(u"=", rt::Variant(int32_t{1})); }, rt::OnBase(3019), u"Recordset.Seek",
              u"No current index set for Seek.");
  rs->SetIndex(u"\u3000 bytext  ");
  EXPECT_EQ(rs->Index(), u"bytext");
  ExpectError([&] { rs->SetIndex(u"Nope"); }, rt::OnBase(3800), u"Recordset.Index",
              u"'Nope' is not an index in this table.");
  EXPECT_EQ(rs->Index(), u"bytext");
  rs->SetIndex(u"  ");
  EXPECT_EQ(rs->Index(), u"");

  // An index whose column the rows lack: no match, the position stays.
  rs->MoveNext();
  rs->SetIndex(u"Elsewhere");
  rs->Seek(u"=", rt::Variant(int32_t{1}));
  EXPECT_TRUE(rs->NoMatch());
  EXPECT_TRUE(rs->IsEOF());
  rs->SetIndex(u"PrimaryKey");
  rs->Seek(u"=", rt::Variant(int32_t{2}));
  EXPECT_FALSE(rs->NoMatch());
  EXPECT_EQ(rs->AbsolutePosition(), 3);

  // Without a table any name is accepted; Seek then finds no such index.
  auto loose = NewRecordset();
  loose->InitFromRows(nullptr, t.table->Descriptor, t.table->MemoryRows, nullptr, nullptr);
  loose->SetIndex(u"PrimaryKey");
  ExpectError([&] { loose->Seek(u"=", rt::Variant(int32_t{1})); }, rt::OnBase(3800), u"Recordset.Seek",
              u"Index 'PrimaryKey' not found or has no columns.");

  rs->Close();
  EXPECT_EQ(rs->Index(), u"PrimaryKey");  // not guarded
  ExpectError([&] { rs->Seek(u"=", rt::Variant(int32_t{1})); }, rt::OnBase(3420), u"Recordset.Seek");
}

TEST(RecordsetSeek, MembersByName) {
  SeekTable t;
  const rt::Variant rs{rt::ObjectPtr(t.Open())};
  rt::AssignMember(rs, u"Index", {}, rt::Variant(u"ByText"));
  EXPECT_EQ(rt::ToText(rt::CallMember(rs, u"Index", rt::CallKind::Get)), u"ByText");
  rt::CallMember(rs, u"Seek", rt::CallKind::Method, {rt::Variant(u"="), rt::Variant(u"FIG")});
  EXPECT_FALSE(rt::ToBoolean(rt::CallMember(rs, u"NoMatch", rt::CallKind::Get)));
  EXPECT_EQ(rt::ToLong(rt::CallMember(rs, u"AbsolutePosition", rt::CallKind::Get)), 3);
  rt::CallMember(rs, u"Seek", rt::CallKind::Method, {rt::Variant(u"="), rt::Variant(u"kiwi")});
  EXPECT_TRUE(rt::ToBoolean(rt::CallMember(rs, u"NoMatch", rt::CallKind::Get)));
}

}  // namespace
}  // namespace objects::testing
