#include "vba/eval/function_calls.h"

#include <unordered_map>

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/eval/builtins.h"
#include "vba/eval/expression_evaluator.h"
#include "vba/eval/names.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/declare_bridge.h"
#include "vba/exec/procedure_runner.h"

namespace vba {

namespace {

const std::unordered_map<std::u16string_view, const Builtin*>& BuiltinTable() {
  static const auto* table = [] {
    auto* m = new std::unordered_map<std::u16string_view, const Builtin*>();
    for (std::span<const Builtin> group : {ValueBuiltins(), TextBuiltins(), EnvironmentBuiltins()})
      for (const Builtin& b : group) m->emplace(b.name, &b);
    return m;
  }();
  return *table;
}

// Every argument evaluated, left to right, into an array numbered from 0.
rt::Array EvaluateAll(const std::vector<std::u16string>& texts) {
  std::vector<rt::Variant> values;
  values.reserve(texts.size());
  for (const std::u16string& t : texts) values.push_back(EvalExpr(t));
  return rt::Array::FromList(std::move(values));
}

// An array index: Val of the argument's text ("0" for Null and Empty),
// rounded half to even.
int32_t IndexOf(const CallArgs& args, int32_t i) { return rt::RoundToLong(args.Number(i)); }

rt::Variant ArrayElement(const rt::Variant& array, const CallArgs& args) {
  if (array.isByteArray()) {
    if (args.Count() >= 2) rt::Raise(9, {});
    const rt::ByteArray& b = array.bytes();
    const int64_t at = int64_t{IndexOf(args, 0)} - b.lbound;
    if (at < 0 || at >= static_cast<int64_t>(b.bytes.size())) rt::Raise(9, {});
    return rt::Variant(b.bytes[static_cast<size_t>(at)]);
  }
  const rt::Array& a = array.array();
  if (args.Count() == 1) {
    const int32_t index[] = {IndexOf(args, 0)};
    return a.at(index);
  }
  const int32_t index[] = {IndexOf(args, 0), IndexOf(args, 1)};
  return a.at(index);
}

}  // namespace

const std::u16string& CallArgs::Source(int32_t i) const {
  if (i < 0 || i >= Count()) rt::Raise(9, {});
  return texts_[static_cast<size_t>(i)];
}

bool CallArgs::Present(int32_t i) const { return IsArgPresent(texts_, i); }

rt::Variant CallArgs::Value(int32_t i) const { return EvalExpr(Source(i)); }

std::u16string CallArgs::Text(int32_t i, std::u16string_view fallback) const {
  return rt::TextOrDefault(Value(i), fallback);
}

double CallArgs::Number(int32_t i) const { return rt::Val(Text(i, u"0")); }
int32_t CallArgs::Long(int32_t i) const { return rt::ToLong(Value(i)); }
bool CallArgs::Bool(int32_t i) const { return rt::ToBoolean(Value(i)); }
double CallArgs::Date(int32_t i) const { return rt::ToDate(Value(i)); }
std::u16string CallArgs::String(int32_t i) const { return rt::ToText(Value(i)); }

const Builtin* FindBuiltin(std::u16string_view upperName) {
  const auto& table = BuiltinTable();
  auto it = table.find(upperName);
  return it == table.end() ? nullptr : it->second;
}

std::vector<std::u16string_view> BuiltinNames() {
  std::vector<std::u16string_view> names;
  for (const auto& [name, builtin] : BuiltinTable()) names.push_back(name);
  return names;
}

rt::Variant EvalFunctionCall(std::u16string_view name, std::u16string_view argumentText) {
  const CallArgs args(SplitArgumentList(argumentText));

  if (IsDeclaredProcedure(name)) return InvokeDeclare(name, EvaluateAll(args.Texts()));

  const rt::Variant variable = LookupVariable(name);
  if (variable.isArray() && args.Count() >= 1) return ArrayElement(variable, args);
  if (variable.isObject() && !variable.isNothing() && args.Count() >= 1) {
    const rt::Variant key = args.Value(0);
    if (rt::ClassNameOf(variable) == u"Collection") return rt::CallMember(variable, u"Item", rt::CallKind::Get, {key});
    return rt::CallMember(variable, u"Item", rt::CallKind::Get, {rt::Variant(rt::ToText(key))});
  }

  if (const Builtin* builtin = FindBuiltin(name)) return builtin->call(args);

  const CallFrame* frame = CurrentFrame();
  if (frame && Scopes().CallDepth >= 0 && !frame->ModuleSource.empty() &&
      FindProcedureHeader(frame->ModuleSource, name)) {
    // The frame is copied before the call: the run pushes frames of its own.
    const std::u16string module = frame->ModuleSource;
    const rt::Variant arguments = args.Count() == 0 ? rt::Variant() : rt::Variant(EvaluateAll(args.Texts()));
    return RunProcedure(module, Scopes().CurrentFormObject, std::u16string(name), arguments);
  }
  return rt::Variant::Null();
}

}  // namespace vba
