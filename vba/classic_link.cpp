#include "vba/classic_link.h"

#include "engine/objects/database.h"

namespace vba {

namespace {
ClassicWindowLink& Link() {
  static ClassicWindowLink link;
  return link;
}
}  // namespace

void InstallClassicWindowLink(const ClassicWindowLink& link) { Link() = link; }

const ClassicWindowLink& ClassicWindow() { return Link(); }

bool IsDesignLocked(const objects::Database* db) {
  if (Link().designLocked) return Link().designLocked();
  return db && db->IsCompiledLocked;
}

}  // namespace vba
