// What interpreted code may reach beyond the database: files, folders, the
// process environment and other processes. The program that runs the code
// decides per run of a session (the core by the caller's role: code run for
// a Viewer reaches none of them); the built-ins that reach outside ask their
// session first.
//
// Environment variables that hold the program's secrets are never shown to
// interpreted code, whoever runs it: Environ answers "" for them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vba {

struct InterpreterSession;

// Whether the session's code may reach outside now (allowed until a scope
// refuses it).
bool OutsideAccessAllowed(const InterpreterSession& session);

// Raises 70 "Permission denied" (source "VbaInterpreter") naming what was
// asked for when the session's code may not reach outside.
void CheckOutsideAccess(const InterpreterSession& session, std::u16string_view what);

// Allows or refuses the session's outside access until destroyed, then puts
// back what was in force; other sessions keep theirs.
class OutsideAccessScope {
 public:
  OutsideAccessScope(InterpreterSession& session, bool allowed);
  ~OutsideAccessScope();
  OutsideAccessScope(const OutsideAccessScope&) = delete;
  OutsideAccessScope& operator=(const OutsideAccessScope&) = delete;

 private:
  InterpreterSession& session_;
  bool previous_;
};

// Names (compared without regard to case) of environment variables Environ
// never reveals; the program installs them once at start.
void HideEnvironmentVariables(std::vector<std::string> names);
bool IsHiddenEnvironmentVariable(std::string_view name);

}  // namespace vba
