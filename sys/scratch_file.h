// Scratch files: working storage of this process for what is too large to
// hold in memory (a transaction's pending pages, a sort's runs, the rows of a
// result). Each file is made in the process's private folder (mode 0700,
// made on first use under TempFolder() and removed at exit) and unlinked as
// soon as it is open, so it has no name anyone can open and its space goes
// with its descriptor, also when the process dies. A scratch file is never
// flushed and passes no fault counter: nothing in it outlives the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sys/error.h"

namespace sys {

class ScratchFile {
 public:
  // Makes an empty scratch file. Throws SysError.
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Writes all len bytes at offset; the file grows as needed. Throws SysError.
  void WriteAt(uint64_t offset, const void* buf, size_t len);
  // Reads exactly len bytes at offset. Throws SysError (EIO when the file
  // holds fewer).
  void ReadAt(uint64_t offset, void* buf, size_t len) const;
  // One past the last byte written.
  uint64_t Size() const { return size_; }

 private:
  int fd_ = -1;        // the open, unlinked file
  uint64_t size_ = 0;  // bytes up to the end of the furthest write
};

// The process's private folder of scratch files, made on first use.
// Throws SysError.
const std::string& ScratchFolder();

}  // namespace sys
