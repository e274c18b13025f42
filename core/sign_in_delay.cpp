/*
 * Keeps a small text file of failed sign-ins and derives from it how long the next attempt must
 * wait. Callers ask SignInWaitMs before checking a password and report the outcome through one of
 * the two Note functions. Both of those go through ChangeCounts, which loads, edits and saves the
 * whole list under a lock, while SignInWaitMs reads without it. Errors of the file system are
 * logged here and not passed on, so they cannot stop a sign-in.
 */
#include "core/sign_in_delay.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/crash_log.h"
#include "automation/conv.h"
#include "automation/text.h"
#include "core/password_hash.h"
#include "core/security_settings.h"
#include "sys/clock.h"
#include "sys/destination.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "sys/lock_file.h"

namespace core {

namespace {

// The failures of one user name from one source.
struct FailureCount {
  std::string key;  // SignInKey of the name and source
  int64_t count = 0;
  // Stays 0 until the count first passes the free attempts.
  uint64_t notBeforeMs = 0;  // wall clock
  uint64_t lastMs = 0;
};

// The counts kept; beyond it the entry longest untouched is dropped, so
// guessed names cannot grow the file without bound.
constexpr size_t kMaxEntries = 4096;
// Room for a full list: a line takes at most 118 bytes (64 for the key, 10 for the count, 20 for
// each time, 4 separators), so 4096 lines stay below 500,000 bytes.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 20;
// Equal to the highest longest delay that LongestDelayMs accepts (86400000), so an entry is not
// forgotten before its wait is over.
constexpr uint64_t kForgetAfterMs = uint64_t{24} * 3600 * 1000;
constexpr uint32_t kLockWaitMs = 2000;

std::string FailuresPath() { return SecurityFilePath(kSignInFailuresFile); }

// The name is trimmed and folded, but the source is hashed exactly as given, so callers must pass
// the same spelling each time. The line break keeps the two parts distinct: "ab" with "c" differs
// from "a" with "bc".
std::string SignInKey(std::u16string_view username, std::u16string_view source) {
  return rt::Utf16ToUtf8(Sha256Hex(rt::FoldText(rt::Trim(username)) + u'\n' + std::u16string(source)));
}

// "<key> <count> <notBeforeMs> <lastMs>"; nullopt for any other line.
std::optional<FailureCount> ParseLine(std::string_view line) {
  FailureCount f;
  size_t at = line.find(' ');
  if (at != 64) return std::nullopt;
  f.key = std::string(line.substr(0, at));
  uint64_t numbers[3] = {};
  for (uint64_t& n : numbers) {
    // Each round starts on the blank before a number. At most 19 digits are taken, which cannot
    // overflow uint64_t; a 20th digit fails the next check for a blank or the end of the line.
    if (at >= line.size() || line[at] != ' ') return std::nullopt;
    const size_t start = ++at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - start < 19) n = n * 10 + (line[at++] - '0');
    if (at == start) return std::nullopt;
  }
  if (at != line.size()) return std::nullopt;
  f.count = static_cast<int64_t>(std::min<uint64_t>(numbers[0], INT32_MAX));
  f.notBeforeMs = numbers[1];
  f.lastMs = numbers[2];
  return f;
}

// The counts in the file that are not forgotten; none when it is missing
// or unreadable (a line that is not a count is passed over).
std::vector<FailureCount> LoadCounts(uint64_t nowMs) {
  std::vector<FailureCount> out;
  const std::string path = FailuresPath();
  if (!sys::FileExists(path)) return out;
  std::string text;
  try {
    text = sys::ReadSourceFile(path, kMaxFileBytes);
  } catch (const sys::SysError& e) {
    app::AppendLog(u"WARN", u"SignInDelay",
                   u"The sign-in failure counts could not be read (errno " + rt::IntToText(e.Errno()) + u").");
    return out;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // A last failure that lies ahead of nowMs, as after the clock was set back, keeps its entry
    // too.
    if (std::optional<FailureCount> f = ParseLine(std::string_view(text).substr(start, end - start)))
      if (f->lastMs + kForgetAfterMs > nowMs || f->lastMs > nowMs) out.push_back(std::move(*f));
    start = end + 1;
  }
  return out;
}

void SaveCounts(const std::vector<FailureCount>& counts) {
  std::string text;
  for (const FailureCount& f : counts)
    text += f.key + ' ' + std::to_string(f.count) + ' ' + std::to_string(f.notBeforeMs) + ' ' +
            std::to_string(f.lastMs) + '\n';
  sys::WriteFileAtomic(FailuresPath(), text, 0600);
}

// Reads the counts, lets change edit them (false: nothing to write) and
// writes them back, all under the file's lock.
template <class Change>
void ChangeCounts(Change&& change) {
  // The folder must exist before the lock file can be created in it, and the counts are loaded
  // only once the lock is held, or another core's change could be overwritten. Expired entries are
  // dropped by the load and so leave the file at the next save.
  try {
    const std::string path = FailuresPath();
    sys::CreateFolders(sys::FolderOf(path));
    sys::LockFileGuard lock(path + ".lock", kLockWaitMs, "NoteSignIn");
    std::vector<FailureCount> counts = LoadCounts(sys::UnixTimeMs());
    if (change(counts)) SaveCounts(counts);
  } catch (const sys::SysError& e) {
    app::AppendLog(u"WARN", u"SignInDelay",
                   u"The sign-in failure counts could not be written (errno " + rt::IntToText(e.Errno()) + u").");
  }
}

int64_t LongestDelayMs() {
  return CoreSettingNumber("QUORINDALE_LOGIN_MAX_DELAY_MS", u"loginMaxDelayMs", 300000, 0, 86400000);
}

}  // namespace

uint64_t SignInWaitMs(std::u16string_view username, std::u16string_view source) {
  const uint64_t now = sys::UnixTimeMs();
  const std::string key = SignInKey(username, source);
  // The cap matters when the clock was set back: with a longest delay of 300000, an entry that now
  // lies an hour ahead still gives 300000.
  for (const FailureCount& f : LoadCounts(now))
    if (f.key == key && f.notBeforeMs > now)
      return std::min<uint64_t>(f.notBeforeMs - now, static_cast<uint64_t>(LongestDelayMs()));
  return 0;
}

uint64_t NoteSignInFailure(std::u16string_view username, std::u16string_view source) {
  const int64_t free = CoreSettingNumber("QUORINDALE_LOGIN_FREE_ATTEMPTS", u"loginFreeAttempts", 3, 0, INT32_MAX);
  const int64_t base = CoreSettingNumber("QUORINDALE_LOGIN_DELAY_MS", u"loginDelayMs", 1000, 0, 3600000);
  const int64_t longest = LongestDelayMs();
  const std::string key = SignInKey(username, source);
  uint64_t wait = 0;
  ChangeCounts([&](std::vector<FailureCount>& counts) {
    const uint64_t now = sys::UnixTimeMs();
    auto it = std::find_if(counts.begin(), counts.end(), [&](const FailureCount& f) { return f.key == key; });
    if (it == counts.end()) {
      if (counts.size() >= kMaxEntries)
        counts.erase(std::min_element(counts.begin(), counts.end(), [](const FailureCount& a, const FailureCount& b) {
          return a.lastMs < b.lastMs;
        }));
      // The erase and push_back invalidate the iterator, so it is set again to the new last entry.
      counts.push_back(FailureCount{key});
      it = counts.end() - 1;
    }
    FailureCount& f = *it;
    f.count = std::min<int64_t>(f.count + 1, INT32_MAX);
    f.lastMs = now;
    // With the defaults (3 free, base 1000, longest 300000) the fourth failure waits 1000 ms, the
    // fifth 2000 and the twelfth 256000; the thirteenth would give 512000 and is cut to 300000.
    // Limiting the doublings to 40 keeps the shift within int64_t, as the base is at most 3600000,
    // less than 2 to the 22nd.
    if (f.count > free) {
      const int64_t doublings = std::min<int64_t>(f.count - free - 1, 40);
      wait = static_cast<uint64_t>(std::max<int64_t>(std::min<int64_t>(longest, base << doublings), 0));
      f.notBeforeMs = now + wait;
    }
    return true;
  });
  return wait;
}

void NoteSignInSuccess(std::u16string_view username, std::u16string_view source) {
  const std::string key = SignInKey(username, source);
  ChangeCounts([&](std::vector<FailureCount>& counts) {
    const size_t before = counts.size();
    std::erase_if(counts, [&](const FailureCount& f) { return f.key == key; });
    // A sign-in with no failures on record leaves the file unwritten.
    return counts.size() != before;
  });
}

}  // namespace core
