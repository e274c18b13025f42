/*
 * Holds the lookup table of built-ins and the lazy reading of their arguments. A caller finds a
 * built-in by upper-case name and passes it with a CallArgs to CallBuiltin, which checks the
 * argument count and runs the body; the body then pulls the arguments it wants, and each
 * expression is evaluated at its first successful read and cached.
 */
#include "vba/eval/function_calls.h"

#include <unordered_map>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/eval/builtins.h"
#include "vba/eval/value_operators.h"
#include "vba/exec/call_frames.h"

namespace vba {

namespace {

// Built on first use and never freed, so it stays usable while other statics are destroyed at
// exit. Keys and pointers refer into the groups' own entries, which must therefore outlive it. If
// two groups share a name, emplace keeps the first: value, then text, then environment.
const std::unordered_map<std::u16string_view, const Builtin*>& BuiltinTable() {
  static const auto* table = [] {
    auto* m = new std::unordered_map<std::u16string_view, const Builtin*>();
    for (std::span<const Builtin> group : {ValueBuiltins(), TextBuiltins(), EnvironmentBuiltins()})
      for (const Builtin& b : group) m->emplace(b.name, &b);
    return m;
  }();
  return *table;
}

}  // namespace

// The nodes are all null but as many as the values, because Count() goes by the nodes.
CallArgs::CallArgs(std::vector<rt::Variant> values, InterpreterScopes& run)
    : nodes_(values.size(), nullptr), values_(values.size()), run_(run) {
  for (size_t i = 0; i < values.size(); ++i) values_[i] = std::move(values[i]);
}

InterpreterSession& CallArgs::Session() const { return SessionOf(run_); }

// An argument that came as an expression gives its source without being evaluated; one that came
// as a value gives its text, and a left-out one "".
std::u16string CallArgs::Source(int32_t i) const {
  if (i < 0 || i >= Count()) rt::Raise(9, {});
  const ExprNode* n = nodes_[static_cast<size_t>(i)];
  if (n) return n->source;
  const std::optional<rt::Variant>& v = values_[static_cast<size_t>(i)];
  return v && !rt::IsMissing(*v) ? rt::TextOrDefault(*v, u"") : std::u16string();
}

bool CallArgs::Present(int32_t i) const {
  if (i < 0 || i >= Count()) return false;
  if (nodes_[static_cast<size_t>(i)]) return true;
  const std::optional<rt::Variant>& v = values_[static_cast<size_t>(i)];
  return v && !rt::IsMissing(*v);
}

// The cache is filled only after Evaluate returns, so an expression that raises leaves its place
// unset and runs again if it is read again.
rt::Variant CallArgs::Value(int32_t i) const {
  if (i < 0 || i >= Count()) rt::Raise(9, {});
  std::optional<rt::Variant>& v = values_[static_cast<size_t>(i)];
  if (!v) {
    const ExprNode* n = nodes_[static_cast<size_t>(i)];
    v = n ? Evaluate(*n, run_) : rt::Variant();  // a left-out argument reads as Empty
  }
  return *v;
}

std::u16string CallArgs::Text(int32_t i, std::u16string_view fallback) const {
  return rt::TextOrDefault(Value(i), fallback);
}

// Numbers, Booleans and dates convert directly, since Val would read the text "True" as 0. Other
// values go through Val, which takes the leading number: "12abc" gives 12, Null gives 0.
double CallArgs::Number(int32_t i) const {
  const rt::Variant v = Value(i);
  if (v.isNumberKind() || v.isBoolean() || v.isDate()) return rt::ToDouble(v);
  return rt::Val(rt::TextOrDefault(v, u"0"));
}
int32_t CallArgs::Long(int32_t i) const { return rt::ToLong(Value(i)); }
bool CallArgs::Bool(int32_t i) const { return rt::ToBoolean(Value(i)); }
// Text is tried as a date by ReadDateText first; only what it cannot read is left to the general
// conversion, which may raise.
double CallArgs::Date(int32_t i) const {
  const rt::Variant v = Value(i);
  if (v.isString()) {
    if (const std::optional<double> d = ReadDateText(v.str())) return *d;
  }
  return rt::ToDate(v);
}
std::u16string CallArgs::String(int32_t i) const { return rt::ToText(Value(i)); }

std::u16string StringArgument(const CallArgs& a, int32_t i) { return rt::TextOrDefault(a.Value(i), u""); }

const Builtin* FindBuiltin(std::u16string_view upperName) {
  const auto& table = BuiltinTable();
  auto it = table.find(upperName);
  return it == table.end() ? nullptr : it->second;
}

// The check comes before the body, so a refused call evaluates no argument. Left-out places count
// too: "f(a, , c)" has three. Too few arguments are not caught here but raise 9 when the body
// reads past the last.
rt::Variant CallBuiltin(const Builtin& builtin, const CallArgs& args) {
  if (builtin.maxArgs >= 0 && args.Count() > builtin.maxArgs) {
    std::u16string name(builtin.name);
    rt::Raise(450, {},
              u"Wrong number of arguments or invalid property assignment: " + name + u" takes at most " +
                  rt::IntToText(static_cast<int64_t>(builtin.maxArgs)) +
                  (builtin.maxArgs == 1 ? u" argument" : u" arguments"));
  }
  return builtin.call(args);
}

// The order is that of the hash table, so callers must not rely on it.
std::vector<std::u16string_view> BuiltinNames() {
  std::vector<std::u16string_view> names;
  for (const auto& [name, builtin] : BuiltinTable()) names.push_back(name);
  return names;
}

}  // namespace vba
