// Two cores in one process, each with a state of its own: the database one
// opens is not the other's, and closing it leaves the other's open.
#include <gtest/gtest.h>

#include <string>

#include "app/core_state.h"
#include "app/dispatcher.h"
#include "app/pipe_test_support.h"
#include "automation/text.h"
#include "core/core_test_support.h"
#include "core/method_table.h"
#include "sys/destination.h"

namespace core {
namespace {

struct InProcessCore {
  app::CoreState state;
  sys::LocalConnection host;

  InProcessCore() {
    host = app::test::ConnectCoreToTestHost(state);
    state.Methods = BuildCoreMethods();
  }

  // The answer frame of one request.
  std::string Call(std::string_view method, const std::string& params = "{}") {
    app::HandleNormalFrame(state, rt::Utf8ToUtf16(test::RequestFrame("r", std::string(method), params)));
    return app::test::ReadCoreFrame(host, 5000).value_or("<no answer>");
  }
};

TEST(TwoCores, EachServesItsOwnOpenDatabase) {
  app::test::TempFolder folder;
  const std::string a = folder.path() + "/a.accdb", b = folder.path() + "/b.accdb";
  test::MakeDatabase(a, {u"CREATE TABLE Alpha (Id LONG)"});
  test::MakeDatabase(b, {u"CREATE TABLE Beta (Id LONG)"});
  InProcessCore first, second;
  ASSERT_NE(first.Call("db.open", R"({"filePath":)" + test::Quote(a) + "}").find(R"("ok":true)"), std::string::npos);
  ASSERT_NE(second.Call("db.open", R"({"filePath":)" + test::Quote(b) + "}").find(R"("ok":true)"), std::string::npos);
  // Each open file is guarded against the process's writers while its core holds it.
  EXPECT_TRUE(sys::IsGuardedPath(a));
  EXPECT_TRUE(sys::IsGuardedPath(b));

  const std::string firstTables = first.Call("schema.listTables");
  const std::string secondTables = second.Call("schema.listTables");
  EXPECT_NE(firstTables.find("Alpha"), std::string::npos) << firstTables;
  EXPECT_EQ(firstTables.find("Beta"), std::string::npos) << firstTables;
  EXPECT_NE(secondTables.find("Beta"), std::string::npos) << secondTables;
  EXPECT_EQ(secondTables.find("Alpha"), std::string::npos) << secondTables;

  EXPECT_NE(first.Call("db.close").find(R"("closed":true)"), std::string::npos);
  EXPECT_NE(app::test::ReadCoreFrame(first.host, 5000).value_or("").find("db.closed"), std::string::npos);
  EXPECT_NE(first.Call("schema.listTables").find("DB_NOT_OPEN"), std::string::npos);
  EXPECT_NE(second.Call("schema.listTables").find("Beta"), std::string::npos);
  EXPECT_FALSE(sys::IsGuardedPath(a));
  EXPECT_TRUE(sys::IsGuardedPath(b + ".journal"));
  EXPECT_NE(second.Call("db.close").find(R"("closed":true)"), std::string::npos);
  EXPECT_FALSE(sys::IsGuardedPath(b));
}

}  // namespace
}  // namespace core
