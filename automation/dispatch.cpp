/*
 * Carries calls by member name from a Variant to the object inside it, and reduces objects to
 * default values, item lists and class names. CallMember checks the target, then hands name, kind
 * and arguments to Invoke; assignments take the same path with the new value last. A call by
 * interned name also publishes that name in a thread-local slot, where DispatchTable looks for it.
 * The name numbers are shared by all threads under a mutex; the singleton releases form a plain
 * list used as a stack.
 */
#include "automation/dispatch.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace rt {

Variant Object::Invoke(std::u16string_view, CallKind, Args) { RaiseNoMember(*this); }

bool Object::Enumerate(std::vector<Variant>&) const { return false; }

void RaiseNoMember(const Object& obj) { Raise(438, obj.TypeName()); }

void NeedArgs(Args args, size_t n, std::u16string_view source) {
  if (args.size() < n) Raise(450, source);
}

const Variant& RequiredArg(Args args, size_t i, std::u16string_view source) {
  if (i >= args.size()) Raise(450, source);
  const Variant& v = args[i].value();
  if (IsMissing(v)) Raise(449, source);
  return v;
}

const Variant& OptionalArg(Args args, size_t i) {
  static const Variant kMissing = Missing();
  return i < args.size() ? args[i].value() : kMissing;
}

std::u16string ArgText(Args args, size_t i) { return TextOrDefault(OptionalArg(args, i), u""); }

const ObjectPtr& RequireObject(const Variant& v, std::u16string_view source) {
  if (!v.isObject()) Raise(424, source);
  if (v.isNothing()) Raise(91, source);
  return v.object();
}

uint32_t InternMemberName(std::u16string_view name) {
  // Neither object is deleted, so names can still be interned while static destructors run.
  static auto* lock = new std::mutex();
  static auto* numbers = new std::unordered_map<std::u16string, uint32_t>();
  std::u16string upper = UpperCase(name);
  const std::lock_guard<std::mutex> held(*lock);
  // emplace keeps an existing entry, so a known name returns its old number. Counting starts at 1:
  // in an empty map "Value" gets 1, "vALUE" gets 1 again, and the next new name gets 2.
  return numbers->emplace(std::move(upper), static_cast<uint32_t>(numbers->size() + 1)).first->second;
}

namespace {

thread_local const InternedName* tCallingName = nullptr;

// Keeps the name of an interned call as this thread's calling name for the
// call's length, the outer one back after it.
class CallingNameScope {
 public:
  explicit CallingNameScope(const InternedName& name) : outer_(tCallingName) {
    // With id 0 the outer name stays in place; a lookup of another text does not match its address
    // and length, so it goes by text.
    if (name.id != 0) tCallingName = &name;
  }
  ~CallingNameScope() { tCallingName = outer_; }
  CallingNameScope(const CallingNameScope&) = delete;
  CallingNameScope& operator=(const CallingNameScope&) = delete;

 private:
  const InternedName* outer_;
};

// A call with arguments given by value, by either kind of name.
template <class Name>
Variant CallWithValues(const Variant& target, const Name& name, CallKind kind, std::initializer_list<Variant> args) {
  // The vector must outlive the call because Args only points into it; what the callee writes
  // through assign() ends in these copies.
  std::vector<Arg> a(args.begin(), args.end());
  return CallMember(target, name, kind, Args(a));
}

// An assignment (Set for an object, else Let), by either kind of name.
template <class Name>
void Assign(const Variant& target, const Name& name, std::vector<Variant>& indexes, Variant& value) {
  // Chosen before value is moved into the list below.
  const CallKind kind = value.isObject() ? CallKind::Set : CallKind::Let;
  std::vector<Arg> a;
  a.reserve(indexes.size() + 1);
  for (auto& i : indexes) a.emplace_back(std::move(i));
  a.emplace_back(std::move(value));
  CallMember(target, name, kind, Args(a));
}

}  // namespace

const InternedName* CallingName() { return tCallingName; }

Variant CallMember(const Variant& target, std::u16string_view name, CallKind kind, Args args) {
  return RequireObject(target, name)->Invoke(name, kind, args);
}

Variant CallMember(const Variant& target, std::u16string_view name, CallKind kind,
                   std::initializer_list<Variant> args) {
  return CallWithValues(target, name, kind, args);
}

Variant CallMember(const Variant& target, const InternedName& name, CallKind kind, Args args) {
  const ObjectPtr& object = RequireObject(target, name.text);
  const CallingNameScope calling(name);
  // Passes the same characters, not a copy: DispatchTable uses the number only if address and
  // length match the published name.
  return object->Invoke(name.text, kind, args);
}

Variant CallMember(const Variant& target, const InternedName& name, CallKind kind,
                   std::initializer_list<Variant> args) {
  return CallWithValues(target, name, kind, args);
}

void AssignMember(const Variant& target, std::u16string_view name, std::vector<Variant> indexes, Variant value) {
  Assign(target, name, indexes, value);
}

void AssignMember(const Variant& target, const InternedName& name, std::vector<Variant> indexes, Variant value) {
  Assign(target, name, indexes, value);
}

Variant DefaultValueOf(const ObjectPtr& obj) {
  if (!obj) Raise(91, u"");
  Variant v = obj->Invoke(u"", CallKind::Get, {});
  // The call above is level 1. With a limit of 8, the eighth result is still accepted if it is a
  // plain value or Nothing; if it is another object, 13 is raised.
  for (int depth = 1; v.isObject() && !v.isNothing(); ++depth) {
    if (depth >= kDefaultValueDepth) Raise(13, obj->TypeName());
    ObjectPtr next = v.object();
    v = next->Invoke(u"", CallKind::Get, {});
  }
  return v;
}

std::vector<Variant> ForEachItems(const Variant& v) {
  std::vector<Variant> out;
  if (v.isArray()) {
    if (v.isByteArray()) {
      for (uint8_t b : v.bytes().bytes) out.emplace_back(b);
    } else {
      out = v.array().items;
    }
    return out;
  }
  if (!v.isObject() || v.isNothing()) return out;
  const ObjectPtr& obj = v.object();
  if (obj->Enumerate(out)) return out;
  Variant keys;
  try {
    keys = obj->Invoke(u"Keys", CallKind::Get, {});
  } catch (const Error& e) {
    // 438 is taken to mean that no Keys can be read, so there is nothing to walk; other errors go
    // on to the caller.
    if (!IsError(e, 438)) throw;
    return out;
  }
  if (keys.isArray()) return ForEachItems(keys);
  return out;
}

std::u16string ClassNameOf(const Variant& v) {
  if (!v.isObject()) return TypeNameOf(v);
  if (v.isNothing()) return u"Nothing";
  std::u16string name = v.object()->TypeName();
  // Only one underscore goes: "_NoDefault" gives "NoDefault", and a lone "_" ends as "Object".
  if (!name.empty() && name[0] == u'_') name.erase(0, 1);
  return name.empty() ? std::u16string(u"Object") : name;
}

// ---- Process-wide objects -------------------------------------------------------

namespace {
std::vector<std::function<void()>>& Releases() {
  static std::vector<std::function<void()>> r;
  return r;
}
}  // namespace

void RegisterSingleton(std::function<void()> release) { Releases().push_back(std::move(release)); }

void ShutdownSingletons() {
  auto& r = Releases();
  // A release may create or register further objects: take them too.
  while (!r.empty()) {
    // Taken off the list before it runs, because f may register more and so reallocate the vector.
    std::function<void()> f = std::move(r.back());
    r.pop_back();
    try {
      f();
    } catch (const Error&) {
      // A failing release must not keep the others alive.
    }
  }
}

}  // namespace rt
