/*
 * Turns a possibly null layer pointer into a reference, raising the caller's number and source
 * otherwise.
 */
#include "engine/objects/sql_layer.h"

#include "automation/error.h"

namespace objects {

SqlLayer& RequireSqlLayer(SqlLayer* layer, int32_t number, std::u16string_view source) {
  if (!layer) rt::Raise(number, std::u16string(source), u"Operation is not supported for this type of object.");
  return *layer;
}

}  // namespace objects
