/*
 * Compares the two text views with their complete expected output, so a change to a heading, a
 * separator or a position shows up here. Tables and indexes are made with SQL and relations
 * through the object model, with names spelled in mixed case to test matching without regard to
 * case. The views read the session's open database, so each case calls Open before asking for one.
 * The last case opens a database with the lock row and expects refusals.
 */
#include "reports/design_text_view.h"

#include <gtest/gtest.h>

#include "engine/objects/database.h"
#include "engine/objects/relations.h"
#include "reports/reports_test_util.h"

namespace reports {
namespace {

using testing::ReportDb;
using testing::Utf8;

// Every line gets a line break, the last one included, so an empty line in the view appears as two
// breaks in a row.
std::string Joined(const TextLines& lines) {
  std::string out;
  for (const auto& l : lines) out += Utf8(l) + "\n";
  return out;
}

TEST(DesignTextView, TableDesignAndIndexCatalog) {
  // The index spells its columns "id" and "CODE" unlike the table. Both fields must still be
  // marked as keys, and the catalog is expected to show the table's spelling.
  ReportDb db({u"CREATE TABLE Employees (Id LONG, Code TEXT(10), Active BIT, DeptId LONG)",
               u"CREATE UNIQUE INDEX PK ON Employees (id, CODE) WITH PRIMARY",
               u"CREATE INDEX ByDept ON Employees (DeptId, Active)", u"CREATE TABLE Bare (X DOUBLE)"});
  db.Open();
  // A successful call has to clear text left from before.
  std::u16string error = u"stale";
  auto text = TableDesignText(TestSession(), u"Employees", error);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(error.empty());
  const std::string rule(88, '-');
  // Id and Code are expected as required although the CREATE TABLE statement does not say so; the
  // primary index brings that with it.
  EXPECT_EQ(Joined(*text), "[ Field Name | Data Type | Size | Required | Primary Key | Default | Validation ]\n" + rule +
                               "\nId | Long Integer (32-bit) | 4 | Yes | PRIMARY KEY | - | -\n"
                               "Code | Short Text | 10 | Yes | PRIMARY KEY | - | -\n"
                               "Active | Yes/No (Boolean) | 0 | No |  | - | -\n"
                               "DeptId | Long Integer (32-bit) | 4 | No |  | - | -\n\n"
                               "[ Table Indexes Catalog (Index Name | Columns | Properties) ]\n" +
                               rule +
                               "\nINDEX: PK | Columns: (Id, Code) | PRIMARY UNIQUE REQUIRED\n"
                               "INDEX: ByDept | Columns: (DeptId, Active) | NON-UNIQUE\n");
  auto bare = TableDesignText(TestSession(), u"Bare", error);
  ASSERT_TRUE(bare.has_value());
  // The message takes the place of the catalog's lines and is therefore the last line of the view.
  EXPECT_EQ(Utf8(bare->back()), "(No indexes defined on table [Bare])");
  // A missing table is no refusal: the optional holds a value, and its lines are empty.
  EXPECT_TRUE(TableDesignText(TestSession(), u"Nope", error)->empty());
  EXPECT_EQ(Utf8(error), "Table not found: Nope");
  // With the database closed, the next call reaches the "No database open." outcome, again with
  // empty lines.
  CloseDatabase(TestSession());
  EXPECT_TRUE(FormLayoutSpecText(TestSession(), u"Employees", error)->empty());
  EXPECT_EQ(Utf8(error), "No database open.");
}

TEST(DesignTextView, FormLayoutSpecWithLookups) {
  ReportDb db({u"CREATE TABLE Depts (Id LONG, Ok BIT, PRIMARY KEY (Id))", u"CREATE TABLE Flags (Id LONG, PRIMARY KEY (Id))",
               u"CREATE TABLE Staff (Name TEXT(20), DeptId LONG, Ok BIT)", u"CREATE TABLE Nothing (A LONG)"});
  db.Open();
  auto rel = db.db->CreateRelation(rt::Variant(u"DeptStaff"), rt::Variant(u"Depts"), rt::Variant(u"Staff"), rt::Variant(0));
  // The foreign field is written "DEPTID" while the table has "DeptId"; the layout has to match
  // them and print the table's spelling.
  rel->AddFieldPair(u"Id", u"DEPTID");
  db.db->GetRelations()->Append(rel);
  // The foreign table is given as "staff" here and "Staff" above, and the search for "STAFF" below
  // must find both relations.
  auto flag = db.db->CreateRelation(rt::Variant(u"FlagStaff"), rt::Variant(u"Flags"), rt::Variant(u"staff"), rt::Variant(0));
  flag->AddFieldPair(u"Id", u"Ok");
  db.db->GetRelations()->Append(flag);
  EXPECT_EQ(FindLookupRelation(TestSession(), u"STAFF").size(), 2u);

  std::u16string error;
  auto spec = FormLayoutSpecText(TestSession(), u"Staff", error);
  ASSERT_TRUE(spec.has_value());
  const std::string eq(80, '='), rule(88, '-');
  // Tops go 20, 54, 88 for the three fields and 122 for the buttons. Ok is a BIT field, yet its
  // relation to Flags makes it a LookupComboBox.
  EXPECT_EQ(Joined(*spec), eq + "\n  VISUAL FORM DESIGNER LAYOUT SPECIFICATION: [Staff]\n" + eq +
                               "\n  [ Control Name | Control Type | Left | Top | Width | Height | Bound Field | Lookup "
                               "Source ]\n" +
                               rule +
                               "\n  lbl_Name | Label | 20 | 20 | 140 | 24 | (Caption) | -\n"
                               "  txt_Name | TextBox | 170 | 20 | 260 | 24 | Name | -\n"
                               "  lbl_DeptId | Label | 20 | 54 | 140 | 24 | (Caption) | -\n"
                               "  txt_DeptId | LookupComboBox | 170 | 54 | 260 | 24 | DeptId | Depts(Id)\n"
                               "  lbl_Ok | Label | 20 | 88 | 140 | 24 | (Caption) | -\n"
                               "  txt_Ok | LookupComboBox | 170 | 88 | 260 | 24 | Ok | Flags(Id)\n" +
                               rule +
                               "\n  btnSave | CommandButton | 170 | 122 | 100 | 30 | (Save Record) | -\n"
                               "  btnCancel | CommandButton | 280 | 122 | 100 | 30 | (Cancel) | -\n");
  // A field with neither a relation nor the Yes/No type falls through to a TextBox.
  auto plain = FormLayoutSpecText(TestSession(), u"Nothing", error);
  EXPECT_NE(Joined(*plain).find("txt_A | TextBox"), std::string::npos);
  EXPECT_EQ(FieldTypeDisplayName(99), u"Type(99)");
}

TEST(DesignTextView, RefusedInCompiledPackages) {
  // The value has blanks around it and is in small letters, and it must still lock the database.
  ReportDb db({u"CREATE TABLE MSysAppInfo (PropName TEXT(50), PropVal TEXT(50))",
               u"INSERT INTO MSysAppInfo (PropName, PropVal) VALUES ('IsCompiledLocked', ' true ')"});
  db.Open();
  std::u16string error;
  // The empty name would otherwise end in a "Table not found" text, so the refusal shows that the
  // lock is tested first. Employees in the next call does not exist here either.
  EXPECT_FALSE(TableDesignText(TestSession(), u"", error).has_value());
  EXPECT_EQ(Utf8(error), "Design access denied: Table design is locked in compiled applications.");
  EXPECT_FALSE(FormLayoutSpecText(TestSession(), u"Employees", error).has_value());
  EXPECT_EQ(Utf8(error), "Design access denied: Form design is locked in compiled applications.");
}

}  // namespace
}  // namespace reports
