// What interpreted code may reach beyond the database: files, folders, the
// process environment and other processes. The program that runs the code
// decides per run (the core by the caller's role: code run for a Viewer
// reaches none of them); the built-ins that reach outside ask first.
//
// Environment variables that hold the program's secrets are never shown to
// interpreted code, whoever runs it: Environ answers "" for them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vba {

// Whether interpreted code may reach outside now (allowed until set).
bool OutsideAccessAllowed();

// Raises 70 "Permission denied" (source "VbaInterpreter") naming what was
// asked for when outside access is not allowed.
void CheckOutsideAccess(std::u16string_view what);

// Allows or refuses outside access until destroyed, then puts back what
// was in force.
class OutsideAccessScope {
 public:
  explicit OutsideAccessScope(bool allowed);
  ~OutsideAccessScope();
  OutsideAccessScope(const OutsideAccessScope&) = delete;
  OutsideAccessScope& operator=(const OutsideAccessScope&) = delete;

 private:
  bool previous_;
};

// Names (compared without regard to case) of environment variables Environ
// never reveals; the program installs them once at start.
void HideEnvironmentVariables(std::vector<std::string> names);
bool IsHiddenEnvironmentVariable(std::string_view name);

}  // namespace vba
