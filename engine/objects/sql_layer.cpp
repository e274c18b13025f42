#include "engine/objects/sql_layer.h"

#include <atomic>
#include <stdexcept>

#include "automation/error.h"

namespace objects {

namespace {
std::atomic<SqlLayer*>& Installed() {
  static std::atomic<SqlLayer*> layer{nullptr};
  return layer;
}
}  // namespace

void InstallSqlLayer(SqlLayer& layer) {
  SqlLayer* expected = nullptr;
  if (Installed().compare_exchange_strong(expected, &layer) || expected == &layer) return;
  throw std::logic_error("another SQL layer is already installed");
}

SqlLayer* InstalledSqlLayer() { return Installed().load(); }

SqlLayer& RequireSqlLayer(int32_t number, std::u16string_view source) {
  SqlLayer* layer = Installed().load();
  if (!layer) rt::Raise(number, std::u16string(source), u"Operation is not supported for this type of object.");
  return *layer;
}

SqlLayer* ExchangeSqlLayer(SqlLayer* layer) { return Installed().exchange(layer); }

}  // namespace objects
