// The insert writer against the recordset path: the same rows offered to
// two tables of one definition, as literal values (written by the insert
// writer) and as parenthesised values (expressions, which go through the
// table's recordset), leave the same rows and the same refusals; a table
// whose fields or relationships change between rows, here or in another
// process, is held to its new rules.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "automation/conv.h"
#include "automation/error.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "engine/objects/tables_test_util.h"
#include "engine/sql/ddl_test_util.h"
#include "engine/sql/insert_writer.h"
#include "engine/sql/prepared_statements.h"
#include "engine/sql/select_executor.h"
#include "engine/sql/sql_layer.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/statement_executors.h"

namespace sql {
namespace {

using testing::DdlDb;

struct Outcome {
  int32_t number = 0;
  std::u16string description;
};

Outcome Attempt(objects::Database& db, const std::u16string& text) {
  try {
    ExecuteStatement(db, text);
    return {};
  } catch (const rt::Error& e) {
    return {e.number, e.description};
  }
}

// Each value of a VALUES list in parentheses: the same values as
// expressions.
std::u16string AsExpressions(const std::u16string& values) {
  std::u16string out;
  for (const std::u16string& item : SplitEveryTopLevelComma(values)) {
    if (!out.empty()) out += u", ";
    out += u"(" + rt::Trim(item) + u")";
  }
  return out;
}

// Every stored row of the table, ordered by Id, as text.
std::string Rows(objects::Database& db, const std::u16string& table) {
  return testing::TypedRows(db, u"SELECT * FROM " + table + u" ORDER BY Id");
}

struct WriterDb : DdlDb {
  WriterDb() {
    for (const char16_t* t : {u"Direct", u"Through"}) {
      Exec(u"CREATE TABLE " + std::u16string(t) +
           u" (Id LONG PRIMARY KEY, Code TEXT(5), Name TEXT(10) NOT NULL, Qty LONG, Price DOUBLE, Flag YESNO, "
           u"Note TEXT(10))");
      Exec(u"CREATE UNIQUE INDEX " + std::u16string(t) + u"Code ON " + t + u" (Code)");
      Table(t)->Fields->Item(rt::Variant(u"Note"))->AllowZeroLength = false;
    }
  }
  void Exec(const std::u16string& text) { ExecuteStatement(*db, text); }
  // The writer the statement kept, when it wrote without a recordset.
  bool WroteDirectly(const std::u16string& text) {
    PreparedStatementCache& cache = DatabaseStatementCache(*db);
    auto kept = cache.Find(text);
    StatementShape shape;
    if (!kept && ReadInsertShape(text, shape)) kept = cache.FindShape(shape.Key);
    return kept && kept->Writer && kept->Writer->Ready();
  }
};

TEST(InsertWriter, SameRowsAndRefusalsAsTheRecordset) {
  struct Case {
    const char16_t* columns;  // empty: the table's columns by place
    const char16_t* values;
    bool direct = true;  // written by the insert writer
  };
  const Case cases[] = {
      {u"Id, Code, Name, Qty, Price, Flag, Note", u"1, 'a', 'one', 5, 1.5, -1, 'n'"},
      {u"Id, Name", u"2, 'two'"},                                    // the others Null, Flag False
      {u"Name, Id", u"'three', 3"},                                  // names in another order
      {u"", u"4, 'd', 'four', 7, 2.25, FALSE, 'x'"},                 // by place, FALSE read as its value
      {u"", u"16, 'p', 'sixteen', 1, 0.5, 0, 'y'"},                // by place, every value a literal
      {u"Id, Name", u"1, 'again'"},                                  // 3022 by the primary key
      {u"Id, Code, Name", u"5, 'A', 'five'"},                        // 3022 by the unique text, case ignored
      {u"Id, Name", u"NULL, 'nokey'"},                               // a key with a Null part
      {u"Id, Qty", u"6, 1"},                                         // 3314: Name is required
      {u"Id, Name", u"7, 'elevenchars'"},                            // 3163: too long
      {u"Id, Name, Note", u"8, 'eight', ''"},                        // 3315: no empty Note
      {u"Id, Name, Qty", u"9, 'nine', 'many'"},                      // a text that is no number
      {u"Id, Name, Qty", u"10, 'ten', 99999999999"},                 // out of a Long's range
      {u"Id, Name", u"11, 'eleven', 12"},                            // 3346: more values than columns
      {u"Id, Nope", u"12, 'x'", false},                              // no such column
      {u"Id, Name, Price, Flag", u"13, 'thirteen', '2.5', 0"},       // values the column converts
      {u"Id, Name, Id", u"14, 'twice', 15"},                         // a column named twice
  };
  WriterDb f;
  for (const Case& c : cases) {
    const std::u16string list = *c.columns ? u" (" + std::u16string(c.columns) + u")" : u"";
    const std::u16string literal = u"INSERT INTO Direct" + list + u" VALUES (" + c.values + u")";
    const std::u16string expressions =
        u"INSERT INTO Through" + list + u" VALUES (" + AsExpressions(c.values) + u")";
    const Outcome a = Attempt(*f.db, literal);
    Outcome b = Attempt(*f.db, expressions);
    // The messages name the table.
    for (size_t at; (at = b.description.find(u"Through")) != std::u16string::npos;)
      b.description.replace(at, 7, u"Direct");
    EXPECT_EQ(a.number, b.number) << rt::Utf16ToUtf8(literal);
    EXPECT_EQ(rt::Utf16ToUtf8(a.description), rt::Utf16ToUtf8(b.description)) << rt::Utf16ToUtf8(literal);
    EXPECT_EQ(f.WroteDirectly(literal), c.direct) << rt::Utf16ToUtf8(literal);
    EXPECT_FALSE(f.WroteDirectly(expressions));
  }
  EXPECT_EQ(Rows(*f.db, u"Direct"), Rows(*f.db, u"Through"));
  EXPECT_NE(Rows(*f.db, u"Direct"), "");
  // Several rows of one statement: a refused row takes the others with it.
  for (const char16_t* table : {u"Direct", u"Through"}) {
    const Outcome o = Attempt(*f.db, u"INSERT INTO " + std::u16string(table) +
                                     u" (Id, Name) VALUES (20, 'twenty'), (21, 'twentyone'), (20, 'dup')");
    EXPECT_EQ(o.number, 3022);
  }
  EXPECT_EQ(Rows(*f.db, u"Direct"), Rows(*f.db, u"Through"));
  // What was written reads back the same from the file.
  const std::string before = Rows(*f.db, u"Direct");
  f.Reopen();
  EXPECT_EQ(Rows(*f.db, u"Direct"), before);
  EXPECT_EQ(Rows(*f.db, u"Direct"), Rows(*f.db, u"Through"));
}

std::shared_ptr<objects::Field> FieldOf(DdlDb& f, const std::u16string& table, const char16_t* name) {
  return f.Table(table)->GetFields()->Item(rt::Variant(name));
}

// A relationship with referential integrity from Parents (PId) to the
// table's PId.
void MakeChildOfParents(DdlDb& f, const std::u16string& table) {
  auto rel = f.db->CreateRelation(rt::Variant(u"Parents" + table), rt::Variant(u"Parents"), rt::Variant(table),
                                  rt::Variant(int32_t{0}));
  auto pair = rel->CreateField(u"PId");
  pair->ForeignName = u"PId";
  rel->Fields->items().Append(pair->Name, pair);
  f.db->GetRelations()->Append(rel);
}

// Tables whose new rows take more than their types and keys (validation
// rules, default values, a parent row, an AutoNumber, Yes/No values), each
// offered good rows and rows it refuses: the insert writer (literal values)
// and the recordset path (the same values as expressions) leave the same
// rows, the same refusals in the same order of checks, and indexes that
// agree with the rows.
TEST(InsertWriter, TablesWithRulesDefaultsAndParentsAsTheRecordset) {
  struct Row {
    const char16_t* columns;  // empty: the table's columns by place
    const char16_t* values;
    bool direct = true;  // written by the insert writer
  };
  struct Kind {
    const char16_t* name;
    const char16_t* columns;
    // Sets the rules of the table named: its fields and its relationships.
    void (*rules)(WriterDb& f, const std::u16string& table);
    std::vector<Row> rows;
  };
  const Kind kinds[] = {
      {u"Ruled", u"Id LONG PRIMARY KEY, Qty LONG, Name TEXT(10)",
       [](WriterDb& f, const std::u16string& t) {
         FieldOf(f, t, u"Qty")->SetProperty(u"ValidationRule", rt::Variant(u">=0 And <100"));
         FieldOf(f, t, u"Qty")->SetProperty(u"ValidationText", rt::Variant(u"Qty runs from 0 to 99."));
         FieldOf(f, t, u"Name")->SetProperty(u"ValidationRule", rt::Variant(u"<>'bad'"));
       },
       {{u"Id, Qty, Name", u"1, 5, 'a'"},
        {u"Id, Qty", u"2, -1"},          // 3317 with the rule's text
        {u"Id, Qty, Name", u"3, 1, 'bad'"},  // 3317 naming the rule
        {u"Id, Qty", u"4, NULL"},
        {u"Id, Qty", u"5, 100"},         // 3317 by the rule's second part
        {u"Id, Qty", u"1, -5"},          // the rule is checked before the key
        {u"Id, Qty", u"1, 7"}}},         // 3022
      {u"Defaulted", u"Id LONG PRIMARY KEY, Code TEXT(5) NOT NULL, Qty LONG, Note TEXT(5)",
       [](WriterDb& f, const std::u16string& t) {
         FieldOf(f, t, u"Code")->SetProperty(u"DefaultValue", rt::Variant(u"'dflt'"));
         FieldOf(f, t, u"Qty")->SetProperty(u"DefaultValue", rt::Variant(u"2+3"));
         FieldOf(f, t, u"Note")->SetProperty(u"DefaultValue", rt::Variant(u"Nonsense("));  // unreadable: Null
         f.Exec(u"CREATE UNIQUE INDEX " + t + u"Code ON " + t + u" (Code)");
       },
       {{u"Id", u"1"},
        {u"Id, Code", u"2, 'x'"},
        {u"Id, Code", u"3, NULL"},  // a Null given is no default: 3314
        {u"Id, Qty", u"4, 9"},      // the default Code again: 3022
        {u"", u"5, 'y', 7, 'n'"},   // by place
        {u"Id, Code, Qty, Note", u"6, 'z', NULL, 'n'"}}},
      {u"Child", u"Id LONG PRIMARY KEY, PId LONG", [](WriterDb& f, const std::u16string& t) { MakeChildOfParents(f, t); },
       {{u"Id, PId", u"1, 1"},
        {u"Id, PId", u"2, 9"},     // 3201: no parent 9
        {u"Id, PId", u"3, NULL"},  // no key, no parent needed
        {u"Id, PId", u"4, 'two'"},  // names the parent by its second column: takes its key
        {u"Id, PId", u"1, 9"}}},   // the key is checked before the parent: 3022
      {u"Numbered", u"Id COUNTER PRIMARY KEY, Code TEXT(5)",
       [](WriterDb& f, const std::u16string& t) { f.Exec(u"CREATE UNIQUE INDEX " + t + u"Code ON " + t + u" (Code)"); },
       {{u"Code", u"'a'"}, {u"Id, Code", u"10, 'b'"}, {u"Code", u"'c'"}, {u"Code", u"'a'"}, {u"Code", u"'d'"}}},
      {u"Flagged", u"Id LONG PRIMARY KEY, Flag YESNO, Qty LONG, Note TEXT(5)", [](WriterDb&, const std::u16string&) {},
       {{u"Id, Flag", u"1, TRUE"},
        {u"Id, Flag", u"2, false"},
        {u"Id, Qty, Note", u"3, TRUE, FALSE"},  // Yes/No values in other columns
        {u"Id", u"4"},
        {u"Id, Flag", u"5, 'True'"},
        {u"Id, Flag", u"6, Yes", false},  // no value of an expression: 3085 on both paths
        {u"Id, Flag", u"7, No", false}}},
      {u"Everything", u"Id COUNTER PRIMARY KEY, PId LONG, Qty LONG, Code TEXT(5), Flag YESNO",
       [](WriterDb& f, const std::u16string& t) {
         MakeChildOfParents(f, t);
         FieldOf(f, t, u"Qty")->SetProperty(u"ValidationRule", rt::Variant(u"<100"));
         FieldOf(f, t, u"Code")->SetProperty(u"DefaultValue", rt::Variant(u"'c' & 'd'"));
       },
       {{u"PId, Qty", u"1, 3"},
        {u"PId, Qty, Flag", u"9, 3, TRUE"},  // 3201
        {u"PId, Qty", u"2, 500"},            // 3317
        {u"Code, Flag", u"'z', TRUE"},
        {u"Id, PId, Flag", u"20, 2, FALSE"}}},
  };
  WriterDb f;
  f.Exec(u"CREATE TABLE Parents (PId LONG PRIMARY KEY, PName TEXT(10))");
  f.Exec(u"INSERT INTO Parents (PId, PName) VALUES (1, 'one')");
  f.Exec(u"INSERT INTO Parents (PId, PName) VALUES (2, 'two')");
  for (const Kind& k : kinds)
    for (const char16_t* side : {u"Direct", u"Through"}) {
      const std::u16string table = k.name + std::u16string(side);
      f.Exec(u"CREATE TABLE " + table + u" (" + k.columns + u")");
      k.rules(f, table);
    }
  for (const Kind& k : kinds) {
    const std::u16string direct = k.name + std::u16string(u"Direct"), through = k.name + std::u16string(u"Through");
    for (const Row& r : k.rows) {
      const std::u16string list = *r.columns ? u" (" + std::u16string(r.columns) + u")" : u"";
      const std::u16string literal = u"INSERT INTO " + direct + list + u" VALUES (" + r.values + u")";
      const Outcome a = Attempt(*f.db, literal);
      Outcome b = Attempt(*f.db, u"INSERT INTO " + through + list + u" VALUES (" + AsExpressions(r.values) + u")");
      for (size_t at; (at = b.description.find(through)) != std::u16string::npos;)
        b.description.replace(at, through.size(), direct);
      EXPECT_EQ(a.number, b.number) << rt::Utf16ToUtf8(literal);
      EXPECT_EQ(rt::Utf16ToUtf8(a.description), rt::Utf16ToUtf8(b.description)) << rt::Utf16ToUtf8(literal);
      EXPECT_EQ(f.WroteDirectly(literal), r.direct) << rt::Utf16ToUtf8(literal);
    }
    EXPECT_EQ(Rows(*f.db, direct), Rows(*f.db, through)) << rt::Utf16ToUtf8(direct);
  }
  std::u16string report;
  EXPECT_EQ(f.db->VerifyOnly(report), 0) << rt::Utf16ToUtf8(report);
  f.Reopen();
  for (const Kind& k : kinds) {
    const std::u16string direct = k.name + std::u16string(u"Direct");
    EXPECT_EQ(Rows(*f.db, direct), Rows(*f.db, k.name + std::u16string(u"Through"))) << rt::Utf16ToUtf8(direct);
    EXPECT_NE(Rows(*f.db, direct), "") << rt::Utf16ToUtf8(direct);
  }
}

// A rule or a default value compiled once serves the rows to come only
// while the form references it reads stand; a TRUE that a reference names
// takes the reference's value, as its expression does.
TEST(InsertWriter, RulesDefaultsAndValuesFollowFormReferences) {
  WriterDb f;
  FieldOf(f, u"Direct", u"Qty")->SetProperty(u"ValidationRule", rt::Variant(u"<[Forms]![Limits]![Most]"));
  FieldOf(f, u"Direct", u"Note")->SetProperty(u"DefaultValue", rt::Variant(u"[Forms]![Limits]![Note]"));
  f.db->SetReferenceValue(u"[Forms]![Limits]![Most]", int32_t{10});
  f.db->SetReferenceValue(u"[Forms]![Limits]![Note]", rt::Variant(u"n1"));
  f.Exec(u"INSERT INTO Direct (Id, Name, Qty) VALUES (1, 'one', 5)");
  EXPECT_EQ(Attempt(*f.db, u"INSERT INTO Direct (Id, Name, Qty) VALUES (2, 'two', 15)").number, 3317);
  f.db->SetReferenceValue(u"[Forms]![Limits]![Most]", int32_t{20});
  f.db->SetReferenceValue(u"[Forms]![Limits]![Note]", rt::Variant(u"n2"));
  f.Exec(u"INSERT INTO Direct (Id, Name, Qty) VALUES (2, 'two', 15)");
  EXPECT_EQ(Attempt(*f.db, u"INSERT INTO Direct (Id, Name, Qty) VALUES (3, 'three', 25)").number, 3317);
  f.db->SetReferenceValue(u"TRUE", int32_t{7});
  f.Exec(u"INSERT INTO Direct (Id, Name, Qty) VALUES (4, 'four', TRUE)");  // 7, not -1
  EXPECT_EQ(Rows(*f.db, u"Direct"),
            "1:3|Null|one:8|5:3|Null|False:11|n1:8|\n"
            "2:3|Null|two:8|15:3|Null|False:11|n2:8|\n"
            "4:3|Null|four:8|7:3|Null|False:11|n2:8|\n");
}

TEST(InsertWriter, AutoNumbersAsTheRecordsetDrawsThem) {
  WriterDb f;
  for (const char16_t* t : {u"AutoDirect", u"AutoThrough"})
    f.Exec(u"CREATE TABLE " + std::u16string(t) + u" (Id COUNTER PRIMARY KEY, Code TEXT(5), Qty LONG)");
  // Each step on both tables: a statement (literal values for the writer,
  // parenthesised for the recordset), or a transaction rolled back or kept.
  const std::vector<std::pair<const char16_t*, const char16_t*>> steps = {
      {u"(Code)", u"'a'"},          {u"(Code)", u"'b'"},          {u"(Id, Code)", u"10, 'c'"},
      {u"(Code)", u"'d'"},          {u"(Id, Code)", u"5, 'e'"},   {u"(Code, Qty)", u"'f', 1"},
      {u"(Id, Code)", u"10, 'dup'"}, {u"(Id, Code)", u"NULL, 'n'"}, {u"ROLLBACK", u"'g'"},
      {u"(Code)", u"'h'"},          {u"COMMIT", u"'i'"},          {u"DELETE", u"'j'"},
      {u"(Code)", u"'k'"},
  };
  for (const auto& [columns, values] : steps) {
    const std::u16string how = columns;
    Outcome outcomes[2];
    for (int side = 0; side < 2; ++side) {
      const std::u16string table = side == 0 ? u"AutoDirect" : u"AutoThrough";
      const std::u16string v = side == 0 ? std::u16string(values) : AsExpressions(values);
      if (how == u"ROLLBACK" || how == u"COMMIT") {
        f.db->BeginTrans();
        f.Exec(u"INSERT INTO " + table + u" (Code) VALUES (" + v + u")");
        f.Exec(u"INSERT INTO " + table + u" (Code) VALUES (" + v + u")");
        how == u"ROLLBACK" ? f.db->Rollback() : f.db->CommitTrans();
      } else if (how == u"DELETE") {
        // The largest number gone: the counter still stands past it.
        const std::vector<std::string> largest = testing::SelectRows(*f.db, "SELECT MAX(Id) FROM " + rt::Utf16ToUtf8(table));
        ASSERT_EQ(largest.size(), 1u);
        f.Exec(u"DELETE FROM " + table + u" WHERE Id = " + rt::Utf8ToUtf16(largest[0]));
      } else {
        outcomes[side] = Attempt(*f.db, u"INSERT INTO " + table + u" " + how + u" VALUES (" + v + u")");
      }
    }
    EXPECT_EQ(outcomes[0].number, outcomes[1].number) << rt::Utf16ToUtf8(how + u" " + values);
    EXPECT_EQ(Rows(*f.db, u"AutoDirect"), Rows(*f.db, u"AutoThrough")) << rt::Utf16ToUtf8(how + u" " + values);
  }
  EXPECT_TRUE(f.WroteDirectly(u"INSERT INTO AutoDirect (Code) VALUES ('k')"));
  f.Reopen();
  f.Exec(u"INSERT INTO AutoDirect (Code) VALUES ('l')");
  f.Exec(u"INSERT INTO AutoThrough (Code) VALUES (('l'))");
  EXPECT_EQ(Rows(*f.db, u"AutoDirect"), Rows(*f.db, u"AutoThrough"));
}

TEST(InsertWriter, RulesAddedBetweenRowsApply) {
  WriterDb f;
  f.Exec(u"INSERT INTO Direct (Id, Name, Qty) VALUES (1, 'one', 1)");
  ASSERT_TRUE(f.WroteDirectly(u"INSERT INTO Direct (Id, Name, Qty) VALUES (1, 'one', 1)"));
  auto fields = f.Table(u"Direct")->Fields;
  // A validation rule set on a field holds for the next row of the shape.
  fields->Item(rt::Variant(u"Qty"))->ValidationRule = u">0";
  EXPECT_EQ(Attempt(*f.db, u"INSERT INTO Direct (Id, Name, Qty) VALUES (2, 'two', -1)").number, 3317);
  fields->Item(rt::Variant(u"Qty"))->ValidationRule.clear();
  // A default value fills the column the list leaves out.
  fields->Item(rt::Variant(u"Code"))->DefaultValue = u"'dflt'";
  f.Exec(u"INSERT INTO Direct (Id, Name, Qty) VALUES (3, 'three', 3)");
  fields->Item(rt::Variant(u"Code"))->DefaultValue.clear();
  // Required set on the table's field.
  fields->Item(rt::Variant(u"Qty"))->Required = true;
  EXPECT_EQ(Attempt(*f.db, u"INSERT INTO Direct (Id, Name, Qty) VALUES (4, 'four', NULL)").number, 3314);
  fields->Item(rt::Variant(u"Qty"))->Required = false;
  // A relationship that makes the table a child checks its parent keys.
  auto rel = f.db->CreateRelation(rt::Variant(u"ThroughDirect"), rt::Variant(u"Through"), rt::Variant(u"Direct"),
                                  rt::Variant(0));
  auto pair = rel->CreateField(u"Id");
  pair->ForeignName = u"Qty";
  rel->Fields->items().Append(pair->Name, pair);
  f.db->GetRelations()->Append(rel);
  EXPECT_EQ(Attempt(*f.db, u"INSERT INTO Direct (Id, Name, Qty) VALUES (5, 'five', 77)").number, 3201);
  f.Exec(u"INSERT INTO Through (Id, Name) VALUES (77, 'parent')");
  f.Exec(u"INSERT INTO Direct (Id, Name, Qty) VALUES (5, 'five', 77)");
  EXPECT_EQ(Rows(*f.db, u"Direct"),
            "1:3|Null|one:8|1:3|Null|False:11|Null|\n"
            "3:3|dflt:8|three:8|3:3|Null|False:11|Null|\n"
            "5:3|Null|five:8|77:3|Null|False:11|Null|\n");
}

// A rule another process sets between two rows of the shape holds for the
// second: its commit, seen before the row is written, brings the rule to
// this process's field and makes the writer decide again.
TEST(InsertWriter, RuleSetByAnotherProcessBetweenRowsApplies) {
  WriterDb f;
  f.Exec(u"INSERT INTO Direct (Id, Name, Qty) VALUES (1, 'one', 1)");
  ASSERT_TRUE(f.WroteDirectly(u"INSERT INTO Direct (Id, Name, Qty) VALUES (1, 'one', 1)"));
  objects::testing::ChangeInAnotherProcess(f.s.Path(f.file), [](objects::Database& db) {
    db.TableDefs->Find(u"Direct")->GetFields()->Item(rt::Variant(u"Qty"))->SetProperty(u"ValidationRule",
                                                                                      rt::Variant(u">0"));
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "the other process could not set the rule";
  EXPECT_EQ(Attempt(*f.db, u"INSERT INTO Direct (Id, Name, Qty) VALUES (2, 'two', -1)").number, 3317);
  // The recordset path holds the row to it as well.
  EXPECT_EQ(Attempt(*f.db, u"INSERT INTO Direct (Id, Name, Qty) VALUES ((2), ('two'), (-1))").number, 3317);
  f.Exec(u"INSERT INTO Direct (Id, Name, Qty) VALUES (3, 'three', 3)");
  EXPECT_EQ(Rows(*f.db, u"Direct"),
            "1:3|Null|one:8|1:3|Null|False:11|Null|\n"
            "3:3|Null|three:8|3:3|Null|False:11|Null|\n");
}

// A relationship another process makes holds this process's next rows to
// it, through the writer and the recordset alike.
TEST(InsertWriter, RelationshipMadeByAnotherProcessApplies) {
  WriterDb f;
  f.Exec(u"CREATE TABLE Parent (Id LONG PRIMARY KEY)");
  f.Exec(u"CREATE TABLE Child (Id LONG PRIMARY KEY, PId LONG)");
  f.Exec(u"INSERT INTO Parent (Id) VALUES (1)");
  f.Exec(u"INSERT INTO Child (Id, PId) VALUES (1, 1)");
  ASSERT_TRUE(f.WroteDirectly(u"INSERT INTO Child (Id, PId) VALUES (1, 1)"));
  objects::testing::ChangeInAnotherProcess(f.s.Path(f.file), [](objects::Database& db) {
    auto r = db.CreateRelation(rt::Variant(u"ParentChild"), rt::Variant(u"Parent"), rt::Variant(u"Child"),
                               rt::Variant(int32_t{0}));
    auto field = r->CreateField(u"Id");
    field->ForeignName = u"PId";
    r->Fields->items().Append(field->Name, field);
    db.GetRelations()->Append(r);
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "the other process could not make the relationship";
  EXPECT_EQ(Attempt(*f.db, u"INSERT INTO Child (Id, PId) VALUES (2, 9)").number, 3201);
  EXPECT_EQ(Attempt(*f.db, u"INSERT INTO Child (Id, PId) VALUES ((2), (9))").number, 3201);
  f.Exec(u"INSERT INTO Child (Id, PId) VALUES (3, 1)");
  EXPECT_EQ(Rows(*f.db, u"Child"), "1:3|1:3|\n3:3|1:3|\n");
}

TEST(InsertWriter, TableChangedUnderTheStatementIsFoundAgain) {
  WriterDb f;
  const std::u16string text = u"INSERT INTO Direct (Id, Name) VALUES (1, 'one')";
  f.Exec(text);
  // The table dropped and made again with its columns in another order:
  // the next run of the shape finds the columns anew.
  f.Exec(u"DROP TABLE Direct");
  f.Exec(u"CREATE TABLE Direct (Name TEXT(10), Code TEXT(5), Id LONG PRIMARY KEY)");
  f.Exec(u"INSERT INTO Direct (Id, Name) VALUES (2, 'two')");
  auto rs = std::dynamic_pointer_cast<objects::Recordset>(
      OpenSelectRecordset(*f.db, u"SELECT Id, Name, Code FROM Direct").object());
  ASSERT_FALSE(rs->IsEOF());
  EXPECT_EQ(rt::ToText(rs->GetFieldValue(0)), u"2");
  EXPECT_EQ(rt::ToText(rs->GetFieldValue(1)), u"two");
  EXPECT_TRUE(rs->GetFieldValue(2).isNull());
  rs->Close();
}

}  // namespace
}  // namespace sql
