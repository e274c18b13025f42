// Snapshots of forms, reports and modules, and their methods, through the
// core over its socket.
#include "core/snapshot_methods.h"

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "sys/clock.h"
#include "sys/shape_test_util.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::Quote;

class Snapshots : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = core_.Path("snap.accdb");
    test::MakeDatabase(path_);
    core_.Open(path_);
  }
  // Saves one version; ids count hundredths of a second, so saves are kept
  // that far apart to give each its own id.
  void SaveForm(const std::string& name, const std::string& definition) {
    sys::SleepMs(11);
    ASSERT_TRUE(core_.Call("app.saveForm", "{\"formName\":" + Quote(name) + ",\"definition\":" + definition + "}").ok);
  }
  // Reads the table straight from the file, so the core closes the database first and opens it
  // again afterwards; the test can go on saving.
  std::vector<test::TextRow> Rows() {
    core_.Call("db.close");
    auto rows = test::ReadRows(path_, u"QD_SysSnapshots");
    core_.Open(path_);
    return rows;
  }
  Answer List(const std::string& type, const std::string& name) {
    return core_.Call("app.listSnapshots", "{\"objectType\":" + Quote(type) + ",\"objectName\":" + Quote(name) + "}");
  }
  CoreSession core_;
  std::string path_;
};

TEST_F(Snapshots, SavesTakeThemOnlyForChangesAndKeepThirty) {
  SaveForm("F", R"({"v":0})");
  SaveForm("F", R"({"v":0})");  // unchanged: nothing
  SaveForm("F", R"({"V":0})");  // a change of letter case is a change
  auto rows = Rows();
  // Three saves give two rows. There is no "initial" row, because the first save created the form
  // and already took a snapshot of its own.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["Tag"], "");
  EXPECT_EQ(rows[0]["Payload"], R"({"v":0})");
  EXPECT_EQ(rows[1]["Payload"], R"({"V":0})");
  EXPECT_EQ(rows[0]["ObjKey"], "Form:F");
  EXPECT_EQ(rows[0]["SizeBytes"], "7");
  EXPECT_TRUE(sys::testing::HasShape(rows[0]["Stamp"], "########_######_######")) << rows[0]["Stamp"];

  // With the two versions above this makes 32 snapshots of F, so pruning must remove two and leave
  // the versions 1 to 30.
  for (int i = 1; i <= 30; ++i) SaveForm("F", "{\"v\":" + std::to_string(i) + "}");
  SaveForm("Other", "{}");
  rows = Rows();
  int ofF = 0;
  for (auto& r : rows) ofF += r["ObjName"] == "F";
  EXPECT_EQ(ofF, 30);
  // Thirty rows of F and one of Other: the limit counts per object, so saving another form takes
  // nothing away from F.
  EXPECT_EQ(rows.size(), 31u);
  // The oldest went: the first two versions are no longer there.
  for (auto& r : rows) EXPECT_NE(r["Payload"], R"({"v":0})");

  // The type is accepted with spaces around it and in the plural, and answered in its plain form,
  // "Form".
  Answer list = List(" Forms ", "F");
  EXPECT_EQ(list.Get("/objectType"), "Form");
  const std::string newest = list.Get("/snapshots/0/id"), older = list.Get("/snapshots/1/id");
  // The list runs from newest to oldest, the reverse of the text order of the ids.
  EXPECT_GE(newest, older);
  EXPECT_EQ(list.Get("/snapshots/0/fileName"), newest + ".json");
  EXPECT_TRUE(sys::testing::HasShape(list.Get("/snapshots/0/timestamp"), "####-##-## ##:##:##"));
  // Indexes start at 0, so a missing entry 30 means that at most thirty are listed.
  EXPECT_EQ(list.Get("/snapshots/30"), "<missing>");
  EXPECT_EQ(List("Query", "F").code, "INVALID_ARGUMENT");
  // An object without snapshots, even one that was never saved, answers with an empty list and not
  // with an error.
  EXPECT_EQ(List("module", "Nothing").data, R"({"objectType":"Module","objectName":"Nothing","snapshots":[]})");
}

TEST_F(Snapshots, TheFirstChangeOfStoredContentKeepsItAsInitial) {
  // Content stored without snapshots (packed from the folder).
  ASSERT_TRUE(core_.Call("app.saveModule", R"({"moduleName":"M","code":"old"})").ok);
  // The save above took a snapshot itself. Deleting the rows while the core has the file closed
  // leaves stored content without history, the one state in which the next save adds an "initial"
  // row.
  core_.Call("db.close");
  test::WithDatabase(path_, [](objects::Database& db) {
    rt::Arg a[1] = {rt::Variant(std::u16string(u"DELETE FROM [QD_SysSnapshots]"))};
    db.Execute(rt::Args(a));
  });
  core_.Open(path_);
  // After JSON decoding the code holds real quotes, then a backslash and the letter n, not a line
  // break. The check on the content below shows that this survives storing and reading.
  ASSERT_TRUE(core_.Call("app.saveModule", R"({"moduleName":"M","code":"new \"code\"\\n"})").ok);
  // Both are taken by one save, often within one hundredth of a second, so
  // their order is not fixed: they are told apart by their tags.
  Answer list = List("module", "m");
  ASSERT_EQ(list.Get("/snapshots/2"), "<missing>");
  // With exactly two entries, the other one is always at 1 - initial.
  const int initial = list.Get("/snapshots/0/tag") == "initial" ? 0 : 1;
  const auto at = [&](int i, const char* key) { return list.Get(("/snapshots/" + std::to_string(i) + key).c_str()); };
  EXPECT_EQ(at(initial, "/tag"), "initial");
  EXPECT_EQ(at(1 - initial, "/tag"), "");
  EXPECT_TRUE(at(initial, "/id").ends_with("_initial"));
  // The extension follows the type: .bas for a module, where a form has .json.
  EXPECT_EQ(at(initial, "/fileName"), at(initial, "/id") + ".bas");
  const auto content = [&](const std::string& id) {
    return core_.Call("app.getSnapshot", R"({"objectType":"Module","objectName":"M","snapshotId":")" + id + R"("})")
        .Get("/content");
  };
  EXPECT_EQ(content(at(initial, "/id")), "old");
  EXPECT_EQ(content(at(1 - initial, "/id")), "new \"code\"\\n");
  // The slash in the requested id becomes an underscore before the lookup, and the error names the
  // id in that changed form.
  Answer none = core_.Call("app.getSnapshot", R"({"objectType":"Module","objectName":"M","snapshotId":"x/y"})");
  EXPECT_EQ(none.code, "SNAPSHOT_NOT_FOUND");
  EXPECT_EQ(none.message, "Snapshot 'x_y' not found.");
  EXPECT_EQ(none.constraintName, "x_y");
  EXPECT_EQ(core_.Call("app.getSnapshot", R"({"objectType":"Module","objectName":"M"})").message,
            "objectType, objectName, and snapshotId are required.");
}

TEST_F(Snapshots, RestorePutsAVersionBackAndKeepsWhatItReplaced) {
  SaveForm("F", R"({"v":1})");
  SaveForm("F", R"({"v":2})");
  Answer list = List("form", "F");
  // Two saves give two entries, newest first, so index 1 is version 1.
  const std::string first = list.Get("/snapshots/1/id");
  // Empties the queue of what the saves sent, so that the single notification counted below is the
  // one from the restore.
  core_.TakeNotifications();
  const std::string params = R"({"objectType":"FORM","objectName":"F","snapshotId":")" + first + R"("})";
  Answer restored = core_.Call("app.restoreSnapshot", params);
  EXPECT_EQ(restored.data, R"({"restored":true,"objectType":"Form","objectName":"F","snapshotId":")" + first + R"("})");
  auto notes = core_.TakeNotifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].params, R"({"dbId":"db_1","objectType":"Form","name":"F","kind":"restored"})");
  EXPECT_EQ(core_.Call("app.getForm", R"({"formName":"F"})").Get("/definition/v"), "1");
  list = List("form", "F");
  // The restore first kept version 2, the content it replaced, under this tag, which makes three
  // snapshots in all.
  EXPECT_EQ(list.Get("/snapshots/0/tag"), "pre_restore");
  // The same restore again replaces nothing that differs: no new snapshot.
  ASSERT_TRUE(core_.Call("app.restoreSnapshot", params).ok);
  EXPECT_EQ(List("form", "F").Get("/snapshots/3"), "<missing>");

  // Opens the same file read-only: the restore must be refused while listing still works.
  core_.Open(path_, true);
  EXPECT_EQ(core_.Call("app.restoreSnapshot", params).code, "READ_ONLY_DATABASE");
  EXPECT_EQ(List("form", "F").Get("/snapshots/0/tag"), "pre_restore");  // reading works read-only
}

TEST(SnapshotIds, DisplayTimeAndTagFollowTheStamp) {
  EXPECT_EQ(SnapshotDisplayTime(u"20250131_090507_123456"), u"2025-01-31 09:05:07");
  // An id that does not start with a stamp comes back whole.
  EXPECT_EQ(SnapshotDisplayTime(u"custom-id"), u"custom-id");
  // The tag is cut by position, after the 23 characters of stamp and underscore, so the underscore
  // inside pre_restore does not split it.
  EXPECT_EQ(SnapshotTagFromStamp(u"20250131_090507_123456_pre_restore"), u"pre_restore");
  EXPECT_EQ(SnapshotTagFromStamp(u"20250131_090507_123456"), u"");
}

}  // namespace
}  // namespace core
