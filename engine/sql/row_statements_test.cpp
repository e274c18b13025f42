// Database.Execute with INSERT, UPDATE and DELETE against fresh databases:
// the dispatch's text handling and guards, the rows each statement leaves
// (checked again after reopening the file, indexes included) and the undo of
// a statement that fails part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "automation/conv.h"
#include "engine/catalog/catalog_writer_test_util.h"
#include "engine/catalog/table_persistence.h"
#include "engine/index/index_page.h"
#include "engine/index/index_walk.h"
#include "engine/objects/catalog_table.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/recordset.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/relations.h"
#include "engine/objects/tables_test_util.h"
#include "engine/sql/prepared_statements.h"
#include "engine/sql/row_statements.h"
#include "engine/sql/sql_layer.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/statement_executors.h"
#include "engine/storage/bytes.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_writer.h"

namespace sql {
namespace {

using objects::testing::Scratch;
using objects::testing::Utf8;
using rows::testing::Col;
using rows::testing::MakeTable;
using catalog::testing::AddIndex;
using catalog::testing::MakeIndex;
using Row = std::vector<rt::Variant>;

// A fresh database with the tables a test adds, reopened on demand.
struct StatementDb {
  Scratch s;
  objects::DatabasePtr db;

  explicit StatementDb(const std::string& file = "t.accdb") : file(file) {
    s.Create(file)->Close();
    db = s.Open(file);
  }
  std::string file;
  void Add(storage::TableDescriptor t) {
    catalog::PersistNewTableDef(db->FileState(), db->TotalPages, t);
    db->GetTableDefs()->Refresh();
  }
  void Reopen() {
    db->Close();
    db = s.Open(file);
  }
  void Exec(std::u16string_view sql) { ExecuteSql(*db, sql); }
  // Every stored row of the table in stored order.
  std::vector<Row> Rows(std::u16string_view table) {
    auto rs = db->GetTableDefs()->Find(table)->OpenRecordset();
    std::vector<Row> out;
    const auto n = static_cast<int32_t>(rs->Descriptor().Columns.size());
    for (; rs->RecordCount() > 0 && !rs->IsEOF(); rs->MoveNext()) {
      Row r;
      for (int32_t i = 0; i < n; ++i) r.push_back(rs->GetFieldValue(i));
      out.push_back(r);
    }
    return out;
  }
  // Column `column` of every row, as texts ("Null" for Null), in stored order.
  std::vector<std::string> Column(std::u16string_view table, size_t column) {
    std::vector<std::string> out;
    for (const Row& r : Rows(table)) out.push_back(r[column].isNull() ? "Null" : Utf8(rt::ToText(r[column])));
    return out;
  }
  // The locators of the rows that each real index of the table lists, in
  // the order of its leaf pages.
  std::vector<std::vector<storage::RowLocator>> IndexLocators(std::u16string_view table) {
    auto td = db->GetTableDefs()->Find(table);
    const auto tdef = storage::CatalogReader::ReadPageBytes(db->FileState(), db->TotalPages, td->Descriptor.TdefPage);
    std::vector<std::vector<storage::RowLocator>> out;
    for (int32_t root : objects::TdefIndexRoots(tdef)) {
      std::vector<storage::RowLocator>& listed = out.emplace_back();
      for (int32_t leaf : idx::CollectIndexTreePages(db->FileState(), db->TotalPages, root, true)) {
        const auto page = storage::CatalogReader::ReadPageBytes(db->FileState(), db->TotalPages, leaf);
        for (const auto& e : idx::ParseIndexPageEntries(page))
          listed.push_back(storage::RowLocator::At(idx::EntryDataPage(e), idx::EntryRowNumber(e)));
      }
    }
    return out;
  }
  // The rows' values of `column` in the order the table's first index lists
  // them, read from its leaf pages.
  std::vector<std::string> IndexOrder(std::u16string_view table, size_t column) {
    auto rs = db->GetTableDefs()->Find(table)->OpenRecordset();
    std::vector<std::pair<storage::RowLocator, std::string>> byLocator;
    for (; rs->RecordCount() > 0 && !rs->IsEOF(); rs->MoveNext())
      byLocator.emplace_back(rs->CurrentRowPlace(), Utf8(rt::ToText(rs->GetFieldValue(static_cast<int32_t>(column)))));
    const auto listings = IndexLocators(table);
    EXPECT_FALSE(listings.empty());
    std::vector<std::string> out;
    if (listings.empty()) return out;
    for (const storage::RowLocator locator : listings[0]) {
      auto it = std::find_if(byLocator.begin(), byLocator.end(), [&](auto& p) { return p.first == locator; });
      out.push_back(it == byLocator.end() ? "?" + Utf8(storage::FormatRowLocator(locator)) : it->second);
    }
    return out;
  }
  int32_t Problems() {
    std::u16string report;
    const int32_t n = db->VerifyOnly(report);
    EXPECT_EQ(n, 0) << Utf8(report);
    return n;
  }
};

// T: Id Long (primary key), Name Text(50), Amount Double, Flag Yes/No, Born Date.
storage::TableDescriptor PeopleTable() {
  auto t = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                      {.name = u"Name", .type = 10, .varIndex = 0, .length = 100, .compressed = true},
                      {.name = u"Amount", .type = 7, .fixed = true, .fixedOffset = 4, .length = 8},
                      {.name = u"Flag", .type = 1, .length = 1},
                      {.name = u"Born", .type = 8, .fixed = true, .fixedOffset = 12, .length = 8}},
                     u"T");
  AddIndex(t, MakeIndex(u"PrimaryKey", {u"Id"}, true));
  return t;
}

// U: Id autonumber (primary key), Code Text(10) unique and required, Qty Long.
storage::TableDescriptor CodesTable(std::u16string name = u"U") {
  auto t = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4, .autoNumber = true},
                      {.name = u"Code", .type = 10, .varIndex = 0, .length = 20, .compressed = true},
                      {.name = u"Qty", .type = 4, .fixed = true, .fixedOffset = 4, .length = 4}},
                     std::move(name));
  t.Columns[1].IsRequired = true;
  AddIndex(t, MakeIndex(u"PrimaryKey", {u"Id"}, true));
  AddIndex(t, MakeIndex(u"Code", {u"Code"}, false, true));
  return t;
}

void ExpectRaises(const std::function<void()>& f, int32_t number, std::string_view sourcePart = {},
                  std::string_view descriptionPart = {}) {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << number;
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, number)) << "got " << e.number << " " << Utf8(e.description);
    EXPECT_NE(Utf8(e.source).find(sourcePart), std::string::npos) << Utf8(e.source);
    EXPECT_NE(Utf8(e.description).find(descriptionPart), std::string::npos) << Utf8(e.description);
  }
}

// ---- Dispatch ------------------------------------------------------------------

TEST(StatementDispatch, PreparesTheTextAndRoutesByLeadingWords) {
  StatementDb f;
  f.Add(PeopleTable());
  struct Case {
    std::u16string sql;
    int32_t error;            // 0: runs
    std::string description;  // part of the error's description
    int32_t affected = 0;     // RecordsAffected afterwards
  };
  const std::vector<Case> cases = {
      {u"insert into t values (1, 'a', Null, False, Null)", 0, "", 1},
      {u"  DELETE FROM T WHERE Id = 7;  ", 0, ""},
      {u"DELETE FROM T;;", rt::OnBase(3265), ""},  // reaches DELETE as "DELETE FROM T;": no table "T;"
      {u"", 0, ""},
      {u";", 0, ""},
      {u"   \u3000 ", 0, ""},
      {u"/* nothing */ -- at all", 0, ""},
      {u";;", rt::OnBase(3129), "or DDL statement: ;"},
      {u"-- note\nUPDATE T SET Amount = 1", 0, "", 1},
      // Tabs and line breaks are blanks; two blanks after a keyword are not.
      {u"\tUPDATE T SET Amount = 1", 0, "", 1},
      {u"DELETE  FROM T", rt::OnBase(3129), ""},
      {u"DELETE\tFROM T WHERE Id = 7", 0, ""},
      {u"INSERT INTO\nT (Id) VALUES (2)", 0, "", 1},
      {u"SELECT * FROM T", rt::OnBase(3129), "expected 'DELETE', 'INSERT', 'SELECT', 'UPDATE', or DDL statement: SELECT"},
      {u"UPDATE T Amount = 1", rt::OnBase(3144), "Syntax error in UPDATE statement."},
      {u"DELETE * FROM Missing", rt::OnBase(3265), ""},
      {u"/* open", 3075, "Unclosed SQL block comment at position 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.sql));
    f.db->RecordsAffected = 5;
    if (c.error == 0) {
      f.Exec(c.sql);
    } else {
      ExpectRaises([&] { f.Exec(c.sql); }, c.error, "", c.description);
    }
    EXPECT_EQ(f.db->RecordsAffected, c.affected);
  }
  EXPECT_EQ(f.Column(u"T", 1), (std::vector<std::string>{"a", "Null"}));

  // The invalid-statement message shows the first 80 characters only.
  const std::u16string longText = u"MERGE " + std::u16string(100, u'x');
  ExpectRaises([&] { f.Exec(longText); }, rt::OnBase(3129), "Database.Execute",
               ": " + Utf8(longText.substr(0, 80)));
  try {
    f.Exec(longText);
  } catch (const rt::Error& e) {
    EXPECT_EQ(Utf8(e.description).size(), Utf8(e.description).find(": MERGE") + 2 + 80);
  }
}

TEST(StatementDispatch, ReadOnlyGuardComesBeforeTheDesignLock) {
  StatementDb f;
  f.Add(PeopleTable());
  f.db->IsCompiledLocked = true;
  // Row statements still run under the design lock; DDL does not.
  f.Exec(u"INSERT INTO T (Id) VALUES (1)");
  EXPECT_EQ(f.db->RecordsAffected, 1);
  for (const char16_t* ddl : {u"CREATE UNIQUE INDEX I ON T (Name)", u"DROP TABLE T", u"ALTER TABLE T DROP COLUMN Name",
                              u"CREATE TABLE X (A LONG)", u"CREATE INDEX I ON T (Name)", u"DROP INDEX I ON T"})
    ExpectRaises([&] { f.Exec(ddl); }, rt::OnBase(3033), "Database.Execute",
                 "Design access denied: DDL statements are disabled in compiled application packages.");

  f.db->ReadOnly = true;
  ExpectRaises([&] { f.Exec(u"DROP TABLE T"); }, 3027, "Database.Execute",
               "Cannot update. Database or object is read-only.");
  ExpectRaises([&] { f.Exec(u"DELETE FROM T"); }, 3027, "Database.Execute");
  // Unrecognised statements meet no read-only guard.
  ExpectRaises([&] { f.Exec(u"SELECT * FROM T"); }, rt::OnBase(3129));
  f.db->ReadOnly = false;
  f.db->IsCompiledLocked = false;
  EXPECT_EQ(f.Rows(u"T").size(), 1u);

  f.db->Close();
  ExpectRaises([&] { f.Exec(u"DELETE FROM T"); }, rt::OnBase(3420), "Database.Execute");
}

TEST(StatementDispatch, DefinitionStatementsReachTheirExecutors) {
  StatementDb f;
  f.Exec(u"CREATE TABLE [Order Details] ([Id] LONG, [Note] TEXT(20));");
  f.Exec(u"INSERT INTO [Order Details] VALUES (1, 'x')");
  ASSERT_TRUE(f.db->GetTableDefs()->Find(u"Order Details"));
  EXPECT_EQ(f.Column(u"Order Details", 1), (std::vector<std::string>{"x"}));
  f.Exec(u"DROP TABLE x.[Order Details]");  // the executor receives the bare name
  EXPECT_FALSE(f.db->GetTableDefs()->Find(u"Order Details"));
  EXPECT_EQ(f.db->RecordsAffected, 0);
  f.Reopen();
  EXPECT_FALSE(f.db->GetTableDefs()->Find(u"Order Details"));
}

// ---- INSERT INTO ---------------------------------------------------------------

TEST(InsertInto, FillsFieldsByNameOrPositionAndKeepsTheIndexOrdered) {
  StatementDb f;
  f.Add(PeopleTable());
  f.Exec(u"INSERT INTO T VALUES (5, 'It''s', 2.5, TRUE, #2024-01-31#)");
  EXPECT_EQ(f.db->RecordsAffected, 1);
  f.Exec(u"INSERT INTO T (Name, Id) VALUES ('x', 2)");
  f.Exec(u"INSERT INTO [T] ([dbo].[Id], [T].[Amount]) VALUES (9, 1+2)");
  f.Exec(u"insert into t (id) values(3)");               // glued VALUES, lower case
  f.Exec(u"INSERT INTO T () VALUES (7, Null, 4, 0, 1)");  // an empty column list is none
  f.Exec(u"INSERT INTO T (Id, Name) VALUES (1, 'a' & 'b')");
  f.Exec(u"INSERT INTO T (Id, Name) VALUES (4, \"dq\")");
  EXPECT_EQ(f.db->RecordsAffected, 1);

  auto check = [&] {
    EXPECT_EQ(f.Column(u"T", 0), (std::vector<std::string>{"5", "2", "9", "3", "7", "1", "4"}));
    EXPECT_EQ(f.Column(u"T", 1), (std::vector<std::string>{"It's", "x", "Null", "Null", "Null", "ab", "dq"}));
    EXPECT_EQ(f.Column(u"T", 2), (std::vector<std::string>{"2.5", "Null", "3", "Null", "4", "Null", "Null"}));
    EXPECT_EQ(f.Column(u"T", 3), (std::vector<std::string>{"True", "False", "False", "False", "False", "False", "False"}));
    const auto rows = f.Rows(u"T");
    EXPECT_TRUE(rows[0][4].isDate());
    EXPECT_EQ(rt::ToDouble(rows[0][4]), 45322.0);  // 2024-01-31
    EXPECT_EQ(f.IndexOrder(u"T", 0), (std::vector<std::string>{"1", "2", "3", "4", "5", "7", "9"}));
  };
  check();
  f.Reopen();
  check();
  f.Problems();
}

TEST(InsertInto, RefusesBadStatementsAndRuleViolationsWithoutWriting) {
  StatementDb f;
  f.Add(PeopleTable());
  f.Add(CodesTable());
  f.Exec(u"INSERT INTO T (Id, Name) VALUES (1, 'a')");
  f.Exec(u"INSERT INTO U (Code, Qty) VALUES ('k1', 10)");
  struct Case {
    std::u16string sql;
    int32_t error;
    std::string source;
    std::string description;
  };
  const std::vector<Case> cases = {
      {u"INSERT INTO T SELECT * FROM T", rt::OnBase(3134), "Database.Execute", "Syntax error in INSERT INTO statement."},
      {u"INSERT INTO Nowhere VALUES (1)", rt::OnBase(3265), "TableDefs.Item",
       "Item not found in this collection: this database has no table 'Nowhere'."},
      {u"INSERT INTO [Tx(1)] VALUES (1)", rt::OnBase(3265), "TableDefs.Item", ""},  // cut at "("
      {u"INSERT INTO T (Id, Nope) VALUES (2, 1)", rt::OnBase(3265), "Fields.Item", "table 'T' has no column 'Nope'"},
      {u"INSERT INTO T (Id, Name) VALUES (2, Nope + 1)", 3085, "", "Nope"},
      {u"INSERT INTO T (Id, Name) VALUES (1, 'dup')", 3022, "Recordset.Update", "duplicate values in the index"},
      // One value per column: none left over, none missing.
      {u"INSERT INTO T VALUES (2, 'b')", rt::OnBase(3346), "Database.Execute", "gives 2 values for 5 columns"},
      {u"INSERT INTO T () VALUES (7, Null, 4, 0, 1, 99)", rt::OnBase(3346), "Database.Execute", "6 values for 5"},
      {u"INSERT INTO T (Id, Name) VALUES (1, 'a', 'left over')", rt::OnBase(3346), "Database.Execute",
       "3 values for 2 named columns"},
      {u"INSERT INTO T (Id, Name, Amount) VALUES (2, 'b')", rt::OnBase(3346), "Database.Execute", ""},
      {u"INSERT INTO T (Id, Name) VALUES (2, 'b'), (3)", rt::OnBase(3346), "Database.Execute", ""},
      {u"INSERT INTO T (Name) VALUES ('no key')", 3314, "Recordset.Update", "The field 'T.Id' cannot contain a Null"},
      {u"INSERT INTO U (Qty) VALUES (3)", 3314, "Recordset.Update", "The field 'U.Code' cannot contain a Null value"},
      {u"INSERT INTO U (Code) VALUES ('K1')", 3022, "Recordset.Update", ""},  // text keys ignore case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.sql));
    ExpectRaises([&] { f.Exec(c.sql); }, c.error, c.source, c.description);
    EXPECT_EQ(f.db->RecordsAffected, 0);
  }
  // Autonumbers continue after the largest stored number.
  f.Exec(u"INSERT INTO U (Id, Code) VALUES (10, 'k2')");
  f.Exec(u"INSERT INTO U (Code) VALUES ('k3')");
  f.Reopen();
  EXPECT_EQ(f.Column(u"T", 0), (std::vector<std::string>{"1"}));
  EXPECT_EQ(f.Column(u"U", 0), (std::vector<std::string>{"1", "10", "11"}));
  EXPECT_EQ(f.Column(u"U", 1), (std::vector<std::string>{"k1", "k2", "k3"}));
  f.Problems();
}

// The key checks of each statement read the table's definition as it is
// then: an index created or dropped, or a column added, between two runs of
// the same statements counts from the next one on.
TEST(InsertInto, KeyChecksFollowDefinitionChangesBetweenStatements) {
  StatementDb f;
  f.Add(PeopleTable());
  const std::string dup = "duplicate values in the index";
  f.Exec(u"INSERT INTO T (Id, Name) VALUES (1, 'a')");
  f.Exec(u"INSERT INTO T (Id, Name) VALUES (2, 'a')");
  f.Exec(u"DELETE FROM T WHERE Id = 2");
  f.Exec(u"CREATE UNIQUE INDEX ByName ON T (Name)");
  ExpectRaises([&] { f.Exec(u"INSERT INTO T (Id, Name) VALUES (2, 'A')"); }, 3022, "Recordset.Update", dup);
  ExpectRaises([&] { f.Exec(u"INSERT INTO T (Id, Name) VALUES (1, 'b')"); }, 3022, "Recordset.Update", dup);
  f.Exec(u"INSERT INTO T (Id, Name) VALUES (2, 'b')");
  ExpectRaises([&] { f.Exec(u"UPDATE T SET Name = 'a' WHERE Id = 2"); }, 3022, "Recordset.Update", dup);
  ExpectRaises([&] { f.Exec(u"UPDATE T SET Id = 1 WHERE Id = 2"); }, 3022, "Recordset.Update", dup);
  EXPECT_EQ(f.Column(u"T", 0), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(f.Column(u"T", 1), (std::vector<std::string>{"a", "b"}));
  f.Exec(u"DROP INDEX ByName ON T");
  f.Exec(u"UPDATE T SET Name = 'a' WHERE Id = 2");
  f.Exec(u"ALTER TABLE T ADD COLUMN Code TEXT(10)");
  f.Exec(u"CREATE UNIQUE INDEX ByCode ON T (Code)");
  f.Exec(u"INSERT INTO T (Id, Name, Code) VALUES (3, 'c', 'x')");
  ExpectRaises([&] { f.Exec(u"INSERT INTO T (Id, Name, Code) VALUES (4, 'd', 'X')"); }, 3022, "Recordset.Update",
               dup);
  f.Reopen();
  EXPECT_EQ(f.Column(u"T", 0), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(f.Column(u"T", 1), (std::vector<std::string>{"a", "a", "c"}));
  EXPECT_EQ(f.Column(u"T", 5), (std::vector<std::string>{"Null", "Null", "x"}));
  f.Problems();
}

// ---- UPDATE and DELETE ---------------------------------------------------------

struct FilledDb : StatementDb {
  FilledDb() {
    Add(PeopleTable());
    Exec(u"INSERT INTO T (Id, Name, Amount) VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30), (4, 'd', 40)");
  }
};

TEST(UpdateStatement, ChangesMatchingRowsFromTheirOldValues) {
  FilledDb f;
  f.Exec(u"UPDATE T SET Amount = Amount + 1 WHERE Id = 3");
  EXPECT_EQ(f.db->RecordsAffected, 1);
  f.Exec(u"UPDATE [T] SET [T].Name = Amount, Amount = Id WHERE Id >= 2 AND Id <= 3");  // reads the old values
  EXPECT_EQ(f.db->RecordsAffected, 2);
  f.Exec(u"UPDATE T SET Flag = TRUE, oops, Name = Name & '=' & Id WHERE Name = 'd'");  // "oops" is skipped
  EXPECT_EQ(f.db->RecordsAffected, 1);
  f.Exec(u"UPDATE T SET Id = Id * 10 WHERE Id = 1");  // a key change moves the index entry
  f.Exec(u"UPDATE T SET Amount = Amount WHERE Id = 99");
  EXPECT_EQ(f.db->RecordsAffected, 0);
  // A list of no assignment changes nothing and is refused.
  ExpectRaises([&] { f.Exec(u"UPDATE T SET nothing, to do WHERE Id = 2"); }, rt::OnBase(3144), "Database.Execute");
  EXPECT_EQ(f.db->RecordsAffected, 0);
  auto check = [&] {
    EXPECT_EQ(f.Column(u"T", 0), (std::vector<std::string>{"10", "2", "3", "4"}));
    EXPECT_EQ(f.Column(u"T", 1), (std::vector<std::string>{"a", "20", "31", "d=4"}));
    EXPECT_EQ(f.Column(u"T", 2), (std::vector<std::string>{"10", "2", "3", "40"}));
    EXPECT_EQ(f.Column(u"T", 3), (std::vector<std::string>{"False", "False", "False", "True"}));
    EXPECT_EQ(f.IndexOrder(u"T", 0), (std::vector<std::string>{"2", "3", "4", "10"}));
  };
  check();
  f.Reopen();
  check();
  f.Exec(u"UPDATE T SET Amount = 0");
  EXPECT_EQ(f.db->RecordsAffected, 4);
  f.Problems();

  ExpectRaises([&] { f.Exec(u"UPDATE T SET Nope = 1"); }, rt::OnBase(3265), "Fields.Item");
  ExpectRaises([&] { f.Exec(u"UPDATE Nowhere SET A = 1"); }, rt::OnBase(3265), "TableDefs.Item");
}

TEST(UpdateStatement, FailureHalfwayLeavesTheTableAsBefore) {
  FilledDb f;
  auto unchanged = [&](std::vector<std::string> ids, std::vector<std::string> names) {
    EXPECT_EQ(f.Column(u"T", 0), ids);
    EXPECT_EQ(f.Column(u"T", 1), names);
    std::sort(ids.begin(), ids.end(), [](auto& a, auto& b) { return std::stoi(a) < std::stoi(b); });
    EXPECT_EQ(f.IndexOrder(u"T", 0), ids);
  };
  // Ids 1 -> 6 and 2 -> 5 are written, then 3 -> 4 meets the stored 4.
  ExpectRaises([&] { f.Exec(u"UPDATE T SET Id = 7 - Id, Name = 'z'"); }, 3022, "Recordset.Update");
  EXPECT_EQ(f.db->RecordsAffected, 2);  // counts the rows handled before the error
  unchanged({"1", "2", "3", "4"}, {"a", "b", "c", "d"});

  // Inside the caller's transaction only the failing statement is undone.
  f.db->BeginTrans();
  f.Exec(u"INSERT INTO T (Id, Name) VALUES (8, 'h')");
  ExpectRaises([&] { f.Exec(u"UPDATE T SET Name = 'q', Id = 7 - Id"); }, 3022);
  f.db->CommitTrans();
  f.Reopen();
  unchanged({"1", "2", "3", "4", "8"}, {"a", "b", "c", "d", "h"});
  f.Problems();
}

TEST(DeleteStatement, RemovesMatchingRows) {
  FilledDb f;
  f.Exec(u"DELETE FROM T WHERE Id = 2 OR Id = 3");  // two adjacent matches
  EXPECT_EQ(f.db->RecordsAffected, 2);
  f.Exec(u"DELETE FROM [dbo].[T] WHERE Name = 'zz'");
  EXPECT_EQ(f.db->RecordsAffected, 0);
  f.Reopen();
  EXPECT_EQ(f.Column(u"T", 0), (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(f.IndexOrder(u"T", 0), (std::vector<std::string>{"1", "4"}));
  f.Exec(u"DELETE * FROM T");
  EXPECT_EQ(f.db->RecordsAffected, 2);
  f.Exec(u"DELETE FROM T WHERE X = 5");  // empty table: the condition is never evaluated
  EXPECT_EQ(f.db->RecordsAffected, 0);
  f.Reopen();
  EXPECT_TRUE(f.Rows(u"T").empty());
  f.Problems();
  ExpectRaises([&] { f.Exec(u"DELETE T"); }, rt::OnBase(3129));
  ExpectRaises([&] { f.Exec(u"DELETE FROM Nowhere"); }, rt::OnBase(3265), "TableDefs.Item");
}

TEST(DeleteStatement, OneKeyIsFoundThroughItsIndex) {
  FilledDb f;
  f.Exec(u"DELETE FROM T WHERE Id = 3");
  EXPECT_EQ(f.db->RecordsAffected, 1);
  f.Exec(u"DELETE FROM T WHERE Id = 3");
  EXPECT_EQ(f.db->RecordsAffected, 0);
  f.Exec(u"UPDATE T SET Name = 'x', Id = 5 WHERE T.Id = 4");
  EXPECT_EQ(f.db->RecordsAffected, 1);
  f.Reopen();
  EXPECT_EQ(f.Column(u"T", 0), (std::vector<std::string>{"1", "2", "5"}));
  EXPECT_EQ(f.Column(u"T", 1), (std::vector<std::string>{"a", "b", "x"}));
  EXPECT_EQ(f.IndexOrder(u"T", 0), (std::vector<std::string>{"1", "2", "5"}));
  f.Problems();
}

TEST(DeleteStatement, ASubqueryReadsTheTableAsItWasBeforeTheStatement) {
  FilledDb f;
  // Run once for the statement, the subquery names row 1 only; run again
  // after each delete it would name every row in turn.
  f.Exec(u"DELETE FROM T WHERE Id IN (SELECT MIN(Id) FROM T)");
  EXPECT_EQ(f.db->RecordsAffected, 1);
  f.Exec(u"UPDATE T SET Amount = Amount + 100 WHERE Amount IN (SELECT MIN(Amount) FROM T)");
  EXPECT_EQ(f.db->RecordsAffected, 1);
  EXPECT_EQ(f.Column(u"T", 0), (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_EQ(f.Column(u"T", 2), (std::vector<std::string>{"120", "30", "40"}));
}

TEST(DeleteStatement, LinkedTableChangesTheBackEnd) {
  StatementDb back("back.accdb");
  back.Add(PeopleTable());
  back.Exec(u"INSERT INTO T (Id, Name) VALUES (1, 'a')");
  back.db->Close();
  StatementDb front("front.accdb");
  front.db->InsertLinkedTableRow(u"L", u";DATABASE=" + back.s.Path("back.accdb"), u"T");
  front.Reopen();
  front.Exec(u"INSERT INTO L (Id, Name) VALUES (2, 'b')");
  front.Exec(u"UPDATE L SET Name = Name & '!' WHERE Id = 1");
  EXPECT_EQ(front.db->RecordsAffected, 1);
  front.Exec(u"INSERT INTO L (Id, Name) VALUES (3, 'c')");
  front.Exec(u"DELETE FROM L WHERE Id = 2");
  EXPECT_EQ(front.db->RecordsAffected, 1);
  ExpectRaises([&] { front.Exec(u"UPDATE L SET Id = 3"); }, 3022);
  front.db->Close();
  back.Reopen();
  EXPECT_EQ(back.Column(u"T", 0), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(back.Column(u"T", 1), (std::vector<std::string>{"a!", "c"}));
  EXPECT_EQ(back.IndexOrder(u"T", 0), (std::vector<std::string>{"1", "3"}));
  back.Problems();
}

// Parent P (Id primary key) and child C (Id, PId) under one relationship.
struct RelatedDb : StatementDb {
  explicit RelatedDb(int32_t attributes) {
    auto p = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                        {.name = u"Name", .type = 10, .varIndex = 0, .length = 40, .compressed = true}},
                       u"P");
    AddIndex(p, MakeIndex(u"PrimaryKey", {u"Id"}, true));
    Add(p);
    auto c = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                        {.name = u"PId", .type = 4, .fixed = true, .fixedOffset = 4, .length = 4}},
                       u"C");
    AddIndex(c, MakeIndex(u"PrimaryKey", {u"Id"}, true));
    Add(c);
    auto r = db->CreateRelation(rt::Variant(u"PC"), rt::Variant(u"P"), rt::Variant(u"C"), rt::Variant(attributes));
    auto field = r->CreateField(u"Id");
    field->ForeignName = u"PId";
    r->Fields->items().Append(field->Name, field);
    db->GetRelations()->Append(r);
    for (const char16_t* sql : {u"INSERT INTO P VALUES (1, 'one')", u"INSERT INTO P VALUES (2, 'two')",
                                u"INSERT INTO P VALUES (3, 'three')", u"INSERT INTO C VALUES (10, 3)",
                                u"INSERT INTO C VALUES (11, 3)", u"INSERT INTO C (Id) VALUES (12)"}) {
      Exec(sql);
    }
  }
};

TEST(DeleteStatement, RelatedRowsRefuseOrCascade) {
  {
    RelatedDb f(0);
    // The third matching row has children: the first two are put back.
    ExpectRaises([&] { f.Exec(u"DELETE FROM P"); }, 3200, "Recordset.Delete",
                 "The record cannot be deleted or changed because table 'C' includes related records.");
    EXPECT_EQ(f.db->RecordsAffected, 2);
    ExpectRaises([&] { f.Exec(u"UPDATE P SET Id = 30 WHERE Id = 3"); }, 3200, "Recordset.Update");
    ExpectRaises([&] { f.Exec(u"INSERT INTO C VALUES (13, 7)"); }, 3201, "Recordset.Update",
                 "You cannot add or change a record because a related record is required in table 'P'.");
    f.Exec(u"INSERT INTO C VALUES (13, 'two')");  // a parent's second column stands for its key
    f.Exec(u"UPDATE P SET Name = 'drei' WHERE Id = 3");
    f.Reopen();
    EXPECT_EQ(f.Column(u"P", 0), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(f.Column(u"C", 1), (std::vector<std::string>{"3", "3", "Null", "2"}));
    f.Problems();
  }
  {
    RelatedDb f(4096 | 256);
    f.Exec(u"UPDATE P SET Id = 30 WHERE Id = 3");
    EXPECT_EQ(f.Column(u"C", 1), (std::vector<std::string>{"30", "30", "Null"}));
    f.Exec(u"DELETE FROM P WHERE Id >= 2");
    EXPECT_EQ(f.db->RecordsAffected, 2);
    f.Reopen();
    EXPECT_EQ(f.Column(u"P", 0), (std::vector<std::string>{"1"}));
    EXPECT_EQ(f.Column(u"C", 0), (std::vector<std::string>{"12"}));
    f.Problems();
  }
}


// W: Id Long (primary key) and Name Text(20) under an index of its own, 2000
// rows whose names run in another order than their keys, so that each index
// spreads over several leaves and a DELETE of many rows takes entries out of
// many leaves of both.
struct ManyRowsDb : StatementDb {
  static constexpr int32_t kRows = 2000;
  // The name of row id among `names` different ones.
  static std::string NameOf(int32_t id, int32_t names = kRows) {
    char name[16];
    std::snprintf(name, sizeof name, "n%05d", (id * 7919) % names);
    return name;
  }
  explicit ManyRowsDb(int32_t names = kRows) {
    auto t = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                        {.name = u"Name", .type = 10, .varIndex = 0, .length = 40, .compressed = true}},
                       u"W");
    AddIndex(t, MakeIndex(u"PrimaryKey", {u"Id"}, true));
    AddIndex(t, MakeIndex(u"ByName", {u"Name"}));
    Add(t);
    for (int32_t from = 0; from < kRows; from += 100) {
      std::string sql = "INSERT INTO W (Id, Name) VALUES ";
      for (int32_t id = from; id < from + 100; ++id)
        sql += (id > from ? ", (" : "(") + std::to_string(id) + ", '" + NameOf(id, names) + "')";
      Exec(rt::Utf8ToUtf16(sql));
    }
  }
  // Every index lists exactly the stored rows, one in key order and one in
  // name order, as indexes built anew from the rows would; and every row is
  // found through each index by its own value.
  void ExpectIndexesMatchTheRows(const std::vector<int32_t>& ids) {
    auto td = db->GetTableDefs()->Find(u"W");
    auto rs = td->OpenRecordset();
    std::vector<std::tuple<int32_t, std::string, storage::RowLocator>> stored;
    for (; rs->RecordCount() > 0 && !rs->IsEOF(); rs->MoveNext())
      stored.emplace_back(rt::ToLong(rs->GetFieldValue(0)), Utf8(rt::ToText(rs->GetFieldValue(1))),
                          rs->CurrentRowPlace());
    std::vector<int32_t> storedIds;
    for (const auto& r : stored) storedIds.push_back(std::get<0>(r));
    EXPECT_EQ(storedIds, ids);
    // One index lists the rows in key order; the other in name order (rows
    // of one name in any order: the leaves of one name need not follow the
    // rows' places), each row once.
    auto byId = stored;
    std::sort(byId.begin(), byId.end());
    std::vector<storage::RowLocator> idOrder;
    std::map<storage::RowLocator, std::string> nameAt;
    for (const auto& r : byId) idOrder.push_back(std::get<2>(r)), nameAt[std::get<2>(r)] = std::get<1>(r);
    const auto listings = IndexLocators(u"W");
    ASSERT_EQ(listings.size(), 2u);
    const auto& names = listings[0] == idOrder ? listings[1] : listings[0];
    EXPECT_TRUE(listings[0] == idOrder || listings[1] == idOrder);
    std::vector<std::string> listed;
    for (const storage::RowLocator locator : names) listed.push_back(nameAt.count(locator) ? nameAt[locator] : "?");
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    auto sortedNames = names, sortedIds = idOrder;
    std::sort(sortedNames.begin(), sortedNames.end());
    std::sort(sortedIds.begin(), sortedIds.end());
    EXPECT_EQ(sortedNames, sortedIds);
    // Each key and each name finds its rows through its index.
    std::map<std::pair<std::u16string, std::u16string>, std::set<storage::RowLocator>> expected;
    for (const auto& [id, name, locator] : stored) {
      expected[{u"Id", storage::Dec(id)}].insert(locator);
      expected[{u"Name", rt::Utf8ToUtf16(name)}].insert(locator);
    }
    for (const auto& [lookup, locators] : expected) {
      const rt::Variant value =
          lookup.first == u"Id" ? rt::Variant(rt::ToLong(rt::Variant(lookup.second))) : rt::Variant(lookup.second);
      std::vector<std::vector<rt::Variant>> rows;
      std::vector<storage::RowLocator> found;
      bool usedIndex = false;
      td->FindRowsByColumnValue(lookup.first, value, rows, found, usedIndex, true);
      EXPECT_TRUE(usedIndex);
      EXPECT_EQ(std::set<storage::RowLocator>(found.begin(), found.end()), locators)
          << Utf8(lookup.first) << " " << Utf8(lookup.second);
      EXPECT_EQ(found.size(), locators.size());
    }
    Problems();
  }
};

TEST(DeleteStatement, ManyRowsLeaveEveryIndexAsARebuildWould) {
  struct Case {
    const char16_t* sql;
    std::function<bool(int32_t)> removed;
  };
  const Case cases[] = {
      {u"DELETE FROM W WHERE Name LIKE '*3'", [](int32_t id) { return ManyRowsDb::NameOf(id).back() == '3'; }},  // scattered
      {u"DELETE FROM W WHERE Id < 300", [](int32_t id) { return id < 300; }},          // the first leaf's keys
      {u"DELETE FROM W WHERE Id >= 250 AND Id < 1400", [](int32_t id) { return id >= 250 && id < 1400; }},
      {u"DELETE FROM W WHERE Name >= 'n00500'", [](int32_t id) { return ManyRowsDb::NameOf(id) >= "n00500"; }},
      {u"DELETE FROM W", [](int32_t) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.sql));
    ManyRowsDb f;
    f.Exec(c.sql);
    std::vector<int32_t> kept;
    for (int32_t id = 0; id < ManyRowsDb::kRows; ++id)
      if (!c.removed(id)) kept.push_back(id);
    EXPECT_EQ(f.db->RecordsAffected, ManyRowsDb::kRows - static_cast<int32_t>(kept.size()));
    EXPECT_EQ(f.db->GetTableDefs()->Find(u"W")->Descriptor.RowCount, static_cast<int32_t>(kept.size()));
    f.ExpectIndexesMatchTheRows(kept);
    f.Reopen();
    f.ExpectIndexesMatchTheRows(kept);
    // The table takes a new row under a key it lost.
    int32_t lost = 0;
    while (!c.removed(lost)) ++lost;
    f.Exec(rt::Utf8ToUtf16("INSERT INTO W (Id, Name) VALUES (" + std::to_string(lost) + ", 'again')"));
    EXPECT_EQ(f.db->RecordsAffected, 1);
  }
}

// Three names over 2000 rows: the entries of one name fill several leaves.
TEST(DeleteStatement, ManyRowsOfEqualKeysLeaveEveryIndexAsARebuildWould) {
  for (const char16_t* sql : {u"DELETE FROM W WHERE Id >= 100 AND Id < 1900", u"DELETE FROM W WHERE Name = 'n00001'"}) {
    SCOPED_TRACE(Utf8(sql));
    ManyRowsDb f(3);
    f.Exec(sql);
    const bool byName = std::u16string_view(sql).find(u"Name") != std::u16string_view::npos;
    std::vector<int32_t> kept;
    for (int32_t id = 0; id < ManyRowsDb::kRows; ++id)
      if (byName ? ManyRowsDb::NameOf(id, 3) != "n00001" : (id < 100 || id >= 1900)) kept.push_back(id);
    EXPECT_EQ(f.db->RecordsAffected, ManyRowsDb::kRows - static_cast<int32_t>(kept.size()));
    f.Reopen();
    f.ExpectIndexesMatchTheRows(kept);
  }
}

// One DELETE by key after another, each taking the first key of the first
// leaf, the last of the last, or the last of a leaf inside the tree, until
// each such leaf is down to its only key and then empty; a key that is not
// there deletes nothing and writes nothing.
TEST(DeleteStatement, RowsDeletedOneKeyAtATimeLeaveEveryIndexAsARebuildWould) {
  struct Case {
    const char* what;
    int32_t from, to, step;  // the keys from, from + step, ... up to and without to
  };
  const Case cases[] = {
      {"first keys", 0, 700, 1},
      {"last keys", ManyRowsDb::kRows - 1, ManyRowsDb::kRows - 701, -1},
      {"inner keys", 1500, 499, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManyRowsDb f;
    const auto leaves = [&f] {
      auto td = f.db->GetTableDefs()->Find(u"W");
      size_t count = 0;
      for (int32_t root : objects::TdefIndexRoots(storage::CatalogReader::ReadPageBytes(
               f.db->FileState(), f.db->TotalPages, td->Descriptor.TdefPage)))
        count += idx::CollectIndexTreePages(f.db->FileState(), f.db->TotalPages, root, true).size();
      return count;
    };
    const size_t leavesBefore = leaves();
    std::set<int32_t> removed;
    for (int32_t id = c.from; id != c.to; id += c.step) {
      f.Exec(rt::Utf8ToUtf16("DELETE FROM W WHERE Id = " + std::to_string(id)));
      ASSERT_EQ(f.db->RecordsAffected, 1) << id;
      removed.insert(id);
    }
    std::vector<int32_t> kept;
    for (int32_t id = 0; id < ManyRowsDb::kRows; ++id)
      if (!removed.count(id)) kept.push_back(id);
    EXPECT_EQ(f.db->GetTableDefs()->Find(u"W")->Descriptor.RowCount, static_cast<int32_t>(kept.size()));
    EXPECT_LT(leaves(), leavesBefore);  // a leaf of the key's index was emptied and let go
    f.ExpectIndexesMatchTheRows(kept);
    // Keys gone or never there: nothing is deleted or written.
    const uint64_t changes = f.db->FileState().changes;
    const int32_t pages = f.db->TotalPages;
    for (int32_t id : {c.from, ManyRowsDb::kRows + 5, -1}) {
      f.Exec(rt::Utf8ToUtf16("DELETE FROM W WHERE Id = " + std::to_string(id)));
      EXPECT_EQ(f.db->RecordsAffected, 0) << id;
    }
    EXPECT_EQ(f.db->FileState().changes, changes);
    EXPECT_EQ(f.db->TotalPages, pages);
    f.Reopen();
    f.ExpectIndexesMatchTheRows(kept);
  }
}

TEST(DeleteStatement, ManyRowsRefusedMidwayByARelationChangeNothing) {
  ManyRowsDb f;
  auto c = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                      {.name = u"WId", .type = 4, .fixed = true, .fixedOffset = 4, .length = 4}},
                     u"C");
  AddIndex(c, MakeIndex(u"PrimaryKey", {u"Id"}, true));
  f.Add(c);
  auto r = f.db->CreateRelation(rt::Variant(u"WC"), rt::Variant(u"W"), rt::Variant(u"C"), rt::Variant(0));
  auto field = r->CreateField(u"Id");
  field->ForeignName = u"WId";
  r->Fields->items().Append(field->Name, field);
  f.db->GetRelations()->Append(r);
  f.Exec(u"INSERT INTO C VALUES (1, 1500)");
  // Rows up to 1500 go first, then the one with a child refuses.
  ExpectRaises([&] { f.Exec(u"DELETE FROM W WHERE Id >= 200"); }, 3200, "Recordset.Delete");
  std::vector<int32_t> every(ManyRowsDb::kRows);
  for (int32_t id = 0; id < ManyRowsDb::kRows; ++id) every[static_cast<size_t>(id)] = id;
  EXPECT_EQ(f.db->GetTableDefs()->Find(u"W")->Descriptor.RowCount, ManyRowsDb::kRows);
  f.ExpectIndexesMatchTheRows(every);
  f.Reopen();
  f.ExpectIndexesMatchTheRows(every);
  f.Exec(u"DELETE FROM W WHERE Id >= 200 AND Id <> 1500");
  EXPECT_EQ(f.db->RecordsAffected, ManyRowsDb::kRows - 201);
  every.resize(200);
  every.push_back(1500);
  f.ExpectIndexesMatchTheRows(every);
}

// A row the index gave that a cascade of an earlier row of the same
// statement changed is written from its changed state: S's rows name their
// parent in S, and the key change of the first row cascades to the second
// before the statement reaches it.
TEST(UpdateStatement, ARowChangedByAnEarlierRowsCascadeIsWrittenAsItStandsNow) {
  for (const char16_t* update : {u"UPDATE S SET Id = Id + 10 WHERE Tag = 'k'", u"UPDATE S SET Id = 11 WHERE Tag = 'k'"}) {
    SCOPED_TRACE(Utf8(update));
    StatementDb f;
    auto s = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                        {.name = u"Parent", .type = 4, .fixed = true, .fixedOffset = 4, .length = 4},
                        {.name = u"Tag", .type = 10, .varIndex = 0, .length = 10, .compressed = true}},
                       u"S");
    AddIndex(s, MakeIndex(u"PrimaryKey", {u"Id"}, true));
    AddIndex(s, MakeIndex(u"ByTag", {u"Tag"}, false));
    AddIndex(s, MakeIndex(u"ByParent", {u"Parent"}, false));
    f.Add(s);
    auto r = f.db->CreateRelation(rt::Variant(u"SS"), rt::Variant(u"S"), rt::Variant(u"S"), rt::Variant(int32_t{256}));
    auto field = r->CreateField(u"Id");
    field->ForeignName = u"Parent";
    r->Fields->items().Append(field->Name, field);
    f.db->GetRelations()->Append(r);
    f.Exec(u"INSERT INTO S (Id, Tag) VALUES (1, 'k')");
    f.Exec(u"INSERT INTO S (Id, Parent, Tag) VALUES (2, 1, 'k')");
    if (std::u16string_view(update).find(u"+") != std::u16string_view::npos) {
      f.Exec(update);
      EXPECT_EQ(f.db->RecordsAffected, 2);
      f.Reopen();
      EXPECT_EQ(f.Column(u"S", 0), (std::vector<std::string>{"11", "12"}));
      EXPECT_EQ(f.Column(u"S", 1), (std::vector<std::string>{"Null", "11"}));
    } else {
      // The second row takes the first one's new key: refused, and undone.
      ExpectRaises([&] { f.Exec(update); }, 3022);
      f.Reopen();
      EXPECT_EQ(f.Column(u"S", 0), (std::vector<std::string>{"1", "2"}));
      EXPECT_EQ(f.Column(u"S", 1), (std::vector<std::string>{"Null", "1"}));
    }
    f.Problems();
  }
}

// An Update after another recordset rewrote the row since Edit read it
// takes the old index keys from the row as it now stands: the key it puts
// back is the one Edit read, which the index no longer holds.
TEST(UpdateStatement, ARecordsetUpdateAfterAnotherRewroteTheRowKeepsTheIndexRight) {
  StatementDb f;
  auto t = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                      {.name = u"Code", .type = 4, .fixed = true, .fixedOffset = 4, .length = 4}},
                     u"K");
  AddIndex(t, MakeIndex(u"ByCode", {u"Code"}, false));
  f.Add(t);
  f.Exec(u"INSERT INTO K (Id, Code) VALUES (1, 10)");
  auto table = f.db->GetTableDefs()->Find(u"K");
  auto first = table->OpenRecordset(), other = table->OpenRecordset();
  first->LoadAllRows();  // its rows held in memory, as a statement's are
  first->Edit();
  other->Edit();
  other->SetFieldValue(1, rt::Variant(int32_t{20}));
  other->Update();
  first->SetFieldValue(1, rt::Variant(int32_t{10}));
  first->Update();
  f.Reopen();
  EXPECT_EQ(f.IndexOrder(u"K", 1), (std::vector<std::string>{"10"}));
  f.Problems();
}

TEST(DeleteStatement, AFailedStatementPutsTheTablesCountersBack) {
  RelatedDb f(0);
  const auto p = f.db->GetTableDefs()->Item(rt::Variant(u"P"));
  ASSERT_NE(p, nullptr);
  const int32_t rows = p->Descriptor.RowCount;
  ASSERT_EQ(rows, 3);
  // Two rows go before the third refuses: the statement is undone, counts too.
  ExpectRaises([&] { f.Exec(u"DELETE FROM P"); }, 3200, "Recordset.Delete");
  EXPECT_EQ(p->Descriptor.RowCount, rows);
  // Inside the caller's transaction the rows it added before stay counted.
  f.db->BeginTrans();
  f.Exec(u"INSERT INTO P VALUES (4, 'four')");
  ExpectRaises([&] { f.Exec(u"DELETE FROM P"); }, 3200, "Recordset.Delete");
  EXPECT_EQ(p->Descriptor.RowCount, rows + 1);
  f.db->CommitTrans();
  f.Exec(u"DELETE FROM P WHERE Id = 4");
  EXPECT_EQ(p->Descriptor.RowCount, rows);
  f.Reopen();
  EXPECT_EQ(f.Column(u"P", 0), (std::vector<std::string>{"1", "2", "3"}));
  f.Problems();
}

// INSERT adds its row through a recordset that reads none of the table's
// rows. Every case runs three ways, through that recordset, through one
// over every row, and as an INSERT statement, and all three must agree on
// the error (number, source, description), the rows and the autonumbers,
// also for rows that another recordset wrote and after a stored next
// autonumber fell behind the stored rows.
TEST(InsertInto, RecordsetWithoutRowsChecksLikeOneWithEveryRow) {
  struct Case {
    std::u16string table;
    std::vector<std::u16string> columns, values;  // value texts as in VALUES
    std::string outcome;                          // "ok" or "number|source|description part"
  };
  const std::vector<Case> cases = {
      {u"U", {u"Code"}, {u"'K1'"}, "3022|Recordset.Update|duplicate values"},  // written by the other recordset
      {u"U", {u"Qty"}, {u"3"}, "3314|Recordset.Update|'U.Code' cannot contain a Null"},
      {u"U", {u"Code"}, {u"'k3'"}, "ok"},
      {u"U", {u"Id", u"Code"}, {u"7", u"'k9'"}, "3022|Recordset.Update|duplicate values"},
      {u"C", {u"Id", u"PId"}, {u"10", u"1"}, "3022|Recordset.Update|duplicate values"},
      {u"C", {u"PId"}, {u"1"}, "3314|Recordset.Update|'C.Id' cannot contain a Null"},
      {u"C", {u"Id", u"PId"}, {u"20", u"7"}, "3201|Recordset.Update|related record is required in table 'P'"},
      {u"C", {u"Id", u"PId"}, {u"21", u"'two'"}, "ok"},
      {u"C", {u"Id", u"Nope"}, {u"22", u"1"}, "3265|Fields.Item|"},
  };
  auto outcomeOf = [](const std::function<void()>& f) -> std::string {
    try {
      f();
      return "ok";
    } catch (const rt::Error& e) {
      return std::to_string(e.number) + "|" + Utf8(e.source) + "|" + Utf8(e.description);
    }
  };
  enum class Path { WithoutRows, EveryRow, Statement };
  std::vector<std::vector<std::string>> results;
  for (Path path : {Path::WithoutRows, Path::EveryRow, Path::Statement}) {
    SCOPED_TRACE(static_cast<int>(path));
    RelatedDb f(0);
    f.Add(CodesTable());
    auto insert = [&](const std::u16string& table, const std::vector<std::u16string>& columns,
                      const std::vector<std::u16string>& values) {
      if (path == Path::Statement) {
        std::u16string sql = u"INSERT INTO " + table + u" (";
        for (size_t i = 0; i < columns.size(); ++i) sql += (i ? u", " : u"") + columns[i];
        sql += u") VALUES (";
        for (size_t i = 0; i < values.size(); ++i) sql += (i ? u", " : u"") + values[i];
        f.Exec(sql + u")");
        return;
      }
      auto td = f.db->GetTableDefs()->Find(table);
      auto rs = path == Path::WithoutRows ? td->OpenAppendRecordset() : td->OpenRecordset();
      EXPECT_EQ(rs->IsAppendOnly(), path == Path::WithoutRows);
      rs->AddNew();
      for (size_t i = 0; i < columns.size(); ++i)
        StatementField(*rs, rt::Variant(columns[i]))->SetValue(ParseSqlLiteral(values[i]));
      rs->Update();
    };
    // Rows of U written by another recordset that stays open.
    auto writer = f.db->GetTableDefs()->Find(u"U")->OpenRecordset();
    for (auto [id, code] : {std::pair{0, u"k1"}, {0, u"k2"}, {7, u"k7"}}) {
      writer->AddNew();
      if (id) writer->SetFieldValue(0, rt::Variant(id));
      writer->SetFieldValue(1, rt::Variant(std::u16string(code)));
      writer->Update();
    }
    std::vector<std::string> got;
    for (const Case& c : cases) {
      SCOPED_TRACE(Utf8(c.table) + " " + Utf8(c.values.back()));
      const std::string outcome = outcomeOf([&] { insert(c.table, c.columns, c.values); });
      got.push_back(outcome);
      if (c.outcome == "ok") {
        EXPECT_EQ(outcome, "ok");
      } else {
        const size_t bar = c.outcome.find('|'), bar2 = c.outcome.find('|', bar + 1);
        EXPECT_TRUE(rt::IsError(rt::Error(std::stoi(outcome.substr(0, outcome.find('|'))), u"", u""),
                                std::stoi(c.outcome.substr(0, bar))))
            << outcome;
        EXPECT_NE(outcome.find("|" + c.outcome.substr(bar + 1, bar2 - bar - 1) + "|"), std::string::npos) << outcome;
        EXPECT_NE(outcome.find(c.outcome.substr(bar2 + 1)), std::string::npos) << outcome;
      }
    }
    writer->Close();
    // The largest number gone: the stored next autonumber still counts.
    f.Exec(u"DELETE FROM U WHERE Id = 8");
    got.push_back(outcomeOf([&] { insert(u"U", {u"Code"}, {u"'k4'"}); }));
    // A stored next autonumber behind the stored rows (another program's
    // file): the new number still follows the largest stored one.
    f.Reopen();
    auto tdefPage = f.db->GetTableDefs()->Find(u"U")->Descriptor.TdefPage;
    auto page = storage::CatalogReader::ReadPageBytes(f.db->FileState(), f.db->TotalPages, tdefPage);
    storage::WriteUInt32LE(page, 20, 4);
    int32_t pages = f.db->TotalPages;
    ASSERT_TRUE(storage::PageWriter::BeginAutoTransaction(f.db->FileState(), pages));
    storage::PageWriter::WritePageBytes(f.db->FileState(), pages, tdefPage, page);
    storage::PageWriter::CommitTransaction(f.db->FileState());
    f.Reopen();
    ASSERT_EQ(f.db->GetTableDefs()->Find(u"U")->Descriptor.NextAutoNumber, 4);
    got.push_back(outcomeOf([&] { insert(u"U", {u"Code"}, {u"'k5'"}); }));
    EXPECT_EQ(f.db->GetTableDefs()->Find(u"U")->Descriptor.NextAutoNumber, 11);
    f.Reopen();
    EXPECT_EQ(f.Column(u"U", 0), (std::vector<std::string>{"1", "2", "7", "9", "10"}));
    EXPECT_EQ(f.Column(u"U", 1), (std::vector<std::string>{"k1", "k2", "k7", "k4", "k5"}));
    EXPECT_EQ(f.Column(u"C", 0), (std::vector<std::string>{"10", "11", "12", "21"}));
    EXPECT_EQ(f.Column(u"C", 1), (std::vector<std::string>{"3", "3", "Null", "2"}));
    EXPECT_EQ(f.IndexOrder(u"U", 0), (std::vector<std::string>{"1", "2", "7", "9", "10"}));
    f.Problems();
    results.push_back(got);
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}


// ---- Prepared statements -------------------------------------------------------

TEST(PreparedStatements, KeptPerDatabaseByTextAndDroppedOnSchemaChangesOfTheirTable) {
  FilledDb f;
  const std::u16string bump = u"UPDATE T SET Amount = Amount + 1 WHERE Id = 2";
  f.Exec(bump);
  f.Exec(bump);
  EXPECT_EQ(f.db->RecordsAffected, 1);
  EXPECT_EQ(f.Column(u"T", 2), (std::vector<std::string>{"10", "22", "30", "40"}));
  // FilledDb's first INSERT (the other three share its shape) and the UPDATE.
  EXPECT_EQ(PreparedStatementCount(*f.db), 2u);

  // A schema change of another table or query keeps them; one of their
  // table drops them, also when it fails part-way. The texts then run as
  // before.
  const struct {
    std::function<void()> change;
    bool touchesT;
  } changes[] = {
      {[&] { f.Exec(u"CREATE TABLE V (A LONG)"); }, false},
      {[&] { f.Exec(u"ALTER TABLE V ADD COLUMN B TEXT(10)"); }, false},
      {[&] { f.Exec(u"CREATE INDEX ByB ON V (B)"); }, false},
      {[&] { f.Exec(u"DROP INDEX ByB ON V"); }, false},
      {[&] { ExpectRaises([&] { f.Exec(u"CREATE TABLE V (A LONG)"); }, 3010); }, false},
      {[&] { f.db->CreateQueryDef(rt::Variant(u"Q"), rt::Variant(u"SELECT * FROM T")); }, false},
      {[&] { f.db->GetQueryDefs()->Delete(u"Q"); }, false},
      {[&] { f.Exec(u"DROP TABLE V"); }, false},
      {[&] { f.Exec(u"ALTER TABLE T ADD COLUMN Extra TEXT(10)"); }, true},
      {[&] { f.Exec(u"CREATE INDEX ByAmount ON T (Amount)"); }, true},
      {[&] { ExpectRaises([&] { f.Exec(u"ALTER TABLE T ADD COLUMN Extra TEXT(10)"); }, 3191); }, false},  // changes nothing
      {[&] { f.Exec(u"DROP INDEX ByAmount ON T"); }, true},
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    f.Exec(bump);
    const size_t kept = PreparedStatementCount(*f.db);
    ASSERT_GT(kept, 0u);
    changes[i].change();
    EXPECT_EQ(PreparedStatementCount(*f.db), changes[i].touchesT ? 0u : kept);
  }
  f.Exec(bump);
  EXPECT_EQ(f.Column(u"T", 2), (std::vector<std::string>{"10", "35", "30", "40"}));
  f.db->Close();
  EXPECT_EQ(f.db->PreparedStatements, nullptr);

  // A bounded number of texts is kept.
  f.Reopen();
  // (Texts of one shape run one statement, kept once: these are not of one.)
  for (int i = 0; i < 80; ++i)
    f.Exec(u"UPDATE T SET Amount = " + rt::IntToText(i) + u" WHERE Id = 1 AND Name <> 'n" + rt::IntToText(i) + u"'");
  EXPECT_EQ(PreparedStatementCount(*f.db), PreparedStatementCache::kCapacity);
  EXPECT_EQ(f.Column(u"T", 2)[0], "79");
}

// A full cache drops the text used least recently: one looked up again
// outlives the texts kept after it.
TEST(PreparedStatements, AFullCacheDropsTheLeastRecentlyUsedText) {
  PreparedStatementCache cache;
  auto keep = [&](const std::u16string& text) { cache.Keep(text, std::make_shared<PreparedRowStatement>()); };
  keep(u"old");
  keep(u"used");
  for (size_t i = 0; i + 2 < PreparedStatementCache::kCapacity; ++i) keep(u"t" + rt::IntToText(int64_t(i)));
  ASSERT_TRUE(cache.Find(u"used"));
  keep(u"new");
  EXPECT_EQ(cache.Size(), PreparedStatementCache::kCapacity);
  EXPECT_FALSE(cache.Find(u"old"));
  EXPECT_TRUE(cache.Find(u"used"));
  keep(u"newer");
  EXPECT_FALSE(cache.Find(u"t0"));
  EXPECT_TRUE(cache.Find(u"t1") && cache.Find(u"new") && cache.Find(u"newer"));
}

TEST(PreparedStatements, SameTextInAnotherDatabaseUsesThatDatabasesTable) {
  FilledDb a;
  StatementDb b("other.accdb");
  // T in b: other columns, in another order, so the INSERT fills other places.
  auto other = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4, .autoNumber = true},
                          {.name = u"Amount", .type = 4, .fixed = true, .fixedOffset = 4, .length = 4},
                          {.name = u"Name", .type = 10, .varIndex = 0, .length = 20, .compressed = true}},
                         u"T");
  AddIndex(other, MakeIndex(u"PrimaryKey", {u"Id"}, true));
  b.Add(other);
  const std::u16string insert = u"INSERT INTO T (Id, Name, Amount) VALUES (9, 'n9', 5)";
  a.Exec(insert);
  b.Exec(insert);
  EXPECT_EQ(PreparedStatementCount(*b.db), 1u);
  for (StatementDb* d : {static_cast<StatementDb*>(&a), &b})
    ExpectRaises([&] { d->Exec(insert); }, 3022, "Recordset.Update");  // each file's own key 9
  b.Exec(u"INSERT INTO T (Id, Name, Amount) VALUES (10, 'n10', 5)");
  EXPECT_EQ(a.Column(u"T", 0), (std::vector<std::string>{"1", "2", "3", "4", "9"}));
  EXPECT_EQ(a.Column(u"T", 1), (std::vector<std::string>{"a", "b", "c", "d", "n9"}));
  EXPECT_EQ(b.Column(u"T", 2), (std::vector<std::string>{"n9", "n10"}));
  EXPECT_EQ(b.Column(u"T", 1), (std::vector<std::string>{"5", "5"}));
  a.Problems();
  b.Problems();
}

TEST(PreparedStatements, AFailedPreparationIsNotKeptAndRunsAreCheckedEachTime) {
  StatementDb f;
  // A syntax error is raised again on every run and nothing is kept.
  for (int run = 0; run < 2; ++run) {
    ExpectRaises([&] { f.Exec(u"INSERT INTO T SELECT * FROM T"); }, rt::OnBase(3134), "Database.Execute");
    ExpectRaises([&] { f.Exec(u"UPDATE T Amount = 1"); }, rt::OnBase(3144), "Database.Execute");
  }
  EXPECT_EQ(PreparedStatementCount(*f.db), 0u);
  // A text that reads well is kept even when its table is missing: the
  // table is looked up on every run.
  const std::u16string insert = u"INSERT INTO T (Id, Name) VALUES (5, 'e')";
  ExpectRaises([&] { f.Exec(insert); }, rt::OnBase(3265), "TableDefs.Item");
  f.Add(PeopleTable());
  f.Exec(insert);
  EXPECT_EQ(f.Column(u"T", 1), (std::vector<std::string>{"e"}));
  // A literal that cannot be read fails where it is used, the same way on
  // every run.
  std::vector<std::string> failures;
  for (int run = 0; run < 2; ++run) {
    try {
      f.Exec(u"INSERT INTO T (Id, Born) VALUES (6, #abc#)");
      ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
      failures.push_back(std::to_string(e.number) + " " + Utf8(e.source) + " " + Utf8(e.description));
    }
  }
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0], failures[1]);
  EXPECT_EQ(f.Column(u"T", 0), (std::vector<std::string>{"5"}));
  // The read-only guard holds for a kept text too.
  f.db->ReadOnly = true;
  ExpectRaises([&] { f.Exec(insert); }, 3027);
  f.db->ReadOnly = false;
}

TEST(PreparedStatements, StoredReferencesAreReadAgainWhenTheyChange) {
  FilledDb f;
  const std::u16string sql = u"UPDATE T SET Name = [Forms]![F]![Who] WHERE Id = [TempVars]![Pick]";
  f.db->SetReferenceValue(u"[Forms]![F]![Who]", rt::Variant(u"first"));
  f.db->SetReferenceValue(u"[TempVars]![Pick]", rt::Variant(1));
  f.Exec(sql);
  f.db->SetReferenceValue(u"[Forms]![F]![Who]", rt::Variant(u"second"));
  f.db->SetReferenceValue(u"[TempVars]![Pick]", rt::Variant(3));
  f.Exec(sql);
  EXPECT_EQ(f.Column(u"T", 1), (std::vector<std::string>{"first", "b", "second", "d"}));
}

// The outcome of one statement: "ok" or the error's number, source and text.
std::string Outcome(StatementDb& d, std::u16string_view sql) {
  try {
    d.Exec(sql);
    return "ok";
  } catch (const rt::Error& e) {
    return std::to_string(e.number) + " " + Utf8(e.source) + " " + Utf8(e.description);
  }
}

TEST(PreparedStatements, InsertTextsOfOneShapeGiveTheRowsAndErrorsOfTheirOwnReading) {
  // Each text runs once in a database that keeps statements by shape and
  // once in one that forgets every statement before each run.
  StatementDb shaped("shaped.accdb");
  StatementDb fresh("fresh.accdb");
  const std::u16string create =
      u"CREATE TABLE S (Id LONG PRIMARY KEY, Name TEXT(8), Amount DOUBLE, Born DATETIME, Flag YESNO)";
  const std::u16string head = u"INSERT INTO S (Id, Name, Amount, Born, Flag) VALUES ";
  const std::vector<std::u16string> values = {
      u"(1, 'a', 1.5, #1/2/2003#, True)",
      u"(2, 'it''s', -2.25, #12/31/1999 10:30:00#, False)",
      u"( -3 , 'q\"\"x', 1E3, Null, Null)",
      u"(4, '', 0, #2003-02-01#, TRUE)",
      u"(5, 'much too long', 1, Null, False)",     // the text does not fit its column
      u"(6, 'f', 99999999999, Null, False)",        // a number no Double column refuses
      u"(99999999999, 'g', 1, Null, False)",        // a Long that cannot be read
      u"(7, 'h', 1, #abc#, False)",                 // a date that is no date
      u"(1, 'dup', 1, Null, False)",                // a duplicate key
      u"(8, \"dq\", 007, #1/1/2000#, false)",
  };
  for (StatementDb* d : {&shaped, &fresh}) d->Exec(create);
  std::vector<std::string> got, expected;
  for (const std::u16string& v : values) {
    SCOPED_TRACE(Utf8(v));
    got.push_back(Outcome(shaped, head + v));
    fresh.db->DropPreparedStatements();
    expected.push_back(Outcome(fresh, head + v));
    EXPECT_EQ(got.back(), expected.back());
  }
  // Only the first text and the one with other blanks were read; the others
  // ran their statements.
  EXPECT_EQ(PreparedStatementCount(*shaped.db), 2u);
  for (size_t c = 0; c < 5; ++c) EXPECT_EQ(shaped.Column(u"S", c), fresh.Column(u"S", c)) << c;
  const std::vector<Row> rows = shaped.Rows(u"S");
  for (auto& g : got) fprintf(stderr, "OUT %s\n", g.c_str());
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1][1].str(), u"it's");
  EXPECT_EQ(rows[2][1].str(), u"q\"x");
  EXPECT_EQ(rows[2][0].type(), rt::VarType::Long);

  // A schema change between two texts of one shape is seen.
  shaped.Exec(u"ALTER TABLE S DROP COLUMN Flag");
  EXPECT_EQ(PreparedStatementCount(*shaped.db), 0u);
  fresh.Exec(u"ALTER TABLE S DROP COLUMN Flag");
  const std::u16string after = head + u"(9, 'i', 1, Null, True)";
  EXPECT_EQ(Outcome(shaped, after), Outcome(fresh, after));
  EXPECT_NE(Outcome(shaped, head + u"(10, 'j', 1, Null, True)"), "ok");
  shaped.Problems();
}

// Two databases made alike by setup: shaped keeps its statements by shape,
// fresh forgets them before each text. Expect runs each text in both: they
// give the same outcome, count of rows and values of the table's first
// columns.
struct ShapedAndFresh {
  StatementDb shaped, fresh;
  ShapedAndFresh(const std::string& name, std::initializer_list<std::u16string_view> setup)
      : shaped(name + "-shaped.accdb"), fresh(name + "-fresh.accdb") {
    for (StatementDb* d : {&shaped, &fresh})
      for (std::u16string_view sql : setup) d->Exec(sql);
  }
  void Expect(const std::vector<std::u16string>& texts, const std::u16string& table, size_t columns) {
    for (const std::u16string& text : texts) {
      SCOPED_TRACE(Utf8(text));
      const std::string got = Outcome(shaped, text);
      const int32_t gotCount = shaped.db->RecordsAffected;
      fresh.db->DropPreparedStatements();
      EXPECT_EQ(got, Outcome(fresh, text));
      EXPECT_EQ(gotCount, fresh.db->RecordsAffected);
      for (size_t c = 0; c < columns; ++c) EXPECT_EQ(shaped.Column(table, c), fresh.Column(table, c)) << c;
    }
  }
};

// DELETE texts that differ in their one key number run the first text's
// statement with their own number: each removes (or refuses) what it
// removes read on its own, through the key's index where it serves.
TEST(PreparedStatements, DeleteTextsOfOneShapeRemoveTheRowsOfTheirOwnReading) {
  ShapedAndFresh dbs("d", {u"CREATE TABLE K (Id DOUBLE PRIMARY KEY, Name TEXT(8))",
                           u"INSERT INTO K (Id, Name) VALUES (1, 'a'), (2, 'b'), (-3, 'c'), (4.5, 'd'), (5, 'e'), "
                           u"(6, 'f'), (7, 'g'), (8, 'h'), (9, 'i'), (10, 'j'), (-11, 'k')"});
  StatementDb& shaped = dbs.shaped;
  const std::vector<std::u16string> texts = {
      u"DELETE FROM K WHERE Id = 1",  u"DELETE FROM K WHERE Id = 2",      u"DELETE FROM K WHERE Id = 2",
      u"DELETE FROM K WHERE Id = -3", u"DELETE FROM K WHERE Id = 4.5",    u"DELETE FROM K WHERE Id = 5.0",
      u"DELETE FROM K WHERE Id = 6 OR Id = 7", u"DELETE FROM K WHERE Id = -11", u"DELETE FROM K WHERE Id = 99",
      u"DELETE FROM K WHERE K.Id = 8", u"DELETE FROM K WHERE K.Id = 9",   u"DELETE FROM K WHERE Id = 1 / 0",
      u"DELETE FROM K WHERE (Id = 10)",
  };
  dbs.Expect(texts, u"K", 1);
  EXPECT_EQ(shaped.Column(u"K", 1), std::vector<std::string>{});
  EXPECT_EQ(shaped.IndexOrder(u"K", 0), std::vector<std::string>{});
  // A schema change between texts of the shape: the next one is read anew.
  shaped.Exec(u"INSERT INTO K (Id, Name) VALUES (20, 'x'), (21, 'y')");
  shaped.Exec(u"DELETE FROM K WHERE Id = 20");
  shaped.Exec(u"ALTER TABLE K ADD COLUMN Extra LONG");
  shaped.Exec(u"DELETE FROM K WHERE Id = 21");
  EXPECT_EQ(shaped.db->RecordsAffected, 1);
  EXPECT_EQ(shaped.Column(u"K", 0), std::vector<std::string>{});
}

// UPDATE texts that differ in their numbers (the values they set and the
// key they choose) run the first text's statement with their own numbers:
// each changes (or refuses) what it changes read on its own.
TEST(PreparedStatements, UpdateTextsOfOneShapeChangeTheRowsOfTheirOwnReading) {
  ShapedAndFresh dbs("u", {u"CREATE TABLE U (Id LONG PRIMARY KEY, Qty LONG, Price CURRENCY, Rate DOUBLE, Code LONG "
                           u"UNIQUE)",
                           u"INSERT INTO U (Id, Qty, Price, Rate, Code) VALUES (1, 1, 1, 1, 1), (2, 2, 2, 2, 2), "
                           u"(3, 3, 3, 3, 3), (4, 4, 4, 4, 4), (5, 5, 5, 5, 5)"});
  StatementDb& shaped = dbs.shaped;
  const std::vector<std::u16string> texts = {
      u"UPDATE U SET Qty = 10, Price = 1.5 WHERE Id = 1",
      u"UPDATE U SET Qty = 20, Price = 2.25 WHERE Id = 2",
      u"UPDATE U SET Qty = 30, Price = 0.00005 WHERE Id = 3",  // the Currency's four places, halves to even
      u"UPDATE U SET Qty = 40, Price = 1.23456 WHERE Id = 4",
      u"UPDATE U SET Qty = 50, Price = 7 WHERE Id = 99",       // no row
      u"UPDATE U SET Qty = 3000000000, Price = 7 WHERE Id = 5",  // too big for the Long
      u"UPDATE U SET Qty = 0.5, Price = 1.5 WHERE Id = 5",     // a Long takes half a unit
      u"UPDATE U SET Rate = 2.5 WHERE Id = 5",
      u"UPDATE U SET Rate = 3.75 WHERE Id = 4.0",
      u"UPDATE U SET Rate = 1 WHERE Id = 1",
      u"UPDATE U SET Rate = 2 WHERE Id = 2 OR Id = 3",
      u"UPDATE U SET Code = 9 WHERE Id = 1",
      u"UPDATE U SET Code = 9 WHERE Id = 2",                   // a duplicate in the unique index
      u"UPDATE U SET Code = 8 WHERE Id = 2",
      u"UPDATE U SET Qty = Qty + 1, Rate = 6 WHERE Id = 3",
      u"UPDATE U SET Qty = Qty + 2, Rate = 7 WHERE Id = 4",
      u"UPDATE U SET Qty = Qty + 2, Rate = 7 WHERE Id = 4",    // the same text again
      u"UPDATE U SET Qty = Qty + 2, Rate = 7 WHERE Id = 1 / 0",
      u"UPDATE U SET Qty = 7, Rate = 7 WHERE Id = 7",
      u"UPDATE U SET Qty = 5, Rate = 5 WHERE Id = 5",          // the same number set and sought
  };
  dbs.Expect(texts, u"U", 5);
  EXPECT_EQ(shaped.Column(u"U", 1), (std::vector<std::string>{"10", "20", "31", "44", "5"}));
  EXPECT_EQ(shaped.IndexOrder(u"U", 4), dbs.fresh.IndexOrder(u"U", 4));
  // The texts above were served by the statements kept under their shapes.
  StatementShape shape;
  for (size_t i : {1, 7, 8}) {
    ASSERT_TRUE(ReadUpdateShape(texts[i], shape));
    const std::shared_ptr<PreparedRowStatement> kept = DatabaseStatementCache(*shaped.db).FindShape(shape.Key);
    ASSERT_NE(kept, nullptr) << i;
    EXPECT_EQ(kept->ShapeAssignments.size() + 1, shape.Literals.size());
  }
  shaped.Problems();
}

TEST(PreparedStatements, AnInsertRunAgainGivesTheRowsAndErrorsOfAFreshOne) {
  // One database keeps its statements (and with them the recordset an
  // INSERT added its row through); the other forgets them before each run.
  StatementDb kept("kept.accdb");
  StatementDb fresh("fresh.accdb");
  std::vector<std::string> got, expected;
  auto both = [&](const std::function<void(StatementDb&)>& step) {
    for (StatementDb* d : {&kept, &fresh}) step(*d);
  };
  auto run = [&](const std::u16string& sql) {
    SCOPED_TRACE(Utf8(sql));
    got.push_back(Outcome(kept, sql));
    fresh.db->DropPreparedStatements();
    expected.push_back(Outcome(fresh, sql));
    EXPECT_EQ(got.back(), expected.back());
  };
  auto insert = [&](std::u16string_view values) { run(u"INSERT INTO U (Code, Qty) VALUES " + std::u16string(values)); };
  both([](StatementDb& d) { d.Add(CodesTable()); });
  insert(u"('a', 1)");
  insert(u"('a', 2)");   // refused: a duplicate code
  insert(u"(Null, 3)");  // refused: the code is required
  insert(u"('b', 4)");   // takes the next autonumber after the refused rows
  // A rule given to the table's field between two runs holds for the next.
  both([](StatementDb& d) {
    d.db->GetTableDefs()->Find(u"U")->Fields->Item(rt::Variant(u"Qty"))->ValidationRule = u">0";
  });
  insert(u"('c', -5)");
  insert(u"('c', 5)");
  both([](StatementDb& d) {
    d.db->GetTableDefs()->Find(u"U")->Fields->Item(rt::Variant(u"Qty"))->ValidationRule = u"";
  });
  insert(u"('d', -6)");
  // A read-only database refuses a kept statement too.
  both([](StatementDb& d) { d.db->ReadOnly = true; });
  insert(u"('e', 7)");
  both([](StatementDb& d) { d.db->ReadOnly = false; });
  insert(u"('e', 7)");
  // The table dropped and made again with other columns: the statement
  // reaches the new table and its fields.
  both([](StatementDb& d) {
    d.Exec(u"DROP TABLE U");
    d.Exec(u"CREATE TABLE U (Qty LONG, Code TEXT(4) NOT NULL, Extra TEXT(5))");
  });
  insert(u"('f', 8)");
  insert(u"(Null, 9)");  // refused: the new table's code is required
  insert(u"('g', 10)");
  EXPECT_EQ(std::count(got.begin(), got.end(), "ok"), 7) << ::testing::PrintToString(got);
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(kept.Column(u"U", c), fresh.Column(u"U", c)) << c;
  EXPECT_EQ(kept.Column(u"U", 1), (std::vector<std::string>{"f", "g"}));
  kept.Problems();
}

TEST(PreparedStatements, OnlyWholeLiteralItemsMakeAShape) {
  struct Case {
    std::u16string text;
    size_t literals;  // 0: no shape
  };
  const std::vector<Case> cases = {
      {u"INSERT INTO T VALUES (1, 'a', #1/1/2000#, Null, -2.5E-3)", 5},
      {u"insert into T (A, [B,C]) values (1,'x')", 2},
      {u"INSERT INTO T VALUES (1 + 2, 'a')", 1},
      {u"INSERT INTO T VALUES (1, 'a') -- (2)", 0},
      {u"INSERT INTO T VALUES (/* 1, */ 2)", 0},
      {u"INSERT INTO T VALUES (1, 'open)", 0},
      {u"INSERT INTO T VALUES (1, #1--2#)", 0},
      {u"INSERT INTO T VALUES (1, \uFF071\uFF07)", 0},
      {u"UPDATE T SET A = 1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    StatementShape shape;
    const bool ok = ReadInsertShape(c.text, shape);
    EXPECT_EQ(ok ? shape.Literals.size() : 0u, c.literals);
  }
}

TEST(PreparedStatements, AShapeReadAfterAnotherReadsAsOneReadAlone) {
  // Each text read into the shape the text before it was read into (which
  // reads on after the head the two share) gives what a fresh read gives.
  const std::u16string texts[] = {
      u"INSERT INTO T (A, B) VALUES (1, 'a')",
      u"INSERT INTO T (A, B) VALUES (22, 'bb')",
      u"INSERT INTO T (A, B) VALUES (-- 1\n 2, 'c')",
      u"INSERT INTO T (A, B) VALUES (3, 'open)",
      u"INSERT INTO T (A, B) VALUES (",
      u"INSERT INTO T (A, B) VALUES (4 + 1, 5)",
      u"INSERT INTO T (A, B) VALUES (6, 7), (8, 9)",
      u"INSERT INTO T (A, B) VALUES (\uFF071\uFF07, 1)",
      u"INSERT INTO T (A, B) VALUES (1, 'a') -- (2)",
      u"INSERT INTO T (A, B) VALUES (1, 'a')",
      u"INSERT INTO T (A, B, C) VALUES (1, 'a', Null)",
      u"INSERT INTO T (A, B) VALUES (1, 'a')",
      u"UPDATE T SET A = 1",
      u"INSERT INTO T (A, B) VALUES (5, 'e')",
  };
  StatementShape reused;
  for (const std::u16string& t : texts) {
    SCOPED_TRACE(Utf8(t));
    StatementShape alone;
    const bool expected = ReadInsertShape(t, alone);
    ASSERT_EQ(ReadInsertShape(t, reused), expected);
    if (!expected) continue;
    EXPECT_EQ(reused.Key, alone.Key);
    EXPECT_EQ(reused.Literals, alone.Literals);
  }
}

TEST(PreparedStatements, LongWholeNumbersReadAsTheLiteralReaderReadsThem) {
  // Ten digits and more: a Long within its range, a LongLong past it, with
  // and without a minus and leading zeros.
  const std::u16string texts[] = {u"1000000000",  u"2147483647",  u"2147483648",         u"-2147483648",
                                  u"-2147483649", u"0000000012",  u"999999999999999999", u"-123456789012345678",
                                  u"1300000042",  u"-0000000000", u"12345678901"};
  for (const std::u16string& t : texts) {
    SCOPED_TRACE(Utf8(t));
    const PreparedValue v = ReadPreparedValue(t);
    const rt::Variant expected = ParseSqlLiteral(t);
    ASSERT_TRUE(v.IsLiteral);
    ASSERT_EQ(v.Literal.type(), expected.type());
    EXPECT_EQ(rt::CStr(v.Literal), rt::CStr(expected));
  }
}

TEST(PreparedStatements, PlainDecimalLiteralsReadAsTheNumberReaderReadsThem) {
  // Decimals read without the number reader must give its double exactly.
  std::vector<std::u16string> texts = {u"0.1", u"-0.00", u"12.34", u"99999999999999.9", u"0.00000000000001",
                                       u"-123456789.123456", u"1.7976931348623", u"007.50"};
  uint64_t seed = 12345;
  for (int k = 0; k < 2000; ++k) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const int fraction = 1 + static_cast<int>((seed >> 33) % 14);
    const int digits = 1 + static_cast<int>((seed >> 45) % static_cast<uint64_t>(15 - fraction));
    std::string number = std::to_string(seed % 1000000000000000ull);
    number = number.substr(0, std::min<size_t>(number.size(), static_cast<size_t>(digits + fraction)));
    while (number.size() < static_cast<size_t>(digits + fraction)) number.insert(number.begin(), '0');
    number.insert(number.end() - fraction, '.');
    if (seed & 1) number.insert(number.begin(), '-');
    texts.push_back(rt::Utf8ToUtf16(number));
  }
  for (const std::u16string& t : texts) {
    rt::Variant v;
    ASSERT_TRUE(ReadPlainSqlLiteral(t, v)) << Utf8(t);
    ASSERT_EQ(v.type(), rt::VarType::Double) << Utf8(t);
    const double expected = rt::SqlNumber(t);
    const double got = v.double_();
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof(double)), 0) << Utf8(t);
  }
}

// ---- UPDATE over the stored rows ------------------------------------------------

// W: Id Long (primary key), Name Text(50) indexed, Notes Memo, Amount Double.
storage::TableDescriptor NotesTable() {
  auto t = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                      {.name = u"Name", .type = 10, .varIndex = 0, .length = 100, .compressed = true},
                      {.name = u"Notes", .type = 12, .varIndex = 1, .length = 0},
                      {.name = u"Amount", .type = 7, .fixed = true, .fixedOffset = 4, .length = 8}},
                     u"W");
  AddIndex(t, MakeIndex(u"PrimaryKey", {u"Id"}, true));
  AddIndex(t, MakeIndex(u"ByName", {u"Name"}, false));
  return t;
}

TEST(UpdateStatement, StoredRowsKeepIndexesLongValuesAndRulesTogether) {
  StatementDb f;
  f.Add(NotesTable());
  const std::u16string longText(3000, u'x');
  for (int i = 1; i <= 40; ++i)
    f.Exec(u"INSERT INTO W VALUES (" + rt::IntToText(i) + u", 'n" + rt::IntToText(i % 7) + u"', " +
           (i % 5 == 0 ? u"'" + longText + rt::IntToText(i) + u"'" : std::u16string(u"'short'")) + u", " +
           rt::IntToText(i * 10) + u")");
  auto td = f.db->GetTableDefs()->Find(u"W");
  td->Fields->Item(rt::Variant(u"Amount"))->ValidationRule = u"<100";
  td->Fields->Item(rt::Variant(u"Amount"))->ValidationText = u"Too much.";
  auto before = f.Rows(u"W");

  // Rows up to 8 pass the rule, row 9 (90 + 10) does not: nothing is changed.
  ExpectRaises([&] { f.Exec(u"UPDATE W SET Amount = Amount + 10, Name = 'moved' WHERE Id <= 10"); }, 3317,
               "Recordset.Update", "Too much.");
  EXPECT_EQ(f.Rows(u"W"), before);
  f.Problems();

  // Keys of both indexes change, long values are written, kept and freed.
  f.Exec(u"UPDATE W SET Name = 'm' & Id, Id = Id + 100 WHERE Id >= 28");
  EXPECT_EQ(f.db->RecordsAffected, 13);
  f.Exec(u"UPDATE W SET Notes = '" + longText + u"new' WHERE Id = 1 OR Id = 2");
  f.Exec(u"UPDATE W SET Notes = 'cut' WHERE Id = 5 OR Id = 10");
  f.Exec(u"UPDATE W SET Amount = 1 WHERE Id = 20 OR Id = 25");  // long values left as they are
  f.Reopen();
  f.Problems();
  auto valueOf = [&](const std::u16string& select) {
    rt::Arg a[] = {rt::Variant(select)};
    auto rs = std::dynamic_pointer_cast<objects::Recordset>(f.db->OpenRecordset(rt::Args(a)).object());
    std::vector<std::string> out;
    for (; rs->RecordCount() > 0 && !rs->IsEOF(); rs->MoveNext()) out.push_back(Utf8(rt::ToText(rs->GetFieldValue(0))));
    return out;
  };
  EXPECT_EQ(valueOf(u"SELECT Id FROM W WHERE Name = 'm30'"), (std::vector<std::string>{"130"}));
  EXPECT_EQ(valueOf(u"SELECT Id FROM W WHERE Id = 30"), (std::vector<std::string>{}));
  EXPECT_EQ(valueOf(u"SELECT Id FROM W WHERE Name = 'n2'"), (std::vector<std::string>{"2", "9", "16", "23"}));
  EXPECT_EQ(valueOf(u"SELECT Notes FROM W WHERE Id = 135"), (std::vector<std::string>{Utf8(longText + u"35")}));
  EXPECT_EQ(valueOf(u"SELECT Notes FROM W WHERE Id = 2"), (std::vector<std::string>{Utf8(longText + u"new")}));
  EXPECT_EQ(valueOf(u"SELECT Notes FROM W WHERE Id = 5 OR Id = 10"), (std::vector<std::string>{"cut", "cut"}));
  EXPECT_EQ(valueOf(u"SELECT Notes FROM W WHERE Id = 20"), (std::vector<std::string>{Utf8(longText + u"20")}));
  EXPECT_EQ(valueOf(u"SELECT Amount FROM W WHERE Id = 25"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(valueOf(u"SELECT COUNT(*) FROM W WHERE Id > 100"), (std::vector<std::string>{"13"}));
}

// A row whose new bytes are as long as its old ones is rewritten where it
// stands: a change of no key column writes its data pages alone (not the
// index pages, nor the definition), one of a key column moves its index
// entries, and a failure on a later row undoes the rows written before it.
TEST(UpdateStatement, SameLengthRowsWriteOnlyThePagesTheyChange) {
  StatementDb f;
  f.Add(NotesTable());
  for (int i = 1; i <= 300; ++i)
    f.Exec(u"INSERT INTO W VALUES (" + rt::IntToText(i) + u", 'n" + rt::IntToText(i % 7) + u"', 'short', " +
           rt::IntToText(i) + u")");
  auto writtenPageTypes = [&](const std::u16string& sql) {
    f.db->BeginTrans();
    f.Exec(sql);
    std::set<int> types;
    for (const auto& [page, image] : f.db->FileState().journal.slot.Pending)
      types.insert((*image)[0]);
    f.db->CommitTrans();
    return types;
  };
  EXPECT_EQ(writtenPageTypes(u"UPDATE W SET Amount = Amount + 0.5 WHERE Id > 200"),
            (std::set<int>{storage::page::kTypeData}));
  EXPECT_EQ(f.db->RecordsAffected, 100);
  const std::set<int> keyChange = writtenPageTypes(u"UPDATE W SET Name = 'k3' WHERE Name = 'n3'");
  EXPECT_EQ(f.db->RecordsAffected, 43);
  EXPECT_TRUE(keyChange.count(storage::page::kTypeData));
  EXPECT_GT(keyChange.size(), 1u);  // index pages too

  // Row 150's new Amount breaks the rule: rows 1..149, already rewritten, are
  // as they were.
  auto td = f.db->GetTableDefs()->Find(u"W");
  td->Fields->Item(rt::Variant(u"Amount"))->ValidationRule = u"<150";
  const auto before = f.Rows(u"W");
  ExpectRaises([&] { f.Exec(u"UPDATE W SET Amount = Amount + 1 WHERE Id <= 200"); }, 3317, "Recordset.Update");
  EXPECT_EQ(f.Rows(u"W"), before);
  td->Fields->Item(rt::Variant(u"Amount"))->ValidationRule = u"";

  f.Reopen();
  f.Problems();
  auto ids = [&](const std::u16string& select) {
    rt::Arg a[] = {rt::Variant(select)};
    auto rs = std::dynamic_pointer_cast<objects::Recordset>(f.db->OpenRecordset(rt::Args(a)).object());
    std::vector<int32_t> out;
    for (; rs->RecordCount() > 0 && !rs->IsEOF(); rs->MoveNext()) out.push_back(rt::ToLong(rs->GetFieldValue(0)));
    return out;
  };
  std::vector<int32_t> threes;
  for (int i = 3; i <= 300; i += 7) threes.push_back(i);
  EXPECT_EQ(ids(u"SELECT Id FROM W WHERE Name = 'k3'"), threes);
  EXPECT_EQ(ids(u"SELECT Id FROM W WHERE Name = 'n3'"), std::vector<int32_t>{});
  EXPECT_EQ(ids(u"SELECT Id FROM W WHERE Amount = 209.5"), std::vector<int32_t>{209});
  EXPECT_EQ(ids(u"SELECT COUNT(*) FROM W WHERE Amount = Id"), std::vector<int32_t>{200});
}

// Statements over more rows than one write batch: every matched row is
// changed once (rows that grow move to other pages, where the walk must
// not meet them again), the rows of later batches are read as the earlier
// ones left their pages, and a failure in a later batch undoes the earlier
// ones.
TEST(UpdateStatement, ManyRowsAreWrittenInBatchesAsOneStatement) {
  StatementDb f;
  f.Add(PeopleTable());
  constexpr int kRows = 6000;  // two to three batches of matches
  // Amount is Id's remainder by 12: 0, 3, 6, 9 for the multiples of 3, and
  // 1, 5, 9 for the ids that leave 1 by 4.
  std::u16string insert = u"INSERT INTO T (Id, Name, Amount) VALUES (1, 'n', 1)";
  for (int i = 2; i <= kRows; ++i)
    insert += u", (" + rt::IntToText(i) + u", 'n', " + rt::IntToText(i % 12) + u")";
  f.Exec(insert);
  auto count = [&](const std::u16string& where) {
    rt::Arg a[] = {rt::Variant(u"SELECT COUNT(*) FROM T WHERE " + where)};
    auto rs = std::dynamic_pointer_cast<objects::Recordset>(f.db->OpenRecordset(rt::Args(a)).object());
    return rt::ToLong(rs->GetFieldValue(0));
  };

  f.Exec(u"UPDATE T SET Name = Name & ' grown past its page ' & Id & '+', Amount = Amount + 100 "
         u"WHERE Amount IN (0, 3, 6, 9)");
  EXPECT_EQ(f.db->RecordsAffected, kRows / 3);
  EXPECT_EQ(count(u"Name = 'n grown past its page ' & Id & '+' AND Amount >= 100"), kRows / 3);
  EXPECT_EQ(count(u"Name = 'n' AND Amount < 100"), kRows - kRows / 3);

  f.Exec(u"DELETE FROM T WHERE Amount IN (1, 5, 109)");
  EXPECT_EQ(f.db->RecordsAffected, kRows / 4);
  EXPECT_EQ(count(u"Amount IN (1, 5, 109)"), 0);
  EXPECT_EQ(count(u"Id > 0"), kRows - kRows / 4);

  // Row 5999 takes the key of row 2, long after the first batch was written.
  const auto before = f.Rows(u"T");
  ExpectRaises([&] { f.Exec(u"UPDATE T SET Name = 'z', Id = IIf(Id = 5999, 2, Id) WHERE Id > 2"); }, 3022);
  EXPECT_EQ(f.Rows(u"T"), before);
  f.db->BeginTrans();
  f.Exec(u"DELETE FROM T WHERE Amount < 100");
  f.db->Rollback();
  EXPECT_EQ(f.Rows(u"T"), before);

  f.Reopen();
  EXPECT_EQ(f.Rows(u"T"), before);
  std::vector<std::string> ids = f.Column(u"T", 0);
  std::sort(ids.begin(), ids.end(), [](auto& a, auto& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(f.IndexOrder(u"T", 0), ids);
  f.Problems();
}


// A statement over many rows of several pages gives the rows that the same
// changes made one row at a time through a recordset give: a SET of an
// indexed column, of a column its rule names, of a key whose change
// cascades to later rows of the same statement (which it must write as the
// cascade left them), and one refused in its second batch, which leaves
// the table as it was. Verify checks every index against the rows.
TEST(UpdateStatement, ManyRowsChangeAsTheSameRowsChangedOneByOne) {
  constexpr int kRows = 4000;
  // S: Id (key), Qty (Id mod 10), Amount (Id mod 50, under 60 by its rule),
  // Tag ('t' & Id mod 13), Code ('c' & 10000 + Id, unique) and Up (the Code
  // of the row before, which a change of that Code cascades to).
  auto make = [](const std::string& file) {
    auto f = std::make_unique<StatementDb>(file);
    auto t = MakeTable({{.name = u"Id", .type = 4, .fixed = true, .fixedOffset = 0, .length = 4},
                        {.name = u"Qty", .type = 4, .fixed = true, .fixedOffset = 4, .length = 4},
                        {.name = u"Amount", .type = 7, .fixed = true, .fixedOffset = 8, .length = 8},
                        {.name = u"Tag", .type = 10, .varIndex = 0, .length = 40, .compressed = true},
                        {.name = u"Code", .type = 10, .varIndex = 1, .length = 40, .compressed = true},
                        {.name = u"Up", .type = 10, .varIndex = 2, .length = 40, .compressed = true}},
                       u"S");
    AddIndex(t, MakeIndex(u"PrimaryKey", {u"Id"}, true));
    AddIndex(t, MakeIndex(u"ByTag", {u"Tag"}, false));
    AddIndex(t, MakeIndex(u"ByCode", {u"Code"}, false, true));
    AddIndex(t, MakeIndex(u"ByUp", {u"Up"}, false));
    f->Add(t);
    auto r = f->db->CreateRelation(rt::Variant(u"SS"), rt::Variant(u"S"), rt::Variant(u"S"), rt::Variant(int32_t{256}));
    auto field = r->CreateField(u"Code");
    field->ForeignName = u"Up";
    r->Fields->items().Append(field->Name, field);
    f->db->GetRelations()->Append(r);
    std::u16string insert = u"INSERT INTO S (Id, Qty, Amount, Tag, Code) VALUES (1, 1, 1, 't1', 'c10001')";
    for (int i = 2; i <= kRows; ++i) {
      const std::u16string n = rt::IntToText(i);
      insert += u", (" + n + u", " + rt::IntToText(i % 10) + u", " + rt::IntToText(i % 50) + u", 't" +
                rt::IntToText(i % 13) + u"', 'c" + rt::IntToText(10000 + i) + u"')";
    }
    f->Exec(insert);
    f->Exec(u"UPDATE S SET Up = 'c' & (9999 + Id) WHERE Id > 1");
    f->db->GetTableDefs()->Find(u"S")->Fields->Item(rt::Variant(u"Amount"))->ValidationRule = u"<60";
    return f;
  };
  struct Case {
    const char* name;
    std::u16string sql;
    std::function<bool(const Row&)> matches;
    std::function<void(objects::Recordset&, const Row&)> change;  // on the recordset's edited row
    int32_t refused = 0;
    // Instead of the recordset: the rows expected, from the rows before.
    std::function<std::vector<Row>(std::vector<Row>)> expected = nullptr;
  };
  const auto qty = [](const Row& r) { return rt::ToLong(r[1]); };
  const std::vector<Case> cases = {
      {"indexed column", u"UPDATE S SET Tag = 'u' & Qty WHERE Qty < 3", [&](const Row& r) { return qty(r) < 3; },
       [](objects::Recordset& rs, const Row& r) { rs.SetFieldValue(3, rt::Variant(u"u" + rt::ToText(r[1]))); }},
      {"ruled column", u"UPDATE S SET Amount = Amount + 0.5 WHERE Qty >= 4", [&](const Row& r) { return qty(r) >= 4; },
       [](objects::Recordset& rs, const Row& r) { rs.SetFieldValue(2, rt::Variant(rt::ToDouble(r[2]) + 0.5)); }},
      // (Codes of the same length: the rows keep their places.)
      {"cascaded key", u"UPDATE S SET Code = 'c' & (20000 + Id) WHERE Qty >= 5 AND Qty <= 7",
       [&](const Row& r) { return qty(r) >= 5 && qty(r) <= 7; },
       [](objects::Recordset& rs, const Row& r) {
         rs.SetFieldValue(4, rt::Variant(u"c" + rt::IntToText(20000 + rt::ToLong(r[0]))));
       }},
      // Codes that outgrow their pages: the rows move, also those of later
      // rows whose Up the cascade changed before the statement reached them.
      {"cascaded key moving rows", u"UPDATE S SET Code = Code & '-moved-past' WHERE Qty >= 5 AND Qty <= 7",
       nullptr, nullptr, 0,
       [&](std::vector<Row> rows) {
         const std::u16string grown = u"-moved-past";
         for (Row& r : rows) {
           const int32_t id = rt::ToLong(r[0]);
           if (qty(r) >= 5 && qty(r) <= 7) r[4] = rt::Variant(rt::ToText(r[4]) + grown);
           const int32_t parentQty = (id - 1) % 10;
           if (id > 1 && parentQty >= 5 && parentQty <= 7) r[5] = rt::Variant(rt::ToText(r[5]) + grown);
         }
         return rows;
       }},
      {"refused in the second batch", u"UPDATE S SET Amount = IIf(Id = 3500, 99, Amount + 1) WHERE Qty < 5",
       nullptr, nullptr, 3317},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto statement = make("statement.accdb");
    auto oneByOne = make("rows.accdb");
    const std::vector<Row> before = statement->Rows(u"S");
    // Rows that moved are listed at their new places: compared in key order.
    auto byId = [](std::vector<Row> rows) {
      std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return rt::ToLong(a[0]) < rt::ToLong(b[0]); });
      return rows;
    };
    std::vector<Row> expected = before;
    if (c.refused) {
      ExpectRaises([&] { statement->Exec(c.sql); }, c.refused, "Recordset.Update");
    } else if (c.expected) {
      statement->Exec(c.sql);
      expected = c.expected(before);
      EXPECT_GT(statement->db->RecordsAffected, 1024);
    } else {
      statement->Exec(c.sql);
      auto rs = oneByOne->db->GetTableDefs()->Find(u"S")->OpenRecordset();
      int32_t changed = 0;
      for (; !rs->IsEOF(); rs->MoveNext()) {
        Row row;
        for (int32_t i = 0; i < 6; ++i) row.push_back(rs->GetFieldValue(i));
        if (!c.matches(row)) continue;
        rs->Edit();
        c.change(*rs, row);
        rs->Update();
        ++changed;
      }
      EXPECT_EQ(statement->db->RecordsAffected, changed);
      EXPECT_GT(changed, 1024);  // more than one batch
      expected = oneByOne->Rows(u"S");
    }
    statement->Reopen();
    EXPECT_EQ(byId(statement->Rows(u"S")), byId(expected));
    statement->Problems();
    oneByOne->Problems();
  }
}

// A statement run again finds the rules and keys as they stand then, not as
// its last run found them: a rule or key made between two runs of the same
// text (here or by another process) refuses the second run at row 1300, in
// its second batch, and the table stays as the first run left it.
TEST(UpdateStatement, ARuleOrKeyMadeBetweenTwoRunsHoldsTheSecond) {
  constexpr int kRows = 1500;
  struct Case {
    const char* name;
    std::u16string sql;  // Amount is Id before the first run
    std::function<void(StatementDb&)> change;
    int32_t refused;
  };
  auto property = [](const char16_t* field, const char16_t* name, rt::Variant value) {
    return [=](StatementDb& f) {
      f.db->GetTableDefs()->Find(u"T")->GetFields()->Item(rt::Variant(field))->SetProperty(name, value);
    };
  };
  const std::vector<Case> cases = {
      {"Required set", u"UPDATE T SET Name = IIf(Id = 1300, Null, Name), Amount = Amount + 4",
       property(u"Name", u"Required", rt::Variant(true)), 3314},
      {"rule set", u"UPDATE T SET Amount = Amount + 4", property(u"Amount", u"ValidationRule", rt::Variant(u"<> 1308")),
       3317},
      {"rule set by another process", u"UPDATE T SET Amount = Amount + 4",
       [&](StatementDb& f) {
         objects::testing::ChangeInAnotherProcess(f.s.Path(f.file), [](objects::Database& db) {
           db.TableDefs->Find(u"T")->GetFields()->Item(rt::Variant(u"Amount"))->SetProperty(u"ValidationRule",
                                                                                           rt::Variant(u"<> 1308"));
         });
       },
       3317},
      // Row 1300 takes the name of row 4 on the second run.
      {"unique index made", u"UPDATE T SET Name = IIf(Id = 1300, 'n' & (Amount - 1300), Name), Amount = Amount + 4",
       [](StatementDb& f) { f.Exec(u"CREATE UNIQUE INDEX ByName ON T (Name)"); }, 3022},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementDb f;
    f.Add(PeopleTable());
    std::u16string insert = u"INSERT INTO T (Id, Name, Amount) VALUES (1, 'n1', 1)";
    for (int i = 2; i <= kRows; ++i) insert += u", (" + rt::IntToText(i) + u", 'n" + rt::IntToText(i) + u"', " + rt::IntToText(i) + u")";
    f.Exec(insert);
    f.Exec(c.sql);
    EXPECT_EQ(f.db->RecordsAffected, kRows);
    c.change(f);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::vector<Row> before = f.Rows(u"T");
    ExpectRaises([&] { f.Exec(c.sql); }, c.refused, "Recordset.Update");
    EXPECT_EQ(f.Rows(u"T"), before);
  }
}

}  // namespace
}  // namespace sql
