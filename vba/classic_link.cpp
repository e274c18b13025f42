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

bool IsDesignLocked() {
  if (Link().designLocked) return Link().designLocked();
  const objects::DatabasePtr db = objects::GetCurrentDatabase();
  return db && db->IsCompiledLocked;
}

}  // namespace vba
