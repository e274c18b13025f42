/*
 * Builds the readable message of a system error and keeps its parts for callers that decide by
 * them.
 */
#include "sys/error.h"

#include <cerrno>
#include <cstring>

namespace sys {

namespace {

std::string Describe(const std::string& operation, const std::string& path, int err) {
  std::string m = operation + " failed";
  if (!path.empty()) m += " for '" + path + "'";
  if (err != 0) {
    m += ": ";
    m += std::strerror(err);
  }
  return m;
}

}  // namespace

// The base class is initialised first, so the message is built before the texts are moved away.
SysError::SysError(std::string operation, std::string path, int errnoValue)
    : std::runtime_error(Describe(operation, path, errnoValue)),
      operation_(std::move(operation)),
      path_(std::move(path)),
      errno_(errnoValue) {}

void ThrowErrno(const std::string& operation, const std::string& path) {
  // errno must still be that of the failed call.
  throw SysError(operation, path, errno);
}

}  // namespace sys
