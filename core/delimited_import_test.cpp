// The import's records written by the insert writer against the same
// records through the table's recordset: two tables of one definition, one
// of which no enforced relationship names as its child (written by the
// insert writer) and one that a relationship left unenforced names as its
// child (which takes the recordset), given the same text, store the same
// rows and skip the same records for the same problems.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/conv.h"
#include "core/delimited_import.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/sql/statement_executors.h"

namespace core {
namespace {

// Every stored row of the table, ordered by Id, as text.
std::string Rows(objects::Database& db, const std::u16string& table) {
  return sql::testing::TypedRows(db, u"SELECT * FROM " + table + u" ORDER BY Id");
}

struct Imported {
  DelimitedImport done;
  std::vector<SkippedRecord> skipped;
};

Imported Import(objects::Database& db, const std::u16string& table, std::u16string_view text) {
  Imported out;
  DelimitedReader records(text, u",");
  DelimitedRecord header;
  records.Next(header);
  InternalTableWatch watch;
  DelimitedImportRules rules;
  rules.skipped = &out.skipped;
  out.done = ImportDelimitedRecords(db, table, header.fields, records, watch, nullptr, rules);
  return out;
}

TEST(DelimitedImport, WriterStoresAndSkipsAsTheRecordset) {
  objects::testing::Scratch s;
  objects::DatabasePtr db = s.Create("import.accdb");
  for (const char16_t* t : {u"Direct", u"Through"}) {
    const std::u16string name = t;
    sql::ExecuteStatement(*db, u"CREATE TABLE " + name +
                                   u" (Id LONG PRIMARY KEY, Code TEXT(5), Name TEXT(10) NOT NULL, Qty INTEGER, "
                                   u"Price CURRENCY, Amount DECIMAL(8, 2), Flag YESNO, Note TEXT(10), At DATETIME)");
    sql::ExecuteStatement(*db, u"CREATE UNIQUE INDEX " + name + u"Code ON " + name + u" (Code)");
    db->GetTableDefs()->Find(name)->Fields->Item(rt::Variant(u"Note"))->AllowZeroLength = false;
  }
  auto rel = db->CreateRelation(rt::Variant(u"Unenforced"), rt::Variant(u"Direct"), rt::Variant(u"Through"),
                                rt::Variant(2));
  auto pair = rel->CreateField(u"Id");
  pair->ForeignName = u"Qty";
  rel->Fields->items().Append(pair->Name, pair);
  db->GetRelations()->Append(rel);

  const std::u16string text =
      u"Id,Code,Name,Qty,Price,Amount,Flag,Note,At\r\n"
      u"1,a,one,5,\"1,234.5\",12.345,yes,n,2024-01-31T10:00:00\r\n"
      u"2,,two,,,,,,\r\n"                  // blanks: Null, Flag False
      u"1,b,again,1,1,1,no,x,\r\n"         // the key again
      u"3,A,three,1,1,1,0,x,\r\n"          // the unique text again, case ignored
      u"4,d,,1,1,1,1,x,\r\n"               // no Name
      u"5,e,elevenchars,1,1,1,1,x,\r\n"    // too long
      u"6,f,six,70000,1,1,1,x,\r\n"        // out of an Integer's range
      u"7,g,seven,1,abc,1,1,x,\r\n"        // no number
      u"8,h,eight,1,1,1,maybe,x,\r\n"      // no Yes/No
      u"9,i,nine,1,1,1,1,x,31/31/2024\r\n" // no date
      u"10,j,ten,1,1,1,1, ,\r\n"           // a blank Note is Null
      u"\r\n"
      u"11,k,eleven,-3,$2.5,-0.005,on,y,2024-02-29\r\n"
      u"12,l,twelve\r\n";                  // a short record
  const Imported a = Import(*db, u"Direct", text), b = Import(*db, u"Through", text);
  EXPECT_EQ(a.done.stored, 5);
  EXPECT_EQ(a.done.stored, b.done.stored);
  EXPECT_EQ(a.done.failed, b.done.failed);
  EXPECT_EQ(rt::Utf16ToUtf8(a.done.firstError), rt::Utf16ToUtf8(b.done.firstError));
  ASSERT_EQ(a.skipped.size(), b.skipped.size());
  for (size_t i = 0; i < a.skipped.size(); ++i) {
    std::u16string other = b.skipped[i].problem;
    for (size_t at; (at = other.find(u"Through")) != std::u16string::npos;) other.replace(at, 7, u"Direct");
    EXPECT_EQ(a.skipped[i].line, b.skipped[i].line);
    EXPECT_EQ(rt::Utf16ToUtf8(a.skipped[i].problem), rt::Utf16ToUtf8(other));
  }
  EXPECT_EQ(Rows(*db, u"Direct"), Rows(*db, u"Through"));
  db->Close();
  db = s.Open("import.accdb");
  EXPECT_EQ(Rows(*db, u"Direct"), Rows(*db, u"Through"));
}

}  // namespace
}  // namespace core
