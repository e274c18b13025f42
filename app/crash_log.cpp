/*
 * Appends warnings and errors from two processes, core and host, to one crash log and reads its
 * end back. AppendLog and WriteHostLog filter by level, build a line with FormatLogLine and hand
 * its UTF-8 bytes to AppendBytes. The core resolves its path once into a static string that
 * AppendLog and ReadLogTail share until ResetCachedLogPath empties it; the host resolves its
 * folder again for each line. Errors while writing are swallowed, whereas ReadTextFileUtf8 raises
 * when an existing file cannot be read.
 */
#include "app/crash_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/errors.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "sys/clock.h"
#include "sys/env.h"
#include "sys/fs.h"

namespace app {

namespace {

constexpr std::u16string_view kLineLost = u"the crash log cannot report its own failure; the line is lost";

std::string Utf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

// A CR LF pair becomes a blank followed by " | ", so "a\r\nb" turns into "a  | b" with two blanks
// before the bar.
std::u16string ReplaceLineBreaks(std::u16string_view message) {
  std::u16string out;
  out.reserve(message.size());
  for (char16_t c : message) {
    if (c == u'\r') {
      out += u' ';
    } else if (c == u'\n') {
      out += u" | ";
    } else {
      out += c;
    }
  }
  return out;
}

// Appends bytes with one write on a descriptor opened for appending, so the
// lines of the two processes never interleave inside a line. The file is
// the user's alone (0600), also when an older one was readable by others.
bool AppendBytes(const std::string& path, const std::string& bytes) {
  // O_APPEND puts each write at the current end even when the other process has just written.
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // An interrupted write has written nothing, so the same range is tried again.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // A short write goes on from the first byte not yet written.
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

// Looks at the entry itself without following links, so a dangling symbolic link counts as
// existing. The error code overload keeps a failed lookup from throwing.
bool EntryExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The mapped local app data folder, trimmed; "" when it cannot be read.
std::u16string LocalAppData() {
  try {
    return rt::Trim(rt::Utf8ToUtf16(sys::LocalAppDataFolder()));
  } catch (...) {
    return {};
  }
}

// If the executable's folder cannot be found, the result is the relative "logs", which depends on
// the working directory.
std::u16string ExecutableLogsFolder() {
  try {
    return rt::Utf8ToUtf16(sys::JoinPath(sys::ExecutableFolder(), "logs"));
  } catch (...) {
    return u"logs";
  }
}

// A function-local static, built on first use. Callers get references to this one string, so a
// reset also empties what they hold.
std::u16string& CachedPath() {
  static std::u16string path;
  return path;
}

}  // namespace

// Trims and upper-cases a copy, so " warn " passes; the caller must still normalise the level it
// prints.
bool IsLoggedLevel(std::u16string_view level) {
  const std::u16string l = rt::UpperCase(rt::Trim(level));
  return l == u"WARN" || l == u"WARNING" || l == u"ERROR" || l == u"FATAL" || l == u"CRITICAL";
}

std::u16string LogTimeNow() {
  sys::LocalTime t = sys::LocalNow();
  // The text takes 19 characters and a terminating null for a four-digit year, well within the 32.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return rt::U(buf);
}

// Level, source and message pass through ReplaceLineBreaks, but time and processTag go in as
// given, so callers must pass those two without line breaks.
std::u16string FormatLogLine(std::u16string_view time, std::u16string_view level, std::u16string_view processTag,
                             std::u16string_view source, std::u16string_view message) {
  std::u16string line = u"[";
  line += time;
  line += u"] [";
  line += ReplaceLineBreaks(level);
  line += u"] [";
  line += processTag;
  line += u"] [";
  line += ReplaceLineBreaks(source);
  line += u"] ";
  line += ReplaceLineBreaks(message);
  line += u"\r\n";
  return line;
}

void EnsureLogFolder(std::u16string_view path) {
  std::string p = Utf8(path);
  if (p.empty() || EntryExists(p)) return;
  std::error_code ec;
  std::filesystem::create_directory(p, ec);  // one level only
}

void EnsureHostLogFolder(std::u16string_view path) {
  std::string p = Utf8(path);
  if (p.empty()) return;
  rt::IgnoreAnyError(u"a log folder that cannot be made leaves the log beside the executable",
                     [&p] { sys::CreateFolders(p); });
}

// The existence check after EnsureHostLogFolder decides the result, because that call hides its
// own failure.
std::u16string LogFilePath() {
  std::u16string local = LocalAppData();
  if (!local.empty()) {
    std::u16string folder = rt::Utf8ToUtf16(sys::JoinPath(Utf8(local), "QuorindaleStudio/logs"));
    // Every level: on a first run the host has not made the folder yet when
    // the core logs its start, and both must write the same file.
    EnsureHostLogFolder(folder);
    // Stays false if the check throws, which leads to the folder beside the executable.
    bool exists = false;
    rt::IgnoreAnyError(u"a folder that cannot be examined counts as missing",
                       [&] { exists = sys::FolderExists(Utf8(folder)); });
    if (exists) return folder + u"/crash.log";
  }
  std::u16string folder = ExecutableLogsFolder();
  EnsureLogFolder(folder);
  return folder + u"/crash.log";
}

const std::u16string& CachedLogPath() { return CachedPath(); }

const std::u16string& EnsureCachedLogPath() {
  // An empty string means "not resolved yet". Once set, the path is kept even if the folder later
  // disappears, until the next reset.
  if (CachedPath().empty()) CachedPath() = LogFilePath();
  return CachedPath();
}

void ResetCachedLogPath() { CachedPath().clear(); }

void AppendLog(std::u16string_view level, std::u16string_view source, std::u16string_view message) {
  if (!IsLoggedLevel(level)) return;
  // Covers path resolution, formatting and appending together, so a failure to log does not reach
  // the caller that is reporting an error.
  rt::IgnoreAnyError(kLineLost, [&] {
    const std::u16string& path16 = EnsureCachedLogPath();
    if (path16.empty()) return;
    std::string path = Utf8(path16);
    // Has its own guard, because an exception here would otherwise skip the append below and lose
    // the line.
    rt::IgnoreAnyError(u"a failed rotation still appends to the current file", [&path] {
      // A file of exactly kLogRotateBytes is not rotated; the size is taken before the new line is
      // added, so the file can exceed the limit by that line.
      if (sys::FileExists(path) && sys::FileSize(path) > kLogRotateBytes) {
        // Replaces the four characters of ".log", so "crash.log" gives "crash.prev.log". The
        // length check keeps the unsigned subtraction from wrapping.
        std::string prev = path.size() >= 4 ? path.substr(0, path.size() - 4) + ".prev.log" : path + ".prev.log";
        if (sys::FileExists(prev)) sys::DeleteFile(prev);
        // After the rename no file is left at path, and the O_CREAT in AppendBytes starts a new
        // one.
        sys::RenameFile(path, prev, true);
      }
    });
    std::u16string line = FormatLogLine(LogTimeNow(), rt::UpperCase(rt::Trim(level)), u"CORE", source, message);
    std::string bytes = Utf8(line);
    if (bytes.empty()) return;
    AppendBytes(path, bytes);
  });
}

void WriteHostLog(std::u16string_view level, std::u16string_view source, std::u16string_view message) {
  if (!IsLoggedLevel(level)) return;
  rt::IgnoreAnyError(kLineLost, [&] {
    std::u16string local = LocalAppData();
    std::u16string folder = local.empty() ? ExecutableLogsFolder()
                                          : rt::Utf8ToUtf16(sys::JoinPath(Utf8(local), "QuorindaleStudio/logs"));
    EnsureHostLogFolder(folder);
    std::u16string line = FormatLogLine(LogTimeNow(), rt::UpperCase(level), u"HOST", source, message);
    AppendBytes(Utf8(folder) + "/crash.log", Utf8(line));
  });
}

std::u16string ReadTextFileUtf8(std::u16string_view path) {
  std::string p = Utf8(path);
  if (!sys::FileExists(p)) return {};
  std::FILE* f = std::fopen(p.c_str(), "rbe");
  if (!f) RaiseFromErrno(errno, u"ReadTextFileUtf8", path);
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  int err = errno;
  std::fclose(f);
  if (failed) RaiseFromErrno(err, u"ReadTextFileUtf8", path);
  if (bytes.empty()) return {};
  return rt::Utf8ToUtf16(bytes);
}

std::u16string ReadLogTail(int32_t maxLines, size_t maxBytes) {
  std::u16string tail = ReadLogTail(maxLines);
  // Walk back from the end, counting the UTF-8 bytes each code unit takes.
  size_t bytes = 0, cut = tail.size();
  // Stops with cut at the first code unit that fits. With maxBytes 0 nothing fits and the result
  // is empty.
  while (cut > 0) {
    char16_t c = tail[cut - 1];
    size_t units = 1, width;
    // A surrogate pair is four bytes in UTF-8 and is stepped over as one, so the cut never splits
    // it. An unpaired surrogate counts as three.
    if (c >= 0xDC00 && c <= 0xDFFF && cut >= 2 && tail[cut - 2] >= 0xD800 && tail[cut - 2] <= 0xDBFF) {
      units = 2;
      width = 4;
    } else {
      width = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    if (bytes + width > maxBytes) break;
    bytes += width;
    cut -= units;
  }
  // Everything fits, or the tail is empty; this also protects the tail[cut - 1] below.
  if (cut == 0) return tail;
  // Start at the next whole line when one is left, else inside the line.
  if (tail[cut - 1] != u'\n') {
    size_t lineEnd = tail.find(u'\n', cut);
    // A line feed that ends the text has no line after it, so the cut then stays inside the last
    // line.
    if (lineEnd != std::u16string::npos && lineEnd + 1 < tail.size()) cut = lineEnd + 1;
  }
  return tail.substr(cut);
}

std::u16string ReadLogTail(int32_t maxLines) {
  const std::u16string& path = EnsureCachedLogPath();
  if (!sys::FileExists(Utf8(path))) return {};
  std::u16string text = ReadTextFileUtf8(path);
  if (text.empty()) return text;
  std::u16string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops only a carriage return directly before a line feed; a lone one stays.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    lf += text[i];
  }
  // Holds the start of each piece. Text ending in a line feed adds a final start equal to
  // lf.size(), the empty piece.
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < lf.size(); ++i)
    if (lf[i] == u'\n') starts.push_back(i + 1);
  int64_t pieces = static_cast<int64_t>(starts.size());
  // Returns the text as read, with its CR LF, while the shortened result below has bare line
  // feeds.
  if (pieces <= maxLines) return text;
  // At least one piece exists, so zero or negative counts arrive here; without this the index
  // below would run past the end of starts.
  if (maxLines <= 0) return {};
  // With five ended lines there are six pieces; maxLines 3 picks starts[3], the fourth line.
  return lf.substr(starts[static_cast<size_t>(pieces - maxLines)]);
}

}  // namespace app
