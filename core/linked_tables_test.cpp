// The name lists of link requests, and link.list, link.inspectSource,
// link.attach and link.refresh through the core over its socket.
#include "core/linked_tables.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/core_test_support.h"

namespace core {
namespace {

using test::CoreSession;
using test::MakeDatabase;
using test::Quote;

// UTF-8 strings let the expected names stand as plain literals and a failed comparison print as
// readable text.
std::vector<std::string> Utf8List(const std::vector<std::u16string>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(rt::Utf16ToUtf8(s));
  return out;
}

// The table covers broken text as well as sound text. An unclosed string is dropped while the ones
// before it stay, so ["a", "b) gives only a, and a lone bracket or an empty text gives an empty
// list. An object's keys are collected along with its values, so [{"k":"v"}] gives k and v.
TEST(LinkNames, ParseJsonStringArrayCollectsOnlyStrings) {
  using V = std::vector<std::string>;
  const struct {
    std::u16string text;
    V names;
  } cases[] = {
      {uR"(["a", " b ", 1, null, ""])", {"a", "b"}},
      {uR"("Orders")", {"Orders"}},
      {u"[", {}},
      {uR"(["a", "b)", {"a"}},
      {uR"([{"k":"v"}])", {"k", "v"}},
      {uR"(["say \"hi\"", "back\\"])", {"say \"hi\"", "back\\"}},
      {u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8List(ParseJsonStringArray(c.text)), c.names) << rt::Utf16ToUtf8(c.text);

  // Both sides are trimmed, the list's " Orders" as well as the asked "orders ", but the whole
  // name has to match: Order is not found through Orders.
  EXPECT_TRUE(ContainsNameCI({u" Orders"}, u"orders "));
  EXPECT_FALSE(ContainsNameCI({u"Orders"}, u"Order"));
  for (std::u16string_view name : {u"msysobjects", u" ~TMP", u"qd_sysusers", u"f_ABC_File", u"_quorindale_objects",
                                   u"USysRibbons"})
    EXPECT_TRUE(IsSystemTableName(name)) << rt::Utf16ToUtf8(name);
  // Near misses: MSy is shorter than the prefix MSys, and _Quorindale_Objects counts as a whole
  // name, not a prefix, so a 2 behind it makes it an ordinary name.
  for (std::u16string_view name : {u"Users", u"MSy", u"_Quorindale_Objects2"})
    EXPECT_FALSE(IsSystemTableName(name)) << rt::Utf16ToUtf8(name);
}

// Makes a link in the file with this program's engine.
void AddLink(const std::string& file, std::u16string_view local, std::u16string_view source,
             const std::string& backend) {
  // The link is an ordinary table definition with a source table and a ";DATABASE=" connect text.
  // The tests add their links while the back end is still whole and break it afterwards.
  test::WithDatabase(file, [&](objects::Database& db) {
    auto link = db.CreateTableDef(rt::Variant(std::u16string(local)), rt::Variant(int32_t{0}),
                                  rt::Variant(std::u16string(source)),
                                  rt::Variant(u";DATABASE=" + rt::Utf8ToUtf16(backend)));
    db.TableDefs->Append(link);
  });
}

// The tables argument goes into the request as raw JSON, so callers pass a complete array text;
// the other arguments are plain strings quoted here. An empty rule is still sent, as
// "onConflict":"".
std::string Attach(const std::string& path, const std::string& tables, const std::string& rule,
                   const std::string& prefix = "") {
  return "{\"sourceFileRef\":" + Quote(path) + ",\"tables\":" + tables + ",\"onConflict\":" + Quote(rule) +
         ",\"localPrefix\":" + Quote(prefix) + "}";
}

TEST(LinkedTables, InspectAttachAndListUnderEachConflictRule) {
  CoreSession core;
  const std::string fe = core.Path("fe.accdb"), be = core.Path("be.accdb");
  // USysRibbons and f_Files carry system names, so the inspection below has to leave them out and
  // offer just Orders and Customers.
  MakeDatabase(be, {u"CREATE TABLE Orders (Id LONG)", u"INSERT INTO Orders VALUES (1)", u"INSERT INTO Orders VALUES (2)",
                    u"CREATE TABLE Customers (Id LONG)", u"CREATE TABLE USysRibbons (Id LONG)",
                    u"CREATE TABLE f_Files (Id LONG)"});
  // be_Orders is there to clash with the prefix "be_" put before Orders, and Local to clash under
  // the error rule.
  MakeDatabase(fe, {u"CREATE TABLE be_Orders (Id LONG)", u"CREATE TABLE Gone (Id LONG)",
                    u"CREATE TABLE Local (Id LONG)"});
  // Links made before the core opens the file: one whose back end lacks its
  // table, one whose back end is gone.
  const std::string shrunk = core.Path("shrunk.accdb"), lost = core.Path("lost.accdb");
  MakeDatabase(shrunk, {u"CREATE TABLE T (Id LONG)"});
  MakeDatabase(lost, {u"CREATE TABLE L (Id LONG)"});
  AddLink(fe, u"NoTable", u"T", shrunk);
  AddLink(fe, u"NoFile", u"L", lost);
  test::WithDatabase(shrunk, [](objects::Database& db) { db.TableDefs->Delete(u"T"); });
  std::filesystem::remove(lost);
  core.Open(fe);

  // The path is sent with a blank on each side and comes back trimmed in sourcePath. The two
  // inserted rows give Orders a recordCount of 2.
  test::Answer inspect = core.Call("link.inspectSource", "{\"filePath\":" + Quote(" " + be + " ") + "}");
  ASSERT_TRUE(inspect.ok) << inspect.raw;
  EXPECT_EQ(inspect.data, "{\"sourcePath\":" + Quote(be) +
                              R"(,"tables":[{"name":"Orders","recordCount":2},{"name":"Customers","recordCount":0}]})");
  // With filePath left out the path is empty, so the message ends right after its colon.
  EXPECT_EQ(core.Call("link.inspectSource", "{}").message, "Source database file not found: ");
  // A folder exists on disk and even has the right extension, yet it is refused as a bad argument;
  // a real file that holds no database gets the other code, INSPECT_SOURCE_FAILED.
  std::filesystem::create_directory(core.Path("folder.accdb"));
  EXPECT_EQ(core.Call("link.inspectSource", "{\"filePath\":" + Quote(core.Path("folder.accdb")) + "}").code,
            "INVALID_ARGUMENT");
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before the core is asked to read it.
  std::ofstream(core.Path("text.accdb")) << "not a database";
  EXPECT_EQ(core.Call("link.inspectSource", "{\"filePath\":" + Quote(core.Path("text.accdb")) + "}").code,
            "INSPECT_SOURCE_FAILED");

  // A list of one blank name is answered like an empty list, as ParseJsonStringArray leaves blank
  // names out.
  EXPECT_EQ(core.Call("link.attach", Attach(be, "[]", "")).nativeCode, 3001);
  EXPECT_EQ(core.Call("link.attach", Attach(be, "[\" \"]", "")).nativeCode, 3001);
  // The source here is the open database itself, which is refused with its own code, 3000.
  EXPECT_EQ(core.Call("link.attach", Attach(fe, "[\"Orders\"]", "")).nativeCode, 3000);

  // Suffix (the default): be_Orders is taken, so is be_Orders1 once linked.
  test::Answer suffix = core.Call("link.attach", Attach(be, R"(["Orders","Orders","MSysObjects"])", " Rename ", "be_"));
  ASSERT_TRUE(suffix.ok) << suffix.raw;
  // MSysObjects leaves no trace in the results, not even as skipped, so skippedCount stays 0.
  // Orders was asked for twice and is linked twice, since the list keeps duplicates.
  EXPECT_EQ(suffix.data,
            R"({"attachedCount":2,"skippedCount":0,"results":[)"
            R"({"sourceTableName":"Orders","localName":"be_Orders1","status":"ATTACHED"},)"
            R"({"sourceTableName":"Orders","localName":"be_Orders2","status":"ATTACHED"}]})");
  auto notes = core.TakeNotifications();
  // One notification stands for the whole request although two links were made. The assertion
  // stops the test before notes[0] could be read from an empty list.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].params, R"({"dbId":"db_1","tableName":"","kind":"links.attached"})");

  // The second Customers clashes with the link the first one has just made, which gives one
  // attached and one skipped result from a single request.
  test::Answer skip = core.Call("link.attach", Attach(be, R"(["Customers","Customers"])", " SKIP "));
  EXPECT_EQ(skip.data, R"({"attachedCount":1,"skippedCount":1,"results":[)"
                       R"({"sourceTableName":"Customers","localName":"Customers","status":"ATTACHED"},)"
                       R"({"sourceTableName":"Customers","localName":"Customers","status":"SKIPPED"}]})");

  // Under "error" a clash refuses the whole request: no link is written.
  test::Answer error = core.Call("link.attach", Attach(be, R"(["Orders","Local"])", "error"));
  EXPECT_EQ(error.code, "LINK_ATTACH_FAILED");
  EXPECT_EQ(error.nativeCode, 3010);
  EXPECT_EQ(error.message, "A table or query named 'Local' already exists.");
  // The quote in front of name matters: be_Orders1 has "sourceTableName":"Orders", which a looser
  // search would take for a link called Orders.
  EXPECT_EQ(core.Call("link.list").data.find("\"name\":\"Orders\""), std::string::npos);
  ASSERT_TRUE(core.Call("link.attach", Attach(be, R"(["Orders"])", "error")).ok);
  test::Answer missing = core.Call("link.attach", Attach(be, R"(["Nope"])", ""));
  EXPECT_EQ(missing.code, "LINK_ATTACH_FAILED");
  EXPECT_NE(missing.message.find("could not find the table 'Nope'"), std::string::npos) << missing.message;
  core.TakeNotifications();

  test::Answer list = core.Call("link.list");
  ASSERT_TRUE(list.ok) << list.raw;
  std::map<std::string, std::string> status, rows;
  // Get answers "<missing>" for a path that is not there, which ends the loop after the last link.
  // Keying the maps by name keeps the check free of the list's order.
  for (int i = 0; list.Get(("/links/" + std::to_string(i) + "/name").c_str()) != "<missing>"; ++i) {
    const std::string at = "/links/" + std::to_string(i);
    const std::string name = list.Get((at + "/name").c_str());
    status[name] = list.Get((at + "/status").c_str());
    rows[name] = list.Get((at + "/rowCount").c_str());
  }
  // Comparing the whole map also shows that the local tables be_Orders, Gone and Local are not
  // listed as links.
  EXPECT_EQ(status, (std::map<std::string, std::string>{{"NoTable", "MISSING_TABLE"},
                                                         {"NoFile", "MISSING_FILE"},
                                                         {"be_Orders1", "OK"},
                                                         {"be_Orders2", "OK"},
                                                         {"Customers", "OK"},
                                                         {"Orders", "OK"}}));
  EXPECT_EQ(rows["be_Orders1"], "2");
  // A link whose back end cannot be found has no count to give and reports -1, which keeps it
  // apart from an empty table's 0.
  EXPECT_EQ(rows["NoFile"], "-1");
  EXPECT_NE(list.data.find("{\"name\":\"Orders\",\"sourceTableName\":\"Orders\",\"connect\":" +
                           Quote(";DATABASE=" + be) + ",\"backendPath\":" + Quote(be) +
                           ",\"status\":\"OK\",\"rowCount\":2}"),
            std::string::npos)
      << list.data;
}

TEST(LinkedTables, RefreshRelinksToAMovedBackEnd) {
  CoreSession core;
  const std::string fe = core.Path("fe.accdb"), be = core.Path("be.accdb");
  MakeDatabase(be, {u"CREATE TABLE Orders (Id LONG)", u"INSERT INTO Orders VALUES (1)", u"CREATE TABLE Items (Id LONG)"});
  MakeDatabase(fe, {u"CREATE TABLE Local (Id LONG)"});
  AddLink(fe, u"Orders", u"Orders", be);
  AddLink(fe, u"Items", u"Items", be);
  const std::string moved = core.Path("moved.accdb"), partial = core.Path("partial.accdb");
  // Renaming the file after the links were made leaves both of them with a path that no longer
  // exists. The partial file then offers Orders, without rows, but no Items.
  std::filesystem::rename(be, moved);
  MakeDatabase(partial, {u"CREATE TABLE Orders (Id LONG)"});
  core.Open(fe);

  // Without a new back end each link is tried at its stored path. Failing links do not fail the
  // request: it answers ok and counts them.
  test::Answer stale = core.Call("link.refresh");
  ASSERT_TRUE(stale.ok) << stale.raw;
  EXPECT_EQ(stale.Get("/failedCount"), "2");
  EXPECT_EQ(stale.Get("/results/0/status"), "ERROR");
  EXPECT_EQ(stale.Get("/results/0/message"), "Could not find file '" + be + "'.");

  EXPECT_EQ(core.Call("link.refresh", "{\"newBackendFileRef\":" + Quote(core.Path("none.accdb")) + "}").message,
            "Selected Back-End file not found: " + core.Path("none.accdb"));

  // A back end that lacks one table: that link keeps its old path.
  test::Answer half = core.Call("link.refresh", "{\"newBackendFileRef\":" + Quote(partial) + "}");
  ASSERT_TRUE(half.ok) << half.raw;
  EXPECT_EQ(half.Get("/okCount"), "1");
  EXPECT_EQ(half.Get("/results/0/backendPath"), partial);
  EXPECT_EQ(half.Get("/results/1/status"), "ERROR");
  EXPECT_EQ(half.Get("/results/1/backendPath"), be);

  // Only the named link, then all of them, to the moved file.
  test::Answer one = core.Call("link.refresh", "{\"newBackendFileRef\":" + Quote(moved) + ",\"tables\":[\" items \",\"Local\"]}");
  EXPECT_EQ(one.data, "{\"okCount\":1,\"failedCount\":0,\"results\":[{\"name\":\"Items\",\"backendPath\":" +
                          Quote(moved) + ",\"status\":\"OK\",\"rowCount\":0,\"message\":\"\"}]}");
  test::Answer all = core.Call("link.refresh", "{\"newBackendFileRef\":" + Quote(moved) + "}");
  EXPECT_EQ(all.Get("/okCount"), "2");
  // The row count tells the two files apart: Orders has one row in the moved file and none in the
  // partial one it was linked to before.
  EXPECT_EQ(all.Get("/results/0/rowCount"), "1");
  EXPECT_EQ(core.LogText().find("Refreshed links"), std::string::npos);  // activity is not logged
  auto notes = core.TakeNotifications();
  // Five refreshes were asked for, and one was refused as a whole for its missing file, which
  // leaves four.
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[3].params, R"({"dbId":"db_1","tableName":"","kind":"links.refreshed"})");

  // The new back end is kept in the catalog.
  core.Call("db.close");
  // Reading through the closed front end shows the stored link, not one held in the core's memory;
  // the single row again can come only from the moved file.
  EXPECT_EQ(test::ReadRows(fe, u"Orders").size(), 1u);
}

}  // namespace
}  // namespace core
