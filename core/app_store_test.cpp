// The application object store, its methods, the configuration and the
// application folder, through the core over its socket.
#include "core/app_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core_state.h"
#include "core/core_test_support.h"
#include "sys/shape_test_util.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::Quote;

// Each test works on a database made by MakeDatabase and opened in the core. The file has to exist
// before Open, so the order in SetUp matters. path_ is kept because tests close and reopen the
// same file, read its rows directly or look for the folder beside it.
class AppStore : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = core_.Path("app.accdb");
    test::MakeDatabase(path_);
    core_.Open(path_);
  }
  // The name is quoted for JSON but the definition is pasted in as it stands, so callers pass
  // finished JSON text, such as {"v":1}, not a plain string.
  Answer SaveForm(const std::string& name, const std::string& definition) {
    return core_.Call("app.saveForm", "{\"formName\":" + Quote(name) + ",\"definition\":" + definition + "}");
  }
  CoreSession core_;
  std::string path_;
};

TEST_F(AppStore, FormsSaveLoadListAndAnnounceEachChange) {
  // The name is trimmed and its slash replaced before it is stored, so " a/b " becomes a_b, and
  // the answer tells the client the stored name.
  Answer saved = SaveForm(" a/b ", R"({"caption":"Orders","controls":[]})");
  EXPECT_EQ(saved.data, R"({"name":"a_b","saved":true})");
  // Taking the notifications also empties the list, so each later count covers only what came
  // since the previous take.
  auto notes = core_.TakeNotifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].method, "app.changed");
  EXPECT_EQ(notes[0].params, R"({"dbId":"db_1","objectType":"Form","name":"a_b","kind":"saved"})");

  // Loading cleans the name the same way as saving, so the client may go on asking for a/b and
  // still reach the row a_b.
  EXPECT_EQ(core_.Call("app.getForm", R"({"formName":"a/b"})").data,
            R"({"name":"a_b","definition":{"caption":"Orders","controls":[]}})");
  // The error names the cleaned form x_y that was looked up, not the x:y that was asked for.
  Answer missing = core_.Call("app.getForm", R"({"formName":"x:y"})");
  EXPECT_EQ(missing.code, "APP_OBJECT_NOT_FOUND");
  EXPECT_EQ(missing.message, "Form 'x_y' not found in database.");
  EXPECT_EQ(core_.Call("app.getForm").message, "Missing formName.");

  ASSERT_TRUE(core_.Call("app.saveReport", R"({"reportName":"Sales","definition":{}})").ok);
  ASSERT_TRUE(core_.Call("app.saveModule", R"({"moduleName":"Util","code":"Sub A()\r\nEnd Sub"})").ok);
  // The name in the answer follows the spelling of the request, util, although the row was saved
  // as Util.
  EXPECT_EQ(core_.Call("app.getModule", R"({"moduleName":"util"})").data,
            R"({"name":"util","code":"Sub A()\r\nEnd Sub"})");
  // The listing, unlike app.getModule, shows the spelling stored in the row.
  EXPECT_EQ(core_.Call("app.listObjects").data,
            R"({"objects":[{"name":"a_b","type":"Form"},{"name":"Sales","type":"Report"},{"name":"Util","type":"Module"}]})");
  // The type filter takes the plural and ignores outer spaces. An unknown type such as tables
  // gives an empty list, whereas app.deleteObject refuses one as an error.
  EXPECT_EQ(core_.Call("app.listObjects", R"({"objectType":"Forms "})").data, R"({"objects":[{"name":"a_b","type":"Form"}]})");
  EXPECT_EQ(core_.Call("app.listObjects", R"({"objectType":"tables"})").data, R"({"objects":[]})");

  // An empty module is stored and then reads as not found.
  ASSERT_TRUE(core_.Call("app.saveModule", R"({"moduleName":"Empty"})").ok);
  EXPECT_EQ(core_.Call("app.getModule", R"({"moduleName":"Empty"})").code, "APP_OBJECT_NOT_FOUND");
}

TEST_F(AppStore, ADefinitionMustBeAnObjectOfTheParamsThemselves) {
  // A string is no definition, whatever object follows it in the request.
  Answer text = core_.Call("app.saveForm", R"({"formName":"F","definition":"{\"a\":1}","extra":{"b":2}})");
  // A definition of the wrong JSON type gets the JSON-RPC code for invalid params, while an absent
  // name is answered with the program's own INVALID_ARGUMENT.
  EXPECT_EQ(text.code, "-32602");
  EXPECT_EQ(text.message, "Invalid params: definition must be an object.");
  // Keys outside params are no parameters.
  Answer outside = core_.CallFrame(
      R"({"jsonrpc":"2.0","id":"x1","method":"app.saveForm","formName":"F","definition":{"a":1},"params":{},"meta":{"formName":"G"}})",
      "x1");
  EXPECT_EQ(outside.code, "INVALID_ARGUMENT");
  // A string that happens to hold the text of an object is still a string. Leaving config out
  // altogether gives a different message, checked next.
  EXPECT_EQ(core_.Call("app.saveConfig", R"({"config":"{}"})").message, "Invalid params: config must be an object.");
  EXPECT_EQ(core_.Call("app.saveConfig", R"({})").message, "config object is required.");
  // A refused save must not be announced, or clients would reload an object that did not change.
  EXPECT_TRUE(core_.TakeNotifications().empty());
}

TEST_F(AppStore, SavesFindTheirRowIgnoringCaseAndDeletesNeedAKnownTypeAndARow) {
  ASSERT_TRUE(SaveForm("Orders", R"({"v":1})").ok);
  ASSERT_TRUE(SaveForm("ORDERS", R"({"v":2})").ok);  // same row, new spelling
  // The two failures differ: query is no type that can be deleted, while report is one but has no
  // row. The form named Orders does not answer for a report of that name, since type and name must
  // both match.
  Answer unknownType = core_.Call("app.deleteObject", R"({"objectType":"query","objectName":"Orders"})");
  EXPECT_EQ(unknownType.code, "INVALID_ARGUMENT");
  Answer noRow = core_.Call("app.deleteObject", R"({"objectType":"report","objectName":"Orders"})");
  EXPECT_EQ(noRow.code, "APP_OBJECT_NOT_FOUND");
  EXPECT_EQ(noRow.message, "Report 'Orders' not found in database.");
  // Drops the notes of the two saves so that the count after the delete sees the delete alone.
  core_.TakeNotifications();
  // The value 2 shows that the second save updated the row. Had it added another, the first
  // matching row would win and the answer would be 1.
  EXPECT_EQ(core_.Call("app.getForm", R"({"formName":"orders"})").Get("/definition/v"), "2");
  // " Forms" is trimmed and reduced to the type word Form, which is also what the answer carries.
  EXPECT_EQ(core_.Call("app.deleteObject", R"({"objectType":" Forms","objectName":"orders"})").data,
            R"({"name":"orders","objectType":"Form","deleted":true})");
  auto notes = core_.TakeNotifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Get("/kind"), "deleted");
  // Deleting again also proves there was no duplicate row, because a delete removes just the first
  // match and a second row would still be found here.
  EXPECT_EQ(core_.Call("app.deleteObject", R"({"objectType":"form","objectName":"orders"})").code,
            "APP_OBJECT_NOT_FOUND");
  EXPECT_TRUE(core_.TakeNotifications().empty());

  ASSERT_TRUE(SaveForm("Orders", R"({"v":3})").ok);
  // The core closes the database first, since the rows are then read straight from the file
  // without it.
  core_.Call("db.close");
  auto rows = test::ReadRows(path_, u"QD_SysAppStore");
  ASSERT_EQ(rows.size(), 1u);
  // ObjKey joins type and name with a colon. The spelling is that of the last save, as the earlier
  // row was deleted and this one is new.
  EXPECT_EQ(rows[0]["ObjKey"], "Form:Orders");
  EXPECT_EQ(rows[0]["Payload"], R"({"v":3})");
  // The time differs with every run, so only its shape is checked.
  EXPECT_TRUE(sys::testing::HasShape(rows[0]["UpdatedUtc"], "####-##-##T##:##:##"));
}

TEST_F(AppStore, TheOlderStoreIsReadUntilTheFirstSave) {
  core_.Call("db.close");
  // The older table is built with SQL because the core itself never writes it. The row has no
  // ObjKey and spaces around its name, so it can be found only through ObjType and the trimmed
  // ObjName.
  test::WithDatabase(path_, [](objects::Database& db) {
    for (const char16_t* sql :
         {u"CREATE TABLE [~QDApplicationStore] ([StoreId] COUNTER PRIMARY KEY, [ObjKey] TEXT(200), [ObjType] TEXT(20), "
          u"[ObjName] TEXT(128), [Payload] MEMO, [UpdatedUtc] TEXT(32))",
          u"INSERT INTO [~QDApplicationStore] ([ObjType], [ObjName], [Payload]) VALUES ('Form', ' Old ', '{\"old\":1}')"}) {
      rt::Arg a[1] = {rt::Variant(std::u16string(sql))};
      db.Execute(rt::Args(a));
    }
  });
  Answer open = core_.Open(path_);
  // The older table alone already counts as an embedded store.
  EXPECT_EQ(open.Get("/hasEmbeddedAppStore"), "true");
  EXPECT_EQ(core_.Call("app.getForm", R"({"formName":"old"})").Get("/definition/old"), "1");
  // This save creates QD_SysAppStore. Rows of the older table are not carried over, so from here
  // on the form Old is neither loaded nor listed.
  ASSERT_TRUE(SaveForm("New", "{}").ok);
  EXPECT_EQ(core_.Call("app.getForm", R"({"formName":"old"})").code, "APP_OBJECT_NOT_FOUND");
  EXPECT_EQ(core_.Call("app.listObjects").data, R"({"objects":[{"name":"New","type":"Form"}]})");
}

TEST_F(AppStore, ConfigurationDefaultsSavesAndReadOnlyRefusals) {
  // With nothing stored the defaults are answered, and asking for them does not count as having a
  // store.
  EXPECT_EQ(core_.Call("app.getConfig").data,
            R"({"config":{"startupForm":"","runtimeMode":false,"appTitle":"","hideNavPane":false,"lockDesign":false,"autoBackupOnDdl":true,"singleWindowMode":true},"hasEmbeddedAppStore":false,"protectedRuntime":false})");
  // A configuration is kept exactly as sent. An empty object replaces the defaults and reads back
  // empty instead of being filled up with them.
  EXPECT_EQ(core_.Call("app.saveConfig", R"({"config":{}})").data, R"({"saved":true,"config":{}})");
  auto notes = core_.TakeNotifications();
  ASSERT_EQ(notes.size(), 1u);
  // The configuration is announced like any other object, under the fixed name app_config.
  EXPECT_EQ(notes[0].params, R"({"dbId":"db_1","objectType":"Config","name":"app_config","kind":"saved"})");
  EXPECT_EQ(core_.Call("app.getConfig").Get("/config"), "{}");

  // The second argument opens the file read-only: both saves are refused, while the store made
  // earlier can still be read.
  core_.Open(path_, true);
  EXPECT_EQ(SaveForm("F", "{}").code, "READ_ONLY_DATABASE");
  EXPECT_EQ(core_.Call("app.saveConfig", R"({"config":{"a":1}})").code, "READ_ONLY_DATABASE");
  EXPECT_EQ(core_.Call("app.getConfig").Get("/hasEmbeddedAppStore"), "true");
}

TEST_F(AppStore, TheApplicationFolderRoundTrip) {
  // Each direction needs its source: unpacking a store table, packing a folder named after the
  // database file plus .qd_app.
  EXPECT_EQ(core_.Call("app.unpackFromDb").code, "APP_STORE_NOT_EMBEDDED");
  Answer noFolder = core_.Call("app.packToDb");
  EXPECT_EQ(noFolder.code, "SOURCE_FOLDER_NOT_FOUND");
  EXPECT_EQ(noFolder.message, "No legacy/Git folder (app.accdb.qd_app) found beside this database. All objects are "
                              "already stored natively inside .accdb.");

  ASSERT_TRUE(SaveForm("a/b", R"({"f":1})").ok);
  ASSERT_TRUE(core_.Call("app.saveReport", R"({"reportName":"Sales","definition":{"r":1}})").ok);
  ASSERT_TRUE(core_.Call("app.saveModule", R"({"moduleName":"Util","code":"' caf\u00e9"})").ok);
  ASSERT_TRUE(core_.Call("app.saveConfig", R"({"config":{"appTitle":"Shop"}})").ok);
  const std::string root = path_ + ".qd_app";
  // Four files come from one form, one report, one module and the configuration.
  EXPECT_EQ(core_.Call("app.unpackFromDb").data, R"({"unpacked":true,"extractedCount":4,"skippedCount":0})");
  EXPECT_EQ(app::test::ReadWholeFile(root + "/forms/a_b.json"), R"({"f":1})");
  EXPECT_EQ(app::test::ReadWholeFile(root + "/reports/Sales.json"), R"({"r":1})");
  // The module was sent with a JSON escape for the accented letter, and the file must hold it as
  // the two UTF-8 bytes C3 A9.
  EXPECT_EQ(app::test::ReadWholeFile(root + "/modules/Util.bas"), "' caf\xc3\xa9");
  EXPECT_EQ(app::test::ReadWholeFile(root + "/app_config.json"), R"({"appTitle":"Shop"})");
  EXPECT_FALSE(std::filesystem::exists(root + "/forms/a_b.json.tmp"));
  // Without overwrite, files that exist are left alone and counted as skipped, so edits made in
  // the folder survive.
  EXPECT_EQ(core_.Call("app.unpackFromDb").data, R"({"unpacked":true,"extractedCount":0,"skippedCount":4})");
  { std::ofstream(root + "/forms/a_b.json") << "stale"; }
  // With overwrite all four files are written again, not only the stale one, hence a count of 4.
  EXPECT_EQ(core_.Call("app.unpackFromDb", R"({"overwrite":true})").data,
            R"({"unpacked":true,"extractedCount":4,"skippedCount":0})");
  EXPECT_EQ(app::test::ReadWholeFile(root + "/forms/a_b.json"), R"({"f":1})");

  // Back in: new and changed files, a bare extension and a hidden file skipped.
  { std::ofstream(root + "/forms/Extra.JSON") << R"({"x":1})"; }
  { std::ofstream(root + "/forms/.json") << "{}"; }
  { std::ofstream(root + "/forms/.hidden.json") << "{}"; }
  { std::ofstream(root + "/modules/Util.bas") << "' changed"; }
  { std::ofstream(root + "/app_config.json") << " { \"appTitle\":\"Shop 2\"} \n"; }
  // The two forms are a_b and Extra, whose upper-case extension is accepted. The files .json and
  // .hidden.json are not counted, and the blanks around the configuration text do no harm.
  EXPECT_EQ(core_.Call("app.packToDb").data,
            R"({"packed":true,"tableName":"QD_SysAppStore","forms":2,"reports":1,"modules":1,"hasConfig":true})");
  EXPECT_EQ(core_.Call("app.getModule", R"({"moduleName":"Util"})").Get("/code"), "' changed");
  EXPECT_EQ(core_.Call("app.getForm", R"({"formName":"Extra"})").Get("/definition/x"), "1");
  EXPECT_EQ(core_.Call("app.getConfig").Get("/config/appTitle"), "Shop 2");
  EXPECT_TRUE(core_.TakeNotifications().size() == 4u);  // the four saves only, none for packing
}

TEST_F(AppStore, AStoredTextThatIsNotJsonIsRefusedNotSentBroken) {
  const std::string root = path_ + ".qd_app";
  // Only the forms folder is made: packing does not require the other folders or a configuration
  // file.
  std::filesystem::create_directories(root + "/forms");
  { std::ofstream(root + "/forms/Broken.json") << "{\"unclosed\":"; }
  // Packing takes the broken text without complaint. The refusal comes when the form is read,
  // because its definition would otherwise be placed unquoted in the answer and break the whole
  // frame.
  ASSERT_TRUE(core_.Call("app.packToDb").ok);
  Answer broken = core_.Call("app.getForm", R"({"formName":"Broken"})");
  EXPECT_EQ(broken.code, "APP_OBJECT_INVALID") << broken.raw;
}

// The in-memory objects of a protected runtime, in process.
TEST(LoadedObjects, ModuleCodeForARunTakesTheStandardModules) {
  app::CoreState core;
  app::ProtectedRuntimeState& p = core.ProtectedRuntime;
  // Names and texts belong together by index, and moduleCount says how many of the entries are
  // valid.
  p.moduleNames = {u"Main", u"form_Orders", u"Util", u"REPORT_Sales"};
  p.moduleTexts = {u"main code", u"form code", u"util code", u"report code"};
  p.moduleCount = 4;
  // Util comes first because it was named, although it was loaded third. The prefixes form_ and
  // report_ are matched ignoring case, so REPORT_Sales is left out too.
  EXPECT_EQ(CollectStandardModuleCode(core, u"util"), u"util code\r\n\r\nmain code");
  // With no module named, the standard modules simply keep their loaded order.
  EXPECT_EQ(CollectStandardModuleCode(core, u""), u"main code\r\n\r\nutil code");
  // Util sits at index 2, so a count of 2 hides it even though the vectors still hold its text.
  EXPECT_EQ(FindLoadedObject(p.moduleNames, p.moduleTexts, 2, u"UTIL"), u"");  // beyond the count
  EXPECT_EQ(FindLoadedObject(p.moduleNames, p.moduleTexts, 4, u"form_orders"), u"form code");
  // A reset state has no modules, which gives an empty text, not an error.
  p = app::ProtectedRuntimeState{};
  EXPECT_EQ(CollectStandardModuleCode(core, u"Util"), u"");
  EXPECT_EQ(SanitizeObjectName(u"  a/b:c  "), u"a_b_c");
  // Seven forbidden characters give seven underscores: each is replaced singly and runs are not
  // merged.
  EXPECT_EQ(SanitizeObjectName(u"<>\\*?\"|"), u"_______");
}

}  // namespace
}  // namespace core
