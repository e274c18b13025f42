// Module saving, event-procedure stubs and the code view text.
#include "vba/module_saving.h"

#include <gtest/gtest.h>

#include "automation/text.h"
#include "sys/fs.h"
#include "vba/app_object_store.h"
#include "vba/app_side_file.h"
#include "vba/classic_link.h"
#include "vba/code_view_text.h"
#include "vba/event_procedures.h"
#include "vba/object_catalog.h"
#include "vba/project_reader.h"
#include "vba/project_test_util.h"

namespace vba {
namespace {

using testing::Ascii;
using testing::BuildDirStream;
using testing::BuildModuleStream;
using testing::ProjectDb;
using testing::Utf8;

// A current database with a VBA project holding Module1.
struct SavingDb : ProjectDb {
  int32_t folder = 0;
  SavingDb() {
    folder = AddProject(BuildDirStream({{"Module1", "Module1", 0}}),
                        {{u"Module1", BuildModuleStream(Ascii("Attribute VB_Name = \"Module1\"\r\nSub Old()\r\nEnd Sub"), 0)}});
    // StoreTestDatabase() is shared state: the newest SavingDb becomes the database that the calls
    // in the tests pass on, so a second fixture in one test redirects them to itself.
    vba::testing::StoreTestDatabase() = db;
  }
  std::string sidePath() const { return path() + ".qd_app.json"; }
  // Reads the VBA project alone, so a test can see that it stayed unchanged while another store
  // took the text.
  std::string Project(std::u16string_view name) { return Utf8(ExtractVbaModuleSource(db.get(), name)); }
  std::string Catalog(std::u16string_view name) {
    std::u16string source, message;
    // The table is looked up first because selecting from a missing one would fail. This also lets
    // tests tell a catalog that was never created, "(no table)", from one without the module,
    // "(none)".
    if (!db->GetTableDefs()->Find(kCatalogTableName)) return "(no table)";
    auto rs = OpenSqlRecordset(*db, u"SELECT [ObjDefinition] FROM [_Quorindale_Objects] WHERE [ObjName] = " +
                                        SqlTextLiteral(name));
    std::string out = rs->IsEOF() ? "(none)" : Utf8(rt::TextOrDefault(rs->GetFieldValue(0), u""));
    rs->Close();
    return out;
  }
  // What readers find first: the application store, else the side file.
  std::string App(std::u16string_view name) {
    std::u16string text;
    return LoadApplicationObject(db.get(), u"Module", name, text) ? Utf8(text) : "(none)";
  }
};

// Each refusal is reached with the earlier checks satisfied: the locked call has a valid database
// and name, the blank name has an unlocked link and a database, and the last call has only the
// database missing.
TEST(ModuleSaving, RefusalsWriteNothing) {
  SavingDb s;
  std::u16string error;
  ClassicWindowLink locked;
  locked.designLocked = [] { return true; };
  EXPECT_FALSE(SaveVbaModule(locked, vba::testing::StoreTestDatabase().get(), u"Module1", u"x", error));
  EXPECT_EQ(Utf8(error), "Design access denied: Cannot modify VBA code in compiled applications.");
  // Two spaces count as an empty name because the name is trimmed before the test.
  EXPECT_FALSE(SaveVbaModule(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"  ", u"x", error));
  EXPECT_EQ(Utf8(error), "Module name cannot be empty.");
  EXPECT_FALSE(sys::FileExists(s.sidePath()));
  vba::testing::StoreTestDatabase() = nullptr;
  EXPECT_FALSE(SaveVbaModule(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Module1", u"x", error));
  EXPECT_EQ(Utf8(error), "No database is currently open.");
}

TEST(ModuleSaving, StopsAtTheFirstStoreThatTakesTheText) {
  SavingDb s;
  std::u16string error;
  // The database's application store takes it: nothing else changes, and
  // no side file is made.
  ASSERT_TRUE(SaveVbaModule(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Module1", u"Sub A()\r\nEnd Sub", error)) << Utf8(error);
  EXPECT_EQ(s.App(u"Module1"), "Sub A()\r\nEnd Sub");
  EXPECT_EQ(Utf8(GetModuleSource(vba::testing::StoreTestDatabase().get(), u"Module1")), "Sub A()\r\nEnd Sub");
  EXPECT_FALSE(sys::FileExists(s.sidePath()));
  // The project still holds the old source; readers get the new one because the application store
  // comes first.
  EXPECT_EQ(s.Project(u"Module1"), "Attribute VB_Name = \"Module1\"\r\nSub Old()\r\nEnd Sub");
  EXPECT_EQ(s.Catalog(u"Module1"), "(no table)");

  // A store that refuses the row (a table of that name without its columns):
  // the VBA project takes a module it lists, the catalog one it does not.
  SavingDb t;
  // Without the expected columns the application store cannot write its row. No side file exists
  // either, so nothing blocks the way to the later stores.
  ExecuteSqlText(*t.db, u"CREATE TABLE [QD_SysAppStore] ([Other] LONG)");
  ASSERT_TRUE(SaveVbaModule(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Module1", u"Sub B()\r\nEnd Sub", error)) << Utf8(error);
  // The text was saved without an attribute line and without a final line break, yet it reads back
  // with both: the project keeps the module's VB_Name line and the encoder ends the text with a
  // line break.
  EXPECT_EQ(t.Project(u"Module1"), "Attribute VB_Name = \"Module1\"\r\nSub B()\r\nEnd Sub\r\n");
  EXPECT_EQ(t.Catalog(u"Module1"), "(no table)");
  // Fresh is not listed in the project, so two stores refuse before the catalog takes it. The call
  // returns true although the error text is filled, which is why callers must go by the result.
  ASSERT_TRUE(SaveVbaModule(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Fresh", u"Sub C()\r\nEnd Sub", error));
  EXPECT_EQ(Utf8(error), "Module [Fresh] not found in VBA dir stream.");  // the earlier refusal stays
  EXPECT_EQ(t.Catalog(u"Fresh"), "Sub C()\r\nEnd Sub");
}

TEST(ModuleSaving, AnUnreadableSideFileThatHoldsTheModuleStopsTheSave) {
  SavingDb s;
  std::u16string error;
  ExecuteSqlText(*s.db, u"CREATE TABLE [QD_SysAppStore] ([Other] LONG)");  // the store refuses
  // Not a version-2 document, yet readers find the module in it: a save
  // elsewhere would stay hidden behind it.
  const std::u16string doc = u"{\"schemaVersion\":1,\"objects\":[{\"name\":\"Module1\",\"type\":\"Module\","
                             u"\"payload\":\"old\"}]}";
  // FF FE is the UTF-16 little-endian byte order mark, written ahead of the encoded document.
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  const auto body = rt::Utf16LeEncode(doc);
  bytes.insert(bytes.end(), body.begin(), body.end());
  sys::WriteFileAtomic(s.sidePath(), std::string(bytes.begin(), bytes.end()));
  EXPECT_FALSE(SaveVbaModule(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Module1", u"Sub A()\r\nEnd Sub", error));
  // Searching backwards from position 0 can only match at the start, so this tests the beginning
  // of the message and leaves its ending open.
  EXPECT_EQ(Utf8(error).rfind("Cannot save Module [Module1] into the database's application store: ", 0), 0u)
      << Utf8(error);
  // The side file must come through byte for byte: a refused save may not rewrite it.
  EXPECT_EQ(sys::ReadFileBytes(s.sidePath()), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(s.Project(u"Module1"), "Attribute VB_Name = \"Module1\"\r\nSub Old()\r\nEnd Sub");
  // A module the file does not hold goes on to the other stores.
  EXPECT_TRUE(SaveVbaModule(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Other", u"Sub O()\r\nEnd Sub", error));
  EXPECT_EQ(s.Catalog(u"Other"), "Sub O()\r\nEnd Sub");
}

TEST(EventProcedures, NamesArgumentsAndStubs) {
  struct Case {
    const char16_t *control, *event;
    const char *procedure, *object, *arguments;
  };
  // A control called Form, or named like the form itself in any letter case, stands for the form
  // and gives the Form_ prefix. Event arguments are found without regard to case, while the
  // procedure name keeps the event as it was written: keypress gives txtName_keypress with the
  // KeyAscii argument.
  const Case cases[] = {
      {u"Form", u"Load", "Form_Load", "Form", "()"},
      {u"ORDERS", u"Open", "Form_Open", "Form", "(Cancel As Integer)"},
      {u"txtName", u"KeyDown", "txtName_KeyDown", "txtName", "(KeyCode As Integer, Shift As Integer)"},
      {u"txtName", u"keypress", "txtName_keypress", "txtName", "(KeyAscii As Integer)"},
      {u"lst", u"MouseUp", "lst_MouseUp", "lst", "(Button As Integer, Shift As Integer, X As Single, Y As Single)"},
      {u"cmdOK", u"DblClick", "cmdOK_DblClick", "cmdOK", "(Cancel As Integer)"},
      {u"cmdOK", u"Unload", "cmdOK_Unload", "cmdOK", "(Cancel As Integer)"},
      {u"cmdOK", u"Click", "cmdOK_Click", "cmdOK", "()"},
  };
  for (const Case& c : cases) {
    const EventProcedure p = DescribeEventProcedure(u"Orders", c.control, c.event);
    EXPECT_EQ(Utf8(p.moduleName), "Form_Orders");
    EXPECT_EQ(Utf8(p.procedureName), c.procedure);
    EXPECT_EQ(Utf8(p.objectName), c.object);
    EXPECT_EQ(Utf8(p.argumentList), c.arguments);
  }
  EXPECT_EQ(Utf8(EventProcedureStub(u"cmdOK_Click", u"()")),
            "\r\n\r\nPrivate Sub cmdOK_Click()\r\n    ' Event handler generated for cmdOK_Click\r\nEnd Sub\r\n");
  // Counted from 0, offset 24 is just behind the opening parenthesis: 3 characters for x and its
  // line break, 11 for "public sub ", 9 for the name and 1 for the parenthesis.
  EXPECT_EQ(EventProcedureCaretOffset(u"x\r\npublic sub Form_Load(a)", u"Form_Load"), 24);
  // A longer name that merely begins with the wanted one is no match, and -1 reports that.
  EXPECT_EQ(EventProcedureCaretOffset(u"Sub Form_Loader()", u"Form_Load"), -1);
}

TEST(EventProcedures, AddsAStubOnlyWhenTheModuleLacksIt) {
  SavingDb s;
  std::u16string error;
  const EventProcedure load = DescribeEventProcedure(u"Orders", u"Form", u"Load");
  ASSERT_TRUE(AddEventProcedure(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), load, error)) << Utf8(error);
  // A module that does not exist yet starts with the two Option lines. The stub brings its own two
  // leading line breaks, which leaves two blank lines before the procedure.
  const std::string expected =
      "Option Compare Database\r\nOption Explicit\r\n\r\n\r\nPrivate Sub Form_Load()\r\n"
      "    ' Event handler generated for Form_Load\r\nEnd Sub\r\n";
  EXPECT_EQ(s.App(u"Form_Orders"), expected);

  // A module that already has the header (Public here) is not saved again.
  ASSERT_TRUE(SaveVbaModule(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Form_Orders", u"Public Sub Form_Load()\r\nEnd Sub", error));
  // Finding the procedure already there counts as success, so true alone does not mean that
  // something was added.
  ASSERT_TRUE(AddEventProcedure(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), load, error));
  EXPECT_EQ(s.App(u"Form_Orders"), "Public Sub Form_Load()\r\nEnd Sub");
  // Saving the same module repeatedly must replace its entry, so the name is listed once.
  EXPECT_EQ(ListStoredObjectNames(*s.db, u"Module"), std::vector<std::u16string>{u"Form_Orders"});
}

TEST(CodeViewText, DropsAttributesAndNamesTheFirstProcedure) {
  SavingDb s;
  std::u16string object, procedure, error;
  // object and procedure are results of the call: they name the entry the code view should show
  // for the first procedure found.
  EXPECT_EQ(Utf8(BuildCodeViewText(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Module1", object, procedure)), "Sub Old()\r\nEnd Sub");
  EXPECT_EQ(Utf8(object + u"/" + procedure), "(General)/Old");

  ASSERT_TRUE(SaveVbaModule(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Utils", u"Attribute VB_Name = \"Utils\"\r\n\r\n  \r\nOption Explicit\r\n\r\n"
                                      u"Private Function GetTotal(a) As Long\r\nEnd Function\r\nSub cmdOK_Click()\r\nEnd Sub",
                            error));
  // The module is found although it is asked for with a MOD_ prefix. The attribute line and the
  // blank lines after it are dropped, while the blank line further down stays. GetTotal has no
  // underscore, so its object is (General).
  EXPECT_EQ(Utf8(BuildCodeViewText(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"MOD_Utils", object, procedure)),
            "Option Explicit\r\n\r\nPrivate Function GetTotal(a) As Long\r\nEnd Function\r\nSub cmdOK_Click()\r\nEnd Sub");
  EXPECT_EQ(Utf8(object + u"/" + procedure), "(General)/GetTotal");

  ASSERT_TRUE(SaveVbaModule(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Form_Orders", u"Static Sub Hidden()\r\nEnd Sub\r\nSub cmdOK_Click()\r\nEnd Sub", error));
  // MOD_Orders leads to the module Form_Orders. The Static Sub is passed over, so cmdOK_Click is
  // the first procedure reported, split at its underscore into object and procedure.
  BuildCodeViewText(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"MOD_Orders", object, procedure);
  EXPECT_EQ(Utf8(object + u"/" + procedure), "cmdOK/Click");

  // A module kept only in the catalog.
  ASSERT_TRUE(SaveCatalogObject(vba::testing::StoreTestDatabase().get(), u"MODULE", u"Cat", u"VBA", u"Sub Z()\r\nEnd Sub", error));
  EXPECT_EQ(Utf8(BuildCodeViewText(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Cat", object, procedure)), "Sub Z()\r\nEnd Sub");

  EXPECT_EQ(Utf8(BuildCodeViewText(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Missing", object, procedure)), "");
  // With no source there is no procedure to name, and both results must be reset rather than keep
  // cmdOK and Click or other values from an earlier call.
  EXPECT_EQ(Utf8(object + u"/" + procedure), "(General)/(Declarations)");
  // Without a database the call must return empty text instead of failing.
  vba::testing::StoreTestDatabase() = nullptr;
  EXPECT_EQ(Utf8(BuildCodeViewText(ClassicWindowLink{}, vba::testing::StoreTestDatabase().get(), u"Module1", object, procedure)), "");
}

}  // namespace
}  // namespace vba
