// A file written whole in place of another. The bytes go to a new temporary
// file in the target's folder; Commit makes them durable and renames the
// temporary over the target in one step. Until Commit the target keeps its
// old contents (or stays absent), so a failed write never leaves a torn or
// half-written file behind; a ReplacingFile destroyed without a successful
// Commit removes its temporary.
//
// Writes are gathered in a buffer of 64 KiB and written when it fills and at
// Commit. Every physical write passes the fault-injection counter as
// "WriteAt"; Commit passes it as "Flush", "RenameFile" and "FlushFolder".
// A replacement made AsOneOperation (CopyFile, WriteFileAtomic) passes none
// of these: its caller counted it once as a whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sys/error.h"

namespace sys {

class ReplacingFile {
 public:
  // Creates the temporary beside target. Throws SysError (the folder does not
  // exist, cannot be written, ...).
  explicit ReplacingFile(std::string target);

  // A replacement that its caller counts as one durable operation: no step
  // passes the fault counter, every error names `operation`, the temporary
  // is made with newFileMode (less the umask) and then given keepMode when
  // set, and with noReplace an existing target is kept (EEXIST at Commit).
  struct AsOneOperation {
    const char* operation;
    bool noReplace = false;
    unsigned newFileMode = 0666;
    std::optional<unsigned> keepMode;
  };
  ReplacingFile(std::string target, const AsOneOperation& how);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Appends bytes. Throws SysError; after a failure the file is unusable and
  // only its destruction (which removes the temporary) remains.
  void Write(std::string_view bytes);
  void Write(const void* data, size_t size) { Write(std::string_view(static_cast<const char*>(data), size)); }

  // Writes what is buffered, flushes and closes the temporary, renames it
  // over the target and flushes the folder. Throws SysError; the target is
  // then as it was before.
  void Commit();

  const std::string& Target() const { return target_; }
  const std::string& TempPath() const { return temp_; }

 private:
  void Open(unsigned mode, std::optional<unsigned> keepMode);
  void Drain();
  void WriteOut(std::string_view bytes);
  // The name errors carry: the caller's operation, else the step's own.
  const char* Step(const char* own) const { return operation_ ? operation_ : own; }

  std::string target_;               // the file to replace
  std::string temp_;                 // the temporary beside it; empty once renamed
  std::string buffer_;               // bytes not yet written
  int fd_ = -1;                      // the temporary, open for writing; -1 once closed
  bool failed_ = false;              // a write failed: the contents are incomplete
  const char* operation_ = nullptr;  // set: counted by the caller as this operation
  bool noReplace_ = false;           // keep an existing target
};

}  // namespace sys
