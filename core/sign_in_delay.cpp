#include "core/sign_in_delay.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "automation/text.h"
#include "core/security_settings.h"
#include "sys/clock.h"

namespace core {

namespace {

// Attempts of one user name from one source.
struct Failures {
  int64_t count = 0;
  uint64_t notBeforeTick = 0;
  uint64_t lastTick = 0;
};

// The counts kept; beyond it the entry longest untouched is dropped, so
// guessed names cannot grow the table without bound.
constexpr size_t kMaxEntries = 4096;

struct SignInDelayModule {
  std::map<std::u16string, Failures> failures;
};
SignInDelayModule& Module() {
  static auto* m = new SignInDelayModule();
  return *m;
}

std::u16string Key(std::u16string_view username, std::u16string_view source) {
  return rt::FoldText(rt::Trim(username)) + u'\n' + std::u16string(source);
}

}  // namespace

uint64_t SignInWaitMs(std::u16string_view username, std::u16string_view source) {
  auto& failures = Module().failures;
  const auto it = failures.find(Key(username, source));
  const uint64_t now = sys::TickMs();
  return it == failures.end() || it->second.notBeforeTick <= now ? 0 : it->second.notBeforeTick - now;
}

uint64_t NoteSignInFailure(std::u16string_view username, std::u16string_view source) {
  const int64_t free = CoreSettingNumber("QUORINDALE_LOGIN_FREE_ATTEMPTS", u"loginFreeAttempts", 3, 0, INT32_MAX);
  const int64_t base = CoreSettingNumber("QUORINDALE_LOGIN_DELAY_MS", u"loginDelayMs", 1000, 0, 3600000);
  const int64_t longest = CoreSettingNumber("QUORINDALE_LOGIN_MAX_DELAY_MS", u"loginMaxDelayMs", 300000, 0, 86400000);
  auto& failures = Module().failures;
  const uint64_t now = sys::TickMs();
  if (failures.size() >= kMaxEntries) {
    auto oldest = std::min_element(failures.begin(), failures.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastTick < b.second.lastTick; });
    failures.erase(oldest);
  }
  Failures& f = failures[Key(username, source)];
  ++f.count;
  f.lastTick = now;
  if (f.count <= free) return 0;
  const int64_t doublings = std::min<int64_t>(f.count - free - 1, 40);
  const int64_t wait = std::min<int64_t>(longest, doublings >= 40 ? longest : base << doublings);
  f.notBeforeTick = now + static_cast<uint64_t>(std::max<int64_t>(wait, 0));
  return static_cast<uint64_t>(std::max<int64_t>(wait, 0));
}

void NoteSignInSuccess(std::u16string_view username, std::u16string_view source) {
  Module().failures.erase(Key(username, source));
}

}  // namespace core
