// Refusals shared by the statements that add or remove indexes.
#pragma once

#include <string>

#include "automation/error.h"

namespace sql {

// The table already has an index of that name (base + 3375).
[[noreturn]] inline void RaiseIndexExists(const std::u16string& table, const std::u16string& index) {
  rt::Raise(rt::OnBase(3375), u"Database.Execute",
            u"Table '" + table + u"' already has an index named '" + index + u"'.");
}

// The table has no index of that name (base + 3265).
[[noreturn]] inline void RaiseIndexNotFound() {
  rt::Raise(rt::OnBase(3265), u"Database.Execute", u"Item not found in this collection.");
}

}  // namespace sql
