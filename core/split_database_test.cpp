// db.splitDatabase through the core over its socket: the request checks, a
// split that publishes and whose links then read and write the back end,
// and a failure forced at each step (QD_FAIL_PATH) that leaves the front
// end as it was.
#include "core/split_database.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/core_test_support.h"
#include "engine/objects/relations.h"

namespace core {
namespace {

using test::CoreSession;
using test::MakeDatabase;
using test::Quote;

// FileHoldsAscii searches the two files for this text. It must stay the phrase that MakeSplitShop
// repeats in its payload, without the trailing space, or the searches look for something that was
// not stored.
constexpr char kSecret[] = "PAYLOAD-THAT-STAYS-IN-THE-FRONT-END";

// Customers and Orders (related; an order holds a long Detail), Notes, a USys
// table, the application store holding kSecret and a relationship of Orders
// with Notes.
void MakeSplitShop(const std::string& path) {
  // Long enough to live on long-value pages of their own.
  std::u16string note, payload, detail;
  while (detail.size() < 6000) detail += u"ORDER-DETAIL-THAT-MOVES ";
  while (note.size() < 6000) note += u"NOTE-THAT-STAYS-IN-THE-FRONT-END ";
  while (payload.size() < 6000) payload += u"PAYLOAD-THAT-STAYS-IN-THE-FRONT-END ";
  // The publish test's numbers come from these rows: 2 customers and 3 orders make the 5 rows it
  // expects as copied. NoteId 0 matches no row of Notes.
  MakeDatabase(path, {u"CREATE TABLE Customers (Id LONG PRIMARY KEY, Name TEXT(40))",
                      u"INSERT INTO Customers VALUES (1, 'Ann')", u"INSERT INTO Customers VALUES (2, 'Bob')",
                      u"CREATE TABLE Orders (Id LONG PRIMARY KEY, CustomerId LONG, NoteId LONG, Detail MEMO)",
                      u"INSERT INTO Orders VALUES (10, 1, 0, '" + detail + u"')",
                      u"INSERT INTO Orders (Id, CustomerId, NoteId) VALUES (11, 2, 0)",
                      u"INSERT INTO Orders (Id, CustomerId, NoteId) VALUES (12, 2, 0)", u"CREATE TABLE Notes (Id LONG PRIMARY KEY, Body MEMO)",
                      u"INSERT INTO Notes VALUES (1, '" + note + u"')",
                      u"CREATE TABLE USysSettings (Id LONG)",
                      u"CREATE TABLE QD_SysAppStore (ObjKey TEXT(200), ObjType TEXT(20), ObjName TEXT(128), "
                      u"Payload MEMO, UpdatedUtc TEXT(32))",
                      u"INSERT INTO QD_SysAppStore (ObjType, ObjName, Payload) VALUES ('Form', 'Main', '" + payload + u"')"});
  test::WithDatabase(path, [](objects::Database& db) {
    // CustomersOrders joins two tables that move together, so the back end gets it. NotesOrders
    // has one end that stays behind, so after the split neither file holds it; this is why one
    // relation is expected as moved.
    for (auto [name, table, foreign, column] :
         {std::tuple{u"CustomersOrders", u"Customers", u"Orders", u"CustomerId"},
          std::tuple{u"NotesOrders", u"Notes", u"Orders", u"NoteId"}}) {
      auto r = db.CreateRelation(rt::Variant(std::u16string(name)), rt::Variant(std::u16string(table)),
                                 rt::Variant(std::u16string(foreign)), rt::Variant(int32_t{2}));
      r->AddFieldPair(u"Id", column);
      db.GetRelations()->Append(r);
    }
  });
}

// The include argument is raw JSON array text and goes in unquoted, while the path is quoted here.
// An empty include leaves the key out of the request altogether.
std::string SplitParams(const std::string& backend, const std::string& include = "") {
  return "{\"backendFileRef\":" + Quote(backend) + (include.empty() ? "" : ",\"includeTables\":" + include) + "}";
}

// The names come back sorted, so a comparison does not depend on the order of the catalog. Linked
// tables are listed under their own names like local ones.
std::vector<std::string> TableNames(const std::string& path) {
  std::vector<std::string> names;
  test::WithDatabase(
      path,
      [&](objects::Database& db) {
        for (int32_t i = 0; i < db.TableDefs->Count(); ++i) {
          const std::string name = rt::Utf16ToUtf8(db.TableDefs->Item(rt::Variant(i))->Name);
          // A search from the end limited to position 0 is a prefix test, so just names that begin
          // with MSys are left out; USysSettings stays in the list.
          if (name.rfind("MSys", 0) != 0) names.push_back(name);
        }
      },
      true);
  std::sort(names.begin(), names.end());
  return names;
}

// Searches the raw bytes and not the tables, so text left in freed pages is found too. The text
// may be stored with one byte or two bytes a character: "AB" is looked for as 41 42 and as 41 00
// 42 00.
bool FileHoldsAscii(const std::string& path, std::string_view ascii) {
  const std::string bytes = app::test::ReadWholeFile(path);
  std::string wide;
  // The braces append both characters, the zero included; appending a C string would stop at the
  // zero and lose it.
  for (char c : ascii) wide += {c, '\0'};
  return bytes.find(ascii) != std::string::npos || bytes.find(wide) != std::string::npos;
}

TEST(SplitDatabase, RefusesWhatCannotBeSplitAndStaysOpen) {
  CoreSession core;
  const std::string fe = core.Path("shop.accdb");
  MakeSplitShop(fe);
  core.Open(fe);
  // In order: a blank path, the open file itself in other letter case, the backup and staging
  // paths the split writes for its own use, and a list in which no name is a table that can move.
  const struct {
    std::string params;
    const char* code;
    int64_t native;
  } cases[] = {
      {"{\"backendFileRef\":\"  \"}", "INVALID_ARGUMENT", 3001},
      {SplitParams(core.Path("SHOP.accdb")), "INVALID_ARGUMENT", 3000},
      {SplitParams(fe + ".pre_split.bak.accdb"), "INVALID_ARGUMENT", 3000},
      {SplitParams(fe + ".fe_split_stage.accdb"), "INVALID_ARGUMENT", 3000},
      {SplitParams(core.Path("be.accdb"), R"(["USysSettings","QD_SysAppStore","Nothing"])"), "NO_TABLES_TO_SPLIT",
       3075},
  };
  // Read after Open, so whatever opening the file writes is already in the bytes that the refusals
  // must leave alone.
  const std::string before = app::test::ReadWholeFile(fe);
  for (const auto& c : cases) {
    test::Answer a = core.Call("db.splitDatabase", c.params);
    EXPECT_EQ(a.code, c.code) << c.params;
    EXPECT_EQ(a.nativeCode, c.native) << c.params;
  }
  EXPECT_TRUE(core.Call("db.getInfo").ok);
  EXPECT_EQ(app::test::ReadWholeFile(fe), before);
  // The last case names this path and is refused for its table list, so the refusal has to come
  // before the back-end file is made.
  EXPECT_FALSE(std::filesystem::exists(core.Path("be.accdb")));
}

TEST(SplitDatabase, PublishesAFrontEndWhoseLinksReadAndWriteTheBackEnd) {
  CoreSession core;
  const std::string fe = core.Path("shop.accdb"), be = core.Path("shop_be.accdb");
  MakeSplitShop(fe);
  // The split has to replace a file that is not even a database. The temporary stream closes at
  // the end of the statement, so the text is on disk before the call.
  std::ofstream(be) << "an older file at the back-end path";
  core.Open(fe);

  // A blank backendFileRef gives way to dstPath. The table names carry spaces and other letter
  // case and must still match, and "Nothing" is passed over because other names in the list do
  // match.
  test::Answer a = core.Call("db.splitDatabase", "{\"backendFileRef\":\" \",\"dstPath\":" + Quote(be) +
                                                     ",\"includeTables\":[\" customers \",\"ORDERS\",\"Nothing\"]}");
  ASSERT_TRUE(a.ok) << a.raw;
  EXPECT_EQ(a.data, "{\"split\":true,\"tablesMoved\":2,\"linksCreated\":2,\"rowsCopied\":5,\"relationsMoved\":1,"
                    "\"backendPath\":" + Quote(be) + ",\"backupPath\":" + Quote(fe + ".pre_split.bak.accdb") +
                        ",\"verifyErrors\":0}");
  EXPECT_FALSE(std::filesystem::exists(fe + ".fe_split_stage.accdb"));
  EXPECT_TRUE(std::filesystem::exists(fe + ".pre_split.bak.accdb"));
  const std::string log = core.LogText();
  EXPECT_EQ(log.find("Split complete"), std::string::npos) << log;  // activity is not logged
  EXPECT_TRUE(core.TakeNotifications().empty());

  // The open front end sees the two links.
  test::Answer links = core.Call("link.list");
  EXPECT_EQ(links.Get("/links/0/status"), "OK") << links.raw;
  EXPECT_EQ(links.Get("/links/1/status"), "OK");
  EXPECT_EQ(core.Call("db.getInfo").Get("/readOnly"), "false");
  // The core closes the file first, because the checks below open both files themselves and read
  // their bytes.
  ASSERT_TRUE(core.Call("db.close").ok);

  // The back end holds the moved tables and none of the rest, not even as
  // bytes of freed pages; the front end keeps the rest.
  EXPECT_EQ(TableNames(be), (std::vector<std::string>{"Customers", "Orders"}));
  EXPECT_EQ(TableNames(fe), (std::vector<std::string>{"Customers", "Notes", "Orders", "QD_SysAppStore", "USysSettings"}));
  // This has to hold before the next check means anything: it shows that the search can find the
  // payload in such a file, so not finding it in the back end is a real result.
  ASSERT_TRUE(FileHoldsAscii(fe, kSecret));
  EXPECT_FALSE(FileHoldsAscii(be, kSecret));
  EXPECT_FALSE(FileHoldsAscii(be, "NOTE-THAT-STAYS-IN-THE-FRONT-END"));
  EXPECT_TRUE(FileHoldsAscii(be, "ORDER-DETAIL-THAT-MOVES"));
  // Dropping the moved table is not enough; its long values must also be gone from the pages of
  // the front-end file.
  EXPECT_FALSE(FileHoldsAscii(fe, "ORDER-DETAIL-THAT-MOVES"));
  test::WithDatabase(be, [](objects::Database& db) {
    auto relations = db.GetRelations();
    // A failed assertion leaves the lambda here, so Item(0) is not asked of an empty collection.
    ASSERT_EQ(relations->Count(), 1);
    EXPECT_EQ(rt::Utf16ToUtf8(relations->Item(rt::Variant(0))->Name), "CustomersOrders");
  });
  test::WithDatabase(fe, [](objects::Database& db) { EXPECT_EQ(db.GetRelations()->Count(), 0); });

  // Through the front end's link a row lands in the back end.
  EXPECT_EQ(test::ReadRows(fe, u"Orders").size(), 3u);
  test::WithDatabase(fe, [](objects::Database& db) {
    auto rs = db.TableDefs->Find(u"Customers")->OpenRecordset();
    rs->AddNew();
    rs->GetFields()->Item(rt::Variant(u"Id"))->SetValue(rt::Variant(int32_t{3}));
    rs->GetFields()->Item(rt::Variant(u"Name"))->SetValue(rt::Variant(u"Cy"));
    // AddNew only begins the row; Update is what stores it.
    rs->Update();
    rs->Close();
  });
  // Two customers and the new one make 3. Reading the back end directly proves that the row is
  // stored there, and the next line reads it back through the link.
  EXPECT_EQ(test::ReadRows(be, u"Customers").size(), 3u);
  EXPECT_EQ(test::ReadRows(fe, u"Customers").size(), 3u);
}

TEST(SplitDatabase, AFailureAtAnyStepLeavesTheFrontEndAsItWasAndOpen) {
  // Each fault names an operation and a part of the path it fails on. The cases follow the split:
  // backup, back-end copy and write, staging copy and write, and last the copy over the front end,
  // which has its own number, 3393.
  const struct {
    const char* fault;  // QD_FAIL_PATH
    int64_t native;     // 0: whatever the failing step raises
  } cases[] = {
      {"CopyFile:.pre_split.bak.accdb", 3390},
      {"CopyFile:/shop_be.accdb", 3390},
      {"WriteAt:/shop_be.accdb", 0},
      {"CopyFile:.fe_split_stage.accdb", 3390},
      {"WriteAt:.fe_split_stage.accdb", 0},
      {"CopyFile:/shop.accdb", 3393},
  };
  for (const auto& c : cases) {
    // The fault is handed over when the session is made, so each case needs a session and a shop
    // of its own.
    CoreSession core({std::string("QD_FAIL_PATH=") + c.fault});
    const std::string fe = core.Path("shop.accdb"), be = core.Path("shop_be.accdb");
    MakeSplitShop(fe);
    const std::string before = app::test::ReadWholeFile(fe);
    core.Open(fe);
    test::Answer a = core.Call("db.splitDatabase", SplitParams(be));
    EXPECT_EQ(a.code, "SPLIT_DATABASE_FAILED") << c.fault << " " << a.raw;
    if (c.native != 0) {
      EXPECT_EQ(a.nativeCode, c.native) << c.fault << " " << a.raw;
    }
    EXPECT_EQ(a.category, "APP");
    // The error answer carries the back-end path in constraintName.
    EXPECT_EQ(a.constraintName, be);
    EXPECT_EQ(a.fieldName, "<missing>");
    EXPECT_EQ(app::test::ReadWholeFile(fe), before) << c.fault;
    EXPECT_FALSE(std::filesystem::exists(fe + ".fe_split_stage.accdb")) << c.fault;
    // The same database id must still answer, also after the last case, which fails while the
    // front-end file is being replaced.
    EXPECT_EQ(core.Call("db.getInfo").Get("/dbId"), "db_1") << c.fault;
    const std::string log = core.LogText();
    EXPECT_NE(log.find("[SplitDatabase] Split failed (#"), std::string::npos) << c.fault;
    EXPECT_EQ(log.find("Step "), std::string::npos) << c.fault << " " << a.message;  // the steps are activity
    EXPECT_EQ(core.Call("link.list").data, "{\"links\":[]}") << c.fault;
  }
}

}  // namespace
}  // namespace core
