#include "engine/objects/sql_layer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/objects/objects_test_util.h"
#include "engine/objects/sql_layer_test_util.h"

namespace objects::testing {
namespace {

// The layer is installed once: the same layer again is harmless, another one
// is refused and leaves the first in place.
TEST(SqlLayerInstall, OnceAndNeverReplaced) {
  const ScopedSqlLayer none(nullptr);
  ForwardingSqlLayer first, second;
  EXPECT_EQ(InstalledSqlLayer(), nullptr);
  ExpectError([] { RequireSqlLayer(3251, u"Database.Execute"); }, 3251, u"Database.Execute");
  InstallSqlLayer(first);
  InstallSqlLayer(first);
  EXPECT_THROW(InstallSqlLayer(second), std::logic_error);
  EXPECT_EQ(InstalledSqlLayer(), &first);
  EXPECT_EQ(&RequireSqlLayer(3251, u"Test"), &first);
}

}  // namespace
}  // namespace objects::testing
