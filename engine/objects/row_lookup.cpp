#include "automation/error.h"
#include "engine/objects/tabledefs.h"

namespace objects {

bool TableDef::FindRowsByColumnValue(const std::u16string&, const rt::Variant&,
                                     std::vector<std::vector<rt::Variant>>& rows, std::vector<std::u16string>& locators,
                                     bool& usedIndex) {
  rows.clear();
  locators.clear();
  usedIndex = false;
  rt::Raise(3251, u"TableDef.FindRowsByColumnValue");
}

}  // namespace objects
