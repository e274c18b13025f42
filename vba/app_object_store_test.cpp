// The database's own application store, and the classic window's reading of
// it: the store first, the side file beside the database after.
#include "vba/app_object_store.h"

#include <gtest/gtest.h>

#include "engine/objects/database.h"
#include "engine/objects/recordset.h"
#include "sys/fs.h"
#include "vba/app_side_file.h"
#include "vba/project_test_util.h"
#include "vba/storage_sql.h"

namespace vba::app_store_tests {

using testing::ProjectDb;
using testing::Utf8;

// Turns the found flag into text, so an object that nobody holds reads "(none)" while a stored but
// empty payload reads "".
std::string Loaded(const objects::Database* db, std::u16string_view type, std::u16string_view name) {
  std::u16string payload;
  return LoadApplicationObject(db, type, name, payload) ? Utf8(payload) : "(none)";
}

TEST(AppObjectStore, RowsAreFoundByTrimmedTypeAndNameIgnoringCase) {
  ProjectDb p(false);
  objects::Database& db = *p.db;
  // Starts as true, so the check after the load proves that the load itself clears it.
  bool found = true;
  EXPECT_EQ(LoadStoredObject(db, u"Form", u"Orders", found), u"");  // no table yet
  EXPECT_FALSE(found);
  UpsertStoredObject(db, u"Form", u"Orders", u"{\"a\":1}");
  // Updates the row added just before, because type and name match when case is ignored. ObjType
  // and ObjName take the newer spelling and ObjKey keeps the one from the insert, which gives
  // "Form:Orders|form|ORDERS" below.
  UpsertStoredObject(db, u"form", u"ORDERS", u"{\"a\":2}");  // the same row
  UpsertStoredObject(db, u"Module", u"Orders", u"Sub A()");
  auto rs = OpenSqlRecordset(db, u"SELECT [ObjKey], [ObjType], [ObjName], [UpdatedUtc] FROM [QD_SysAppStore]");
  ASSERT_FALSE(rs->IsEOF());
  EXPECT_EQ(Utf8(rt::TextOrDefault(rs->GetFieldValue(0), u"") + u"|" + rt::TextOrDefault(rs->GetFieldValue(1), u"") +
                 u"|" + rt::TextOrDefault(rs->GetFieldValue(2), u"")),
            "Form:Orders|form|ORDERS");
  const std::u16string stamp = rt::TextOrDefault(rs->GetFieldValue(3), u"");
  // Ten characters of date, the "T" at index 10 and eight characters of time make 19.
  EXPECT_EQ(stamp.size(), 19u);
  EXPECT_EQ(stamp[10], u'T');
  rs->Close();
  EXPECT_EQ(LoadStoredObject(db, u"FORM", u"orders", found), u"{\"a\":2}");
  EXPECT_TRUE(found);
  // The form of the same name is not listed, since the type is part of the match.
  EXPECT_EQ(ListStoredObjectNames(db, u"Module"), std::vector<std::u16string>{u"Orders"});
  EXPECT_TRUE(DeleteStoredObject(db, u"Form", u"orders"));
  // A second deletion finds nothing, which also shows that the two form saves had left a single
  // row. The module named Orders does not count as a match.
  EXPECT_FALSE(DeleteStoredObject(db, u"Form", u"orders"));
  EXPECT_EQ(LoadStoredObject(db, u"Form", u"Orders", found), u"");
  EXPECT_FALSE(found);
}

// What the classic window saves, the store holds (and the file carries); an
// older side file is still read for what the store lacks, the store winning
// where both hold an object; the lists merge both without repeats.
TEST(AppObjectStore, WindowObjectsLiveInTheStoreAndTheSideFileIsStillRead) {
  ProjectDb p(false);
  const objects::Database* db = p.db.get();
  // Legacy and Tools exist only here, while Orders is also saved to the store below, so both the
  // fallback and the precedence of the store are exercised.
  AppObjectEntries side = {{u"Legacy", u"Form", 3, u"{\"formName\":\"Legacy\"}"},
                           {u"Orders", u"Form", 1, u"{\"old\":true}"},
                           {u"Tools", u"Module", 1, u"Sub Old()"}};
  std::u16string message;
  ASSERT_TRUE(WriteAppObjectsJson(db, side, 3, message)) << Utf8(message);
  const std::string before = sys::ReadFileBytes(p.path() + ".qd_app.json");

  // The blanks around the name are trimmed away: the load and the list below both find plain
  // "Orders".
  ASSERT_TRUE(SaveApplicationObject(db, u"Form", u" Orders ", u"{\"new\":true}", message)) << Utf8(message);
  ASSERT_TRUE(SaveApplicationObject(db, u"Form", u"Fresh", u"{}", message));
  EXPECT_EQ(Loaded(db, u"Form", u"Orders"), "{\"new\":true}");
  EXPECT_EQ(Loaded(db, u"form", u"LEGACY"), "{\"formName\":\"Legacy\"}");
  EXPECT_EQ(Loaded(db, u"Module", u"Tools"), "Sub Old()");
  // Both places hold a form named Orders but no module of that name, so neither may answer.
  EXPECT_EQ(Loaded(db, u"Module", u"Orders"), "(none)");
  EXPECT_EQ(sys::ReadFileBytes(p.path() + ".qd_app.json"), before);  // the side file is left as it was
  // Orders and Fresh come first in row order, then Legacy from the side file. The side file's own
  // Orders is dropped because the store has one.
  EXPECT_EQ(ListApplicationObjectNames(db, u"Form"), (std::vector<std::u16string>{u"Orders", u"Fresh", u"Legacy"}));

  // The database file alone carries what the store holds.
  p.Reopen();
  sys::DeleteFile(p.path() + ".qd_app.json");
  // The database pointer is fetched again because db was taken before the reopening.
  EXPECT_EQ(Loaded(p.db.get(), u"Form", u"Orders"), "{\"new\":true}");
  EXPECT_EQ(Loaded(p.db.get(), u"Form", u"Legacy"), "(none)");
}

TEST(AppObjectStore, RefusedSavesSayWhyAndWriteNothing) {
  ProjectDb p(false);
  std::u16string message;
  const struct {
    const objects::Database* db;
    std::u16string name;
    std::string message;
  } cases[] = {
      {nullptr, u"F", "Database is not open."},
      {p.db.get(), u"  ", "Object name cannot be empty."},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(SaveApplicationObject(c.db, u"Form", c.name, u"{}", message));
    EXPECT_EQ(Utf8(message), c.message);
  }
  p.db->ReadOnly = true;
  EXPECT_FALSE(SaveApplicationObject(p.db.get(), u"Form", u"F", u"{}", message));
  EXPECT_EQ(Utf8(message), "Cannot save Form [F]: the database is open read-only. Open it for editing and save again.");
  // Cleared again so that the next refusal comes from the store and not from the read-only check.
  p.db->ReadOnly = false;
  // A table with the right name but none of the expected columns: it counts as present, yet no row
  // can be written to it.
  ExecuteSqlText(*p.db, u"CREATE TABLE [QD_SysAppStore] ([Other] LONG)");
  EXPECT_FALSE(SaveApplicationObject(p.db.get(), u"Module", u"M", u"Sub A()", message));
  // Only the start is compared, since the reason that follows is the text of the underlying error.
  EXPECT_EQ(Utf8(message).rfind("Cannot save Module [M] into the database's application store: ", 0), 0u) << Utf8(message);
  EXPECT_EQ(Loaded(p.db.get(), u"Module", u"M"), "(none)");
}

}  // namespace vba::app_store_tests
