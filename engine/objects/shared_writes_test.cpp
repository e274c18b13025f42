// Recordset writes while another process writes the same table: the
// autonumber an Update stores, the row count it writes and the row it
// answers (LastModified, the current row) are those of the committed file,
// whatever the recordset read before; a Delete of a row another process
// removed meanwhile says so instead of succeeding.
#include <gtest/gtest.h>

#include <string>

#include "automation/conv.h"
#include "engine/objects/relations.h"
#include "engine/objects/tables_test_util.h"
#include "engine/rows/data_page.h"
#include "engine/rows/row_decoder.h"

namespace objects::testing {
namespace {

// W (id autonumber key, writer, seq unique with it) holding ids 1..5 of writer 0.
struct SharedTable {
  TablesDb t;
  SharedTable() {
    RunSql(*t.db, u"CREATE TABLE W (id COUNTER PRIMARY KEY, writer LONG, seq LONG)");
    RunSql(*t.db, u"CREATE UNIQUE INDEX WriterSeq ON W (writer, seq)");
    for (int i = 1; i <= 5; ++i) RunSql(*t.db, u"INSERT INTO W (writer, seq) VALUES (0, " + rt::IntToText(i) + u")");
    t.Reopen();
  }
  std::u16string File() const { return t.s.Path("t.accdb"); }
  RecordsetPtr Open() { return t.db->GetTableDefs()->Find(u"W")->OpenRecordset(); }
  // "id:writer:seq" of every stored row, and the count the definition holds,
  // read by a fresh open of the file.
  std::string Stored(int32_t& definitionCount) {
    t.Reopen();
    definitionCount = t.db->GetTableDefs()->Find(u"W")->Descriptor.RowCount;
    auto rs = Open();
    std::string out;
    for (; !rs->IsEOF(); rs->MoveNext()) {
      if (!out.empty()) out += ' ';
      for (int32_t c = 0; c < 3; ++c) out += (c ? ":" : "") + rt::Utf16ToUtf8(rt::CStr(rs->GetFieldValue(c)));
    }
    return out;
  }
};

TEST(SharedWrites, UpdateDrawsTheCommittedAutonumberAndAnswersItsOwnRow) {
  // Lazily read and held in memory, the recordset offers 6 before the other
  // process adds id 6 and deletes three rows.
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "rows in memory" : "rows read lazily");
    SharedTable w;
    RecordsetPtr rs = w.Open();
    if (inMemory) rs->LoadAllRows();
    rs->MoveLast();
    rs->AddNew();
    EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 6);
    rs->SetFieldValue(1, rt::Variant(int32_t{1}));
    rs->SetFieldValue(2, rt::Variant(int32_t{1}));
    ExecuteInAnotherProcess(w.File(), {u"INSERT INTO W (writer, seq) VALUES (2, 1)", u"DELETE FROM W WHERE id <= 3"});
    rs->Update();

    const auto& written = rs->LastModified();
    ASSERT_TRUE(written.has_value());
    const RowData values = rs->LastModifiedValues();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(rt::ToLong(values[0]), 7);
    EXPECT_EQ(rt::ToLong(values[1]), 1);
    // The locator names the row stored, and the current row is that row.
    const storage::Bytes bytes = rows::ReadRowSlot(w.t.db->FileState(), w.t.db->TotalPages, written->page, written->slot);
    ASSERT_FALSE(bytes.empty());
    const RowData atLocator =
        rows::RowDecoder::CrackJet4Row(w.t.db->FileState(), w.t.db->TotalPages, bytes, rs->Descriptor());
    EXPECT_EQ(rt::ToLong(atLocator[0]), 7);
    EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 7);
    EXPECT_EQ(rt::ToLong(rs->GetFieldValue(1)), 1);
    rs->Close();

    int32_t count = 0;
    EXPECT_EQ(w.Stored(count), "4:0:4 5:0:5 6:2:1 7:1:1");
    EXPECT_EQ(count, 4);
  }
}

TEST(SharedWrites, DeleteOfARowAnotherProcessRemovedRefusesAndChangesNothing) {
  SharedTable w;
  rt::Arg query[] = {rt::Variant(std::u16string(u"SELECT * FROM W WHERE seq > 0"))};
  auto rs = std::dynamic_pointer_cast<Recordset>(w.t.db->OpenRecordset(query).object());
  ASSERT_TRUE(rs);
  rs->MoveFirst();
  rs->MoveNext();
  ASSERT_EQ(rt::ToLong(rs->GetFieldValue(0)), 2);
  ExecuteInAnotherProcess(w.File(), {u"DELETE FROM W WHERE id = 2"});
  ExpectError([&] { rs->Delete(); }, 3167, u"Recordset.Delete", u"Record is deleted.");
  EXPECT_EQ(rs->RecordCount(), 5);
  rs->Close();
  int32_t count = 0;
  EXPECT_EQ(w.Stored(count), "1:0:1 3:0:3 4:0:4 5:0:5");
  EXPECT_EQ(count, 4);
}

TEST(SharedWrites, DeleteOfARowItsOwnCascadeRemovedFirstDeletesAsAsked) {
  // E.boss names E.id, deletes cascading: the statement deletes row 1 first
  // (in stored order), whose cascade removes row 2 before the statement
  // reaches it.
  TablesDb t;
  RunSql(*t.db, u"CREATE TABLE E (id LONG PRIMARY KEY, boss LONG)");
  RunSql(*t.db, u"INSERT INTO E (id, boss) VALUES (1, Null)");
  RunSql(*t.db, u"INSERT INTO E (id, boss) VALUES (2, 1)");
  RunSql(*t.db, u"INSERT INTO E (id, boss) VALUES (3, Null)");
  auto relation = t.db->CreateRelation(rt::Variant(u"EBoss"), rt::Variant(u"E"), rt::Variant(u"E"), rt::Variant(4096));
  relation->AddFieldPair(u"id", u"boss");
  t.db->GetRelations()->Append(relation);
  RunSql(*t.db, u"DELETE FROM E WHERE id <= 2");
  t.Reopen();
  auto rs = t.db->GetTableDefs()->Find(u"E")->OpenRecordset();
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rt::ToLong(rs->GetFieldValue(0)), 3);
}

}  // namespace
}  // namespace objects::testing
