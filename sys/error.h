// The one error type of the platform layer. Every sys/ call that fails
// throws SysError carrying the errno value, the name of the operation and the
// path (or other subject) it acted on; upper layers translate it into their
// own errors.
#pragma once

#include <stdexcept>
#include <string>

namespace sys {

class SysError : public std::runtime_error {
 public:
  // errnoValue is the system error number (0 when none applies).
  SysError(std::string operation, std::string path, int errnoValue);

  int Errno() const noexcept { return errno_; }
  const std::string& Operation() const noexcept { return operation_; }
  const std::string& Path() const noexcept { return path_; }

 private:
  std::string operation_;  // "OpenFile", "WriteAt", "connect", ...
  std::string path_;       // file or socket path; may be empty
  int errno_;              // errno at the time of failure
};

// Throws SysError(operation, path, errno) with the current errno.
[[noreturn]] void ThrowErrno(const std::string& operation, const std::string& path);

}  // namespace sys
