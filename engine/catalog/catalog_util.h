// Small helpers shared by the files of the catalog writers.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "automation/text.h"

namespace catalog {

// Splits a "page|slot" locator as std::stoi reads each part (the slot cut to
// 16 bits); false when it has no two parts.
inline bool SplitLocator(const std::u16string& locator, int32_t& page, int16_t& slot) {
  const size_t bar = locator.find(u'|');
  if (bar == std::u16string::npos) return false;
  try {
    page = std::stoi(rt::Utf16ToUtf8(locator.substr(0, bar)));
    slot = static_cast<int16_t>(std::stoi(rt::Utf16ToUtf8(locator.substr(bar + 1))));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace catalog
