// Where the program may write a file and what it may read as one.
//
// Every writer of a whole file (exports, backups, compaction, QR bitmaps,
// reports) resolves its destination once with ResolveWriteDestination and
// writes to the resolved path only. Refused are: paths that are no file
// name (empty, an embedded NUL, a trailing separator), an existing entry that is not a regular file (folders, devices, FIFOs,
// sockets), and the guarded files: the open database, every companion named
// after it ("<file>.journal", "<file>.qd_app", ...), and its lock file,
// compared both by resolved path and by file identity (links and other
// spellings count as the same file).
//
// Readers of a whole source file (imports, the source of a compaction, a
// database to open, verify or link) use CheckReadSource / ReadSourceFile:
// only a regular file within the size bound is read, and never a companion
// of a guarded file (the guarded file itself may be read); a FIFO or device
// is refused after an open that cannot block. Writers into a folder check it
// with CheckTargetFolder before they make it or anything in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

enum class PathRefusal {
  None,
  Invalid,    // no usable file name
  Guarded,    // the open database or one of its companion files
  NotAFile,   // a folder, device, FIFO or socket
  NotAFolder, // a file, device, FIFO or socket where a folder is asked
  Missing,    // a source that does not exist
  TooLarge,   // a source beyond the size bound
};

// The description of a refusal ("" for None).
std::u16string_view PathRefusalText(PathRefusal refusal);

// Guards the file and every path that extends its name with "." (its
// journal, side files and working copies), and with it the single files
// named otherwise (its lock file), for as long as the guard lives: the
// owner of an open database holds it and drops it at close. Every writer of
// the process checks every guard, so that no session's export overwrites a
// database another session has open; a guard ends only its own entries
// (two owners of one file keep it guarded until both let go).
class FileFamilyGuard {
 public:
  FileFamilyGuard() = default;  // guards nothing
  // A path that cannot be resolved guards nothing.
  explicit FileFamilyGuard(const std::string& path, const std::vector<std::string>& alsoFiles = {});
  ~FileFamilyGuard();
  FileFamilyGuard(FileFamilyGuard&& other) noexcept;
  FileFamilyGuard& operator=(FileFamilyGuard&& other) noexcept;
  FileFamilyGuard(const FileFamilyGuard&) = delete;
  FileFamilyGuard& operator=(const FileFamilyGuard&) = delete;

  // Ends the guard now.
  void Reset();
  bool Active() const { return id_ != 0; }

 private:
  uint64_t id_ = 0;  // its entries in the process's list; 0: none
};

// True when the path names a guarded file or a companion of one.
bool IsGuardedPath(std::string_view path);

struct ResolvedPath {
  std::string path;  // absolute, links and "." / ".." resolved; empty when refused
  PathRefusal refusal = PathRefusal::None;
};

// Resolves a destination once (see above).
ResolvedPath ResolveWriteDestination(std::string_view path);

// A source that exists and is a regular file of at most maxBytes bytes,
// not a companion of a guarded file.
ResolvedPath CheckReadSource(std::string_view path, uint64_t maxBytes);

// A folder to write into: an existing folder (links followed) or a path
// where none exists yet, neither a guarded file nor a companion of one.
ResolvedPath CheckTargetFolder(std::string_view path);

// The whole content of a source checked as above: opened without blocking,
// checked on the open descriptor and read up to the bound. Throws
// SysError: EINVAL (no file name), ENOENT, ENODEV (not a regular file),
// EFBIG (beyond the bound), or the reading's own error.
std::string ReadSourceFile(std::string_view path, uint64_t maxBytes);

}  // namespace sys
