// Adapters between the platform file layer (sys/) and the storage layer:
// sys::SysError turned into the system's error type, and the change stamp
// by which a process notices that another one wrote a database file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/error.h"
#include "sys/error.h"

namespace storage {

// The runtime error for a failed file operation: 53 "File not found",
// 70 "Permission denied", 57 "Device I/O error", 61 "Disk full", ...
rt::Error FileError(const sys::SysError& e, std::u16string_view source);
[[noreturn]] void RaiseFileError(const sys::SysError& e, std::u16string_view source);

// Runs f; a SysError it throws becomes the runtime error of FileError.
template <class F>
auto WithFileErrors(std::u16string_view source, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const sys::SysError& e) {
    RaiseFileError(e, source);
  }
}

// UTF-16 path text to the UTF-8 form sys/ takes, and back.
std::string PathUtf8(std::u16string_view path);
std::u16string PathUtf16(std::string_view path);

// Closes a file number, ignoring errors (clean-up paths).
void CloseQuietly(int fileNo);
// Folder of a path, "." when it has none.
std::string FolderOfPath(std::u16string_view path);

// What a file looked like when this process last finished writing it. Two
// stamps compare equal only when nothing has written the file in between:
// after its own commit a process sets the file's modification time to a value
// with random nanoseconds, which no other write reproduces.
struct FileStamp {
  bool valid = false;
  bool exact = false;  // the nanoseconds were kept by the file system
  uint64_t dev = 0, ino = 0;
  int64_t size = 0;
  int64_t mtimeSec = 0, mtimeNsec = 0;
};

// Stamp of the file open under fileNo; invalid when it cannot be taken.
FileStamp StampOf(int fileNo);
// Gives the file open under fileNo a modification time of its own and
// returns the resulting stamp (not exact when the time could not be set).
FileStamp MarkWritten(int fileNo);
// The same file with the same size and modification time.
bool SameStamp(const FileStamp& a, const FileStamp& b);
// True when the file may have changed since `before` was taken.
bool StampChanged(const FileStamp& before, const FileStamp& now);

}  // namespace storage
