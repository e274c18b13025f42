/*
 * Builds packages from small scratch databases on disk and checks them in two ways: by the
 * MSysAppInfo rows, read through an engine of their own, and by whether the shared test session
 * reports the design lock after opening the file. The cases run from the default path and a plain
 * build through rebuilding over an earlier target and building from the open database to refusals
 * and failed stamps. Folder listings and byte comparisons show that the source stays as it was and
 * that no extra file remains. All cases share TestSession(), so what one leaves open there matters
 * to the next.
 */
#include "reports/compiled_package.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/objects/recordset.h"
#include "engine/sql/sql_layer.h"
#include "reports/report_source.h"
#include "reports/reports_test_util.h"
#include "sys/fs.h"

namespace reports {
namespace {

using namespace testing;

// "PropName=PropVal" of every MSysAppInfo row, read from the file afresh.
std::vector<std::string> AppInfoRows(const std::u16string& path) {
  // An engine of its own reads what is stored in the file, not state that the test session may
  // hold.
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(path);
  std::vector<std::string> out;
  // Sorting by PropName fixes the row order, so callers can compare with a literal list and would
  // also notice a duplicate row.
  auto rs = OpenReportRows(*db, u"SELECT PropName, PropVal FROM MSysAppInfo ORDER BY PropName");
  for (; !rs->IsEOF(); rs->MoveNext())
    out.push_back(Utf8(rt::ToText(rs->GetFieldValue(0))) + "=" + Utf8(rt::ToText(rs->GetFieldValue(1))));
  rs->Close();
  db->Close();
  return out;
}

// Opens the file in the shared session, notes the lock and closes it again, so the session has no
// database open on return. The open is checked with EXPECT because ASSERT cannot be used in a
// function that returns a value.
bool OpensLocked(const std::u16string& path) {
  std::u16string message;
  EXPECT_TRUE(OpenDatabaseFile(TestSession(), path, message)) << Utf8(message);
  const bool locked = IsDesignLocked(TestSession());
  CloseDatabase(TestSession());
  return locked;
}

// Only the last "." of the file name is cut: "a.b.accdb" keeps "a.b". In "/data.v2/sales" the only
// "." belongs to the folder, so nothing is cut and the ending is just added. Both "/" and "\" end
// a folder name.
TEST(CompiledPackageTest, DefaultPackagePath) {
  const struct {
    const char16_t* source;
    const char16_t* package;
  } cases[] = {
      {u"C:\\data\\Sales.accdb", u"C:\\data\\Sales_compiled.accde"},
      {u"/data/shop.mdb", u"/data/shop_compiled.accde"},
      {u"/data/a.b.accdb", u"/data/a.b_compiled.accde"},
      {u"/data/noending", u"/data/noending_compiled.accde"},
      {u"/data.v2/sales", u"/data.v2/sales_compiled.accde"},
      {u"C:\\my.folder\\sales", u"C:\\my.folder\\sales_compiled.accde"},
      {u"plain", u"plain_compiled.accde"},
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultCompiledPackagePath(c.source), c.package) << Utf8(c.source);
}

TEST(CompiledPackageTest, StampsACopyThatOpensLocked) {
  ReportDb db({u"CREATE TABLE Staff (Id LONG, Name TEXT(30))", u"INSERT INTO Staff (Id, Name) VALUES (1, 'Ann')"},
              "Sales.accdb");
  // Taken before the build so that the source can be compared byte for byte afterwards.
  const std::string sourceBytes = ReadFile(Utf8(db.path));
  // Text from an earlier call has to be gone after a success, hence the non-empty start value.
  std::u16string error = u"stale";
  ASSERT_TRUE(CompiledPackageBuilder(TestSession(), db.path, u"", error)) << Utf8(error);
  EXPECT_TRUE(error.empty());
  const std::u16string package = rt::U(db / "Sales_compiled.accde");
  EXPECT_EQ(ReadFile(Utf8(db.path)), sourceBytes);  // the source is never written
  // The source has no MSysAppInfo table here, so the build has to create it before it can add the
  // two rows.
  EXPECT_EQ(AppInfoRows(package), (std::vector<std::string>{"IsCompiledLocked=True", "MDE=B"}));
  EXPECT_TRUE(OpensLocked(package));
  EXPECT_FALSE(OpensLocked(db.path));

  // The data came along, and a copy under an ".accdb" name is still locked by its row.
  sys::CopyFile(Utf8(package), db / "renamed.accdb", false);
  EXPECT_TRUE(OpensLocked(rt::U(db / "renamed.accdb")));
  std::u16string message;
  ASSERT_TRUE(OpenDatabaseFile(TestSession(), rt::U(db / "renamed.accdb"), message));
  auto rs = OpenReportRows(*TestSession().Database(), u"SELECT Name FROM Staff");
  EXPECT_EQ(rt::ToText(rs->GetFieldValue(0)), u"Ann");
  rs->Close();
  CloseDatabase(TestSession());
  // The full listing also shows that the temporary copy beside the target is gone. Names are
  // expected in character code order, capitals before small letters.
  EXPECT_EQ(sys::ListFolder(db.dir.path()),
            (std::vector<std::string>{"Sales.accdb", "Sales_compiled.accde", "renamed.accdb"}));
}

TEST(CompiledPackageTest, RebuildingReplacesThePackageAndKeepsOtherRows) {
  ReportDb db({u"CREATE TABLE MSysAppInfo (PropName TEXT(50), PropVal TEXT(50))",
               u"INSERT INTO MSysAppInfo (PropName, PropVal) VALUES ('IsCompiledLocked', 'False')",
               u"INSERT INTO MSysAppInfo (PropName, PropVal) VALUES ('MDE', 'X')",
               u"INSERT INTO MSysAppInfo (PropName, PropVal) VALUES ('AppTitle', 'Shop')"});
  const std::u16string target = rt::U(db / "out.accde");
  WriteFile(Utf8(target), std::string(100000, 'q'));  // an earlier file at the target is replaced
  std::u16string error;
  // The second pass finds the first package at the target. Each pass starts from the source rows
  // 'False' and 'X', so the stamp has to replace those values; adding rows would show
  // IsCompiledLocked twice.
  for (int build = 0; build < 2; ++build) {
    // The blanks around both paths must be trimmed, or the names would not match the files.
    ASSERT_TRUE(CompiledPackageBuilder(TestSession(), u"  " + db.path + u" ", u" " + target, error)) << Utf8(error);
    EXPECT_EQ(AppInfoRows(target), (std::vector<std::string>{"AppTitle=Shop", "IsCompiledLocked=True", "MDE=B"}));
  }
  EXPECT_EQ(sys::ListFolder(db.dir.path()), (std::vector<std::string>{"out.accde", "reports.accdb"}));
}

TEST(CompiledPackageTest, TheOpenSourceIsOpenAgainAfterwards) {
  ReportDb db({u"CREATE TABLE T (A LONG)"});
  db.Open();
  std::u16string error;
  ASSERT_TRUE(CompiledPackageBuilder(TestSession(), u"", u"", error))
      << Utf8(error);  // the open database is the source
  // The build closed this database for the copy, so the same path here means it was opened again.
  EXPECT_EQ(TestSession().DatabasePath(), db.path);
  EXPECT_FALSE(IsDesignLocked(TestSession()));
  EXPECT_TRUE(sys::FileExists(db / "reports_compiled.accde"));

  // The folder "missing" does not exist, so the copy itself fails; the source must be reopened on
  // this way out too.
  EXPECT_FALSE(CompiledPackageBuilder(TestSession(), db.path, rt::U(db / "missing/p.accde"), error));
  EXPECT_TRUE(error.starts_with(u"Failed to create compiled package: File not found")) << Utf8(error);
  EXPECT_EQ(TestSession().DatabasePath(), db.path);
  // ASSERT stops the test here on a null database, which the next line would dereference.
  ASSERT_TRUE(TestSession().Database());
  EXPECT_TRUE(TestSession().Database()->IsOpen);
}

TEST(CompiledPackageTest, RefusalsAndFailuresLeaveNoPackage) {
  ReportDb db({u"CREATE TABLE T (A LONG)"});
  const std::string sourceBytes = ReadFile(Utf8(db.path));
  std::u16string error;
  // A blank source falls back to the open database, so this refusal needs a session with none
  // open.
  EXPECT_FALSE(CompiledPackageBuilder(TestSession(), u" ", u"", error));
  EXPECT_EQ(error, u"No source database specified or open.");

  // The same file under the same or another name is never the target.
  ASSERT_EQ(::symlink(Utf8(db.path).c_str(), (db / "link.accde").c_str()), 0);
  // A hard link has a path of its own that resolves to no other name, so only comparing file
  // identity finds it. The "/./" spelling below differs from the source path merely as text.
  ASSERT_EQ(::link(Utf8(db.path).c_str(), (db / "hard.accde").c_str()), 0);
  for (const std::u16string& target : {db.path, rt::U(db / "link.accde"), rt::U(db / "hard.accde"),
                                       rt::U(db.dir.path() + "/./reports.accdb")}) {
    EXPECT_FALSE(CompiledPackageBuilder(TestSession(), db.path, target, error)) << Utf8(target);
    EXPECT_EQ(error, u"Target compiled package path cannot be the same as the source database.");
  }
  EXPECT_EQ(ReadFile(Utf8(db.path)), sourceBytes);

  // A file that is no database: the copy is removed again.
  WriteFile(db / "notes.txt", "not a database");
  // Copying a text file succeeds, so the failure comes from the next stage, opening the copy, and
  // the package already at the target has to be deleted.
  EXPECT_FALSE(CompiledPackageBuilder(TestSession(), rt::U(db / "notes.txt"), u"", error));
  EXPECT_TRUE(error.starts_with(u"Failed to open package for compiled stamping: ")) << Utf8(error);
  EXPECT_FALSE(sys::FileExists(db / "notes_compiled.accde"));
}

TEST(CompiledPackageTest, AFailedStampDeletesThePackage) {
  // An MSysAppInfo table without PropVal: the stamping INSERT fails.
  ReportDb db({u"CREATE TABLE MSysAppInfo (PropName TEXT(50))"});
  std::u16string error;
  EXPECT_FALSE(CompiledPackageBuilder(TestSession(), db.path, u"", error));
  // The prefix shows which stage failed: the copy was made and opened, and only the stamping went
  // wrong.
  EXPECT_TRUE(error.starts_with(u"Failed to stamp compiled package: ")) << Utf8(error);
  EXPECT_FALSE(sys::FileExists(db / "reports_compiled.accde"));
  EXPECT_EQ(sys::ListFolder(db.dir.path()), std::vector<std::string>{"reports.accdb"});
}

}  // namespace
}  // namespace reports
