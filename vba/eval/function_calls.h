// Function calls of interpreted code: name(arguments) for procedures
// declared with Declare, array elements, items of objects held in
// variables, the built-in functions and the user Functions of the running
// module, tried in that order. So a declared procedure hides everything, an
// array or object variable called with arguments hides a built-in of the
// same name, and a built-in hides a user Function; a name none of them
// resolves gives Null without an error.
//
// Arguments are evaluated only when read, and again each time they are read
// (built-ins read them through CallArgs in the order their tables give);
// declared procedures and user Functions get every argument evaluated, left
// to right, before the call. Everything is passed by value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace vba {

// The value of the call. name arrives trimmed and upper-cased; argumentText
// is the text between the outer parentheses.
rt::Variant EvalFunctionCall(std::u16string_view name, std::u16string_view argumentText);

// The argument texts of one call and the forms in which built-ins read them.
// Reading an argument beyond the last raises 9 "Subscript out of range" (a
// required argument the caller left out).
class CallArgs {
 public:
  explicit CallArgs(std::vector<std::u16string> texts) : texts_(std::move(texts)) {}

  int32_t Count() const { return static_cast<int32_t>(texts_.size()); }
  const std::vector<std::u16string>& Texts() const { return texts_; }
  // The argument text as written (raises 9 beyond the last).
  const std::u16string& Source(int32_t i) const;
  // Present and not blank; nothing is evaluated.
  bool Present(int32_t i) const;

  // EvalExpr of argument i.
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
  std::vector<std::u16string> texts_;
};

// One built-in function: its upper-case name (a trailing "$" only where the
// name exists with it) and its body.
struct Builtin {
  std::u16string_view name;
  rt::Variant (*call)(const CallArgs& args);
};

// The built-in of that upper-case name, or null.
const Builtin* FindBuiltin(std::u16string_view upperName);
// Every built-in name, for tests of the table.
std::vector<std::u16string_view> BuiltinNames();

}  // namespace vba
