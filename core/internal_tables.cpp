#include "core/internal_tables.h"

#include <string>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/tabledefs.h"

namespace core {

bool IsInternalTableName(std::u16string_view name) {
  std::u16string n = rt::Trim(name);
  if (n.size() >= 2 && n.front() == u'[' && n.back() == u']') n = rt::Trim(n.substr(1, n.size() - 2));
  constexpr std::u16string_view kPrefix = u"QD_Sys";
  if (rt::TextEquals(rt::FoldText(n).substr(0, kPrefix.size()), kPrefix)) return true;
  return rt::TextEquals(n, u"~QDUsers") || rt::TextEquals(n, u"~QDApplicationStore");
}

void InternalTableWatch::Note(const objects::TableDef& table) {
  if (!IsInternalTableName(table.Name)) return;
  tripped_ = true;
  rt::Raise(3033, u"QuorindaleCore", kInternalTableMessage);
}

}  // namespace core
