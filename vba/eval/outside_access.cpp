/*
 * Keeps two independent limits on interpreted code: a per-session flag that scopes switch and
 * restore, and one mutex-guarded list of hidden variable names for the whole process.
 */
#include "vba/eval/outside_access.h"

#include <mutex>
#include <utility>

#include "automation/error.h"
#include "automation/text.h"
#include "vba/exec/interpreter_session.h"

namespace vba {

namespace {

struct HiddenNames {
  std::mutex mutex;
  std::vector<std::string> names;
};
HiddenNames& Hidden() {
  // Never deleted, so the list stays usable while other static objects are destroyed at exit.
  static auto* h = new HiddenNames();
  return *h;
}

}  // namespace

bool OutsideAccessAllowed(const InterpreterSession& session) { return session.outsideAccess; }

void CheckOutsideAccess(const InterpreterSession& session, std::u16string_view what) {
  if (OutsideAccessAllowed(session)) return;
  rt::Raise(70, u"VbaInterpreter", u"Permission denied: " + std::u16string(what) + u" is not available to this caller.");
}

// The exchange saves the old flag and sets the new one together; nested scopes of one session must
// end in reverse order to restore correctly.
OutsideAccessScope::OutsideAccessScope(InterpreterSession& session, bool allowed)
    : session_(session), previous_(std::exchange(session.outsideAccess, allowed)) {}
OutsideAccessScope::~OutsideAccessScope() { session_.outsideAccess = previous_; }

void HideEnvironmentVariables(std::vector<std::string> names) {
  HiddenNames& h = Hidden();
  std::lock_guard lock(h.mutex);
  // Replaces the whole list; names from an earlier call are gone.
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
