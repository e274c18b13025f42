// The arguments of a built-in call and the table of built-ins. Built-ins
// read their arguments through CallArgs: each argument is a parsed
// expression, evaluated the first time it is read (never twice) in the
// scopes of the run that made the call, left out arguments read as Missing.
// A built-in that needs its run (the database CurrentDb stands for, the
// host's dialogs) takes it from the arguments too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"
#include "vba/eval/expression_tree.h"

namespace vba {

// Reading an argument beyond the last raises 9 "Subscript out of range" (a
// required argument the caller left out).
class CallArgs {
 public:
  // nodes[i] null: argument i was left out.
  CallArgs(std::vector<const ExprNode*> nodes, InterpreterScopes& run)
      : nodes_(std::move(nodes)), values_(nodes_.size()), run_(run) {}
  // Arguments that are values already.
  CallArgs(std::vector<rt::Variant> values, InterpreterScopes& run);

  // The run the call is made in, and its session (91 without one).
  InterpreterScopes& Run() const { return run_; }
  InterpreterSession& Session() const;

  int32_t Count() const { return static_cast<int32_t>(nodes_.size()); }
  // The argument's text as written (raises 9 beyond the last).
  std::u16string Source(int32_t i) const;
  // Present and not left out; nothing is evaluated.
  bool Present(int32_t i) const;

  // The argument's value, evaluated once.
  rt::Variant Value(int32_t i) const;
  // Value, Null and Empty replaced by fallback, as text.
  std::u16string Text(int32_t i, std::u16string_view fallback) const;
  // Val of Text(i, "0").
  double Number(int32_t i) const;
  // Value converted by the variant conversion (Null raises 94).
  int32_t Long(int32_t i) const;
  bool Bool(int32_t i) const;
  double Date(int32_t i) const;
  std::u16string String(int32_t i) const;

 private:
  std::vector<const ExprNode*> nodes_;
  mutable std::vector<std::optional<rt::Variant>> values_;
  InterpreterScopes& run_;
};

// One built-in function: its upper-case name (a trailing "$" only where the
// name exists with it), its body and the most arguments the dialect gives
// it (-1: any number).
struct Builtin {
  std::u16string_view name;
  rt::Variant (*call)(const CallArgs& args);
  int32_t maxArgs = -1;
};

// Calls the built-in; more arguments than it takes raise 450 naming it, so
// that an argument the dialect lacks is never silently ignored.
rt::Variant CallBuiltin(const Builtin& builtin, const CallArgs& args);

// The built-in of that upper-case name, or null.
const Builtin* FindBuiltin(std::u16string_view upperName);
// Every built-in name, for tests of the table.
std::vector<std::u16string_view> BuiltinNames();
// A text argument as the domain functions read it: a string literal's
// contents, else the value's text (Null and Empty "").
std::u16string StringArgument(const CallArgs& a, int32_t i);

}  // namespace vba
