/*
 * Checks that the object layer has a table definition writer after installation runs twice.
 */
#include "engine/sql/sql_layer.h"

#include <gtest/gtest.h>

#include "engine/objects/database.h"

namespace sql {
namespace {

TEST(SqlLayer, InstallsTheTableDefinitionWriter) {
  InstallSqlLayer();
  InstallSqlLayer();
  EXPECT_NE(objects::Database::TableDefinitionWriter(), nullptr);
}

}  // namespace
}  // namespace sql
