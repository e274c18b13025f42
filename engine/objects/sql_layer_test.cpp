#include "engine/objects/sql_layer.h"

#include <gtest/gtest.h>

#include "engine/objects/engine_manager.h"
#include "engine/objects/objects_test_util.h"
#include "engine/objects/sql_layer_test_util.h"

namespace objects::testing {
namespace {

// An engine hands the layer it was made with to every database it opens,
// the back-end files of linked tables included; a database without one
// refuses the members that need it.
TEST(SqlLayer, TheEngineHandsItsLayerToItsDatabases) {
  MemoryDir dir;
  ForwardingSqlLayer layer;
  auto engine = std::make_shared<DBEngine>(&layer);
  DatabasePtr db = engine->CreateDatabase(rt::U(dir / "a.accdb"));
  EXPECT_EQ(db->Sql, &layer);
  EXPECT_EQ(engine->OpenDatabase(db->Name)->Sql, &layer);
  EXPECT_EQ(db->GetOrOpenBackendDatabase(db->Name, true)->Sql, &layer);
  EXPECT_EQ(EngineManager::CreateDataEngine(u"NATIVE", &layer)->DBEngine()->Sql, &layer);

  DatabasePtr bare = std::make_shared<DBEngine>()->OpenDatabase(db->Name);
  EXPECT_EQ(bare->Sql, nullptr);
  ExpectError([&] { bare->DLookup(u"x", u"T", u""); }, rt::OnBase(3251), u"Database.RunDomainAggregate");
  ExpectError([&] { RequireSqlLayer(nullptr, 3251, u"Database.Execute"); }, 3251, u"Database.Execute");
  EXPECT_EQ(&RequireSqlLayer(&layer, 3251, u"Test"), &layer);
}

}  // namespace
}  // namespace objects::testing
