// The notification frames, written to a test host in process.
#include "core/notifications.h"

#include <gtest/gtest.h>

#include "app/core_state.h"
#include "app/pipe_test_support.h"

namespace core {
namespace {

// The host is connected before the first emit so that the frames have somewhere to go. The first
// table name holds a quote and a backslash, which must each arrive with a backslash in front; the
// second is empty and must still appear as an empty string.
TEST(Notifications, FramesCarryTheDatabaseIdAndEscapedTexts) {
  app::CoreState core;
  sys::LocalConnection host = app::test::ConnectCoreToTestHost(core);
  core.DbId = u"db_1";
  EmitSchemaChanged(core, u"Or\"d\\ers", u"table.created");
  EmitSchemaChanged(core, u"", u"links.attached");
  EmitAppChanged(core, u"Form", u"Main", u"saved");
  EmitDbClosed(core, u"db_1");
  const char* expected[] = {
      R"({"jsonrpc":"2.0","method":"schema.changed","params":{"dbId":"db_1","tableName":"Or\"d\\ers","kind":"table.created"}})",
      R"({"jsonrpc":"2.0","method":"schema.changed","params":{"dbId":"db_1","tableName":"","kind":"links.attached"}})",
      R"({"jsonrpc":"2.0","method":"app.changed","params":{"dbId":"db_1","objectType":"Form","name":"Main","kind":"saved"}})",
      R"({"jsonrpc":"2.0","method":"db.closed","params":{"dbId":"db_1","reason":"CLOSED"}})",
  };
  // Frames are read in the order they were sent; one that does not arrive turns into "" and fails
  // the comparison.
  for (const char* e : expected) EXPECT_EQ(app::test::ReadCoreFrame(host, 2000).value_or(""), e);
}

}  // namespace
}  // namespace core
