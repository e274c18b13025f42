/*
 * Decides whether designs are locked; a set callback wins outright, even when it answers false.
 */
#include "vba/classic_link.h"

#include "engine/objects/database.h"

namespace vba {

bool IsDesignLocked(const ClassicWindowLink& link, const objects::Database* db) {
  if (link.designLocked) return link.designLocked();
  return db && db->IsCompiledLocked;
}

}  // namespace vba
