// The crash log shared by the host and the core: crash.log in
// <local app data>/QuorindaleStudio/logs, else in "logs" beside the
// executable. One UTF-8 line per event:
//   [yyyy-mm-dd HH:nn:ss] [LEVEL] [CORE] [source] message CR LF
// with each carriage return written as a blank and each line feed as " | ",
// in the message and also in the level and source (which can come from the
// web page), so that no text can start a line of its own. The core sets a file larger than 2097152 bytes aside as
// crash.prev.log before its next line; the host only appends. Writing a line
// never fails visibly: a line that cannot be written is lost.
//
// It is a crash log, not an activity log: only warnings and errors are
// written (levels WARN, WARNING, ERROR, FATAL, CRITICAL, any case); a line
// of any other level is dropped. The file is created and kept with mode
// 0600, and no line holds the session token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

inline constexpr uint64_t kLogRotateBytes = 2097152;

// Full path of the core's crash.log: under the local app data folder when
// its "QuorindaleStudio/logs" exists after every missing level of it was
// made, else "logs" beside the executable.
std::u16string LogFilePath();

// Makes the folder path (one level: a missing parent is not made) when no
// file or folder of that name exists. Errors are ignored.
void EnsureLogFolder(std::u16string_view path);

// True for the levels that are written.
bool IsLoggedLevel(std::u16string_view level);

// Appends one core line (level trimmed and upper-cased), rotating first.
void AppendLog(std::u16string_view level, std::u16string_view source, std::u16string_view message);

// A flag as log lines write it: "True" or "False".
inline std::u16string TrueFalseText(bool flag) { return flag ? u"True" : u"False"; }

// Appends one host line (level upper-cased, not trimmed), resolving the
// folder and making every missing level of it for each line; never rotates.
void WriteHostLog(std::u16string_view level, std::u16string_view source, std::u16string_view message);
// Makes every missing level of path. Errors are ignored.
void EnsureHostLogFolder(std::u16string_view path);

// The whole file decoded from UTF-8 (a byte-order mark stays as U+FEFF);
// empty for a missing or empty file. A read failure raises rt::Error.
std::u16string ReadTextFileUtf8(std::u16string_view path);

// The end of the core's log: the text as read when it has at most maxLines
// pieces between line feeds (a final empty piece counts), else the last
// maxLines pieces joined with line feeds.
std::u16string ReadLogTail(int32_t maxLines);
// The same, cut to its last maxBytes bytes of UTF-8: it then starts at the
// first whole line within them, or inside the last line when that line
// alone is longer.
std::u16string ReadLogTail(int32_t maxLines, size_t maxBytes);

// The line as the core writes it, without opening anything ("CORE" or
// "HOST" as the process tag); time is "yyyy-mm-dd HH:nn:ss".
std::u16string FormatLogLine(std::u16string_view time, std::u16string_view level, std::u16string_view processTag,
                             std::u16string_view source, std::u16string_view message);

// The current local time as "yyyy-mm-dd HH:nn:ss".
std::u16string LogTimeNow();

// The core's cached log path ("" until first resolved).
const std::u16string& CachedLogPath();
// Resolves the cached path when it is still empty and returns it.
const std::u16string& EnsureCachedLogPath();
// Forgets the cached path (a new core start resolves it again).
void ResetCachedLogPath();

}  // namespace app
