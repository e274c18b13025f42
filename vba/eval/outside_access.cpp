#include "vba/eval/outside_access.h"

#include <atomic>
#include <mutex>

#include "automation/error.h"
#include "automation/text.h"

namespace vba {

namespace {

std::atomic<bool>& Allowed() {
  static std::atomic<bool> allowed{true};
  return allowed;
}

struct HiddenNames {
  std::mutex mutex;
  std::vector<std::string> names;
};
HiddenNames& Hidden() {
  static auto* h = new HiddenNames();
  return *h;
}

}  // namespace

bool OutsideAccessAllowed() { return Allowed().load(); }

void CheckOutsideAccess(std::u16string_view what) {
  if (OutsideAccessAllowed()) return;
  rt::Raise(70, u"VbaInterpreter", u"Permission denied: " + std::u16string(what) + u" is not available to this caller.");
}

OutsideAccessScope::OutsideAccessScope(bool allowed) : previous_(Allowed().exchange(allowed)) {}
OutsideAccessScope::~OutsideAccessScope() { Allowed().store(previous_); }

void HideEnvironmentVariables(std::vector<std::string> names) {
  HiddenNames& h = Hidden();
  std::lock_guard lock(h.mutex);
  h.names = std::move(names);
}

bool IsHiddenEnvironmentVariable(std::string_view name) {
  HiddenNames& h = Hidden();
  std::lock_guard lock(h.mutex);
  for (const std::string& n : h.names)
    if (rt::TextEquals(rt::Utf8ToUtf16(n), rt::Utf8ToUtf16(name))) return true;
  return false;
}

}  // namespace vba
