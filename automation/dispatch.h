// Objects with calls by member name (late binding).
//
// Every class whose member names are a contract derives from rt::Object and
// answers Invoke(name, kind, args): names compare without regard to case, an
// empty name means the default member, an unknown name raises 438 with the
// class name as source. C++ callers inside the program call the members
// directly; the interpreter, the core handlers that call "by member name" and
// the classic window go through Invoke.
//
// A class declares its members once in a static DispatchTable:
//
//   class Counter : public rt::Object {
//    public:
//     int n = 0;
//     std::u16string TypeName() const override { return u"Counter"; }
//     rt::Variant Invoke(std::u16string_view name, rt::CallKind k, rt::Args a) override {
//       using M = rt::DispatchTable<Counter>;
//       static const M table(u"Value", {
//           M::Prop(u"Value", [](Counter& c, rt::Args) -> rt::Variant { return c.n; },
//                             [](Counter& c, rt::Args a) { c.n = rt::ToLong(a.back().value()); }),
//           M::Sub(u"Reset", [](Counter& c, rt::Args) { c.n = 0; }),
//       });
//       return table.Invoke(*this, name, k, a);
//     }
//   };
//
// Ownership: objects live in std::shared_ptr (ObjectPtr); the last reference
// runs the destructor, which does the clean-up a class promises (closing a
// file, rolling back). Links from a child to its parent are weak (ParentLink)
// so that parent and child never keep each other alive. Process-wide objects
// are released by ShutdownSingletons, in reverse order of creation, not by
// static destructors.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "automation/variant.h"

namespace rt {

enum class CallKind { Get, Let, Set, Method };

// One argument of a late-bound call. By value it holds its own copy; ByRef it
// points at the caller's variable, which the callee may overwrite (report
// texts and counts handed back through arguments).
class Arg {
 public:
  Arg() : val_(Missing()) {}  // an omitted optional argument
  Arg(Variant v) : val_(std::move(v)) {}  // NOLINT: by value on purpose
  static Arg ByRef(Variant& target) {
    Arg a;
    a.ref_ = &target;
    return a;
  }

  const Variant& value() const { return ref_ ? *ref_ : val_; }
  bool byRef() const { return ref_ != nullptr; }
  bool missing() const { return IsMissing(value()); }
  // Writes through to the caller's variable when ByRef; a by-value argument
  // only changes its own copy.
  void assign(Variant v) {
    if (ref_) *ref_ = std::move(v);
    else val_ = std::move(v);
  }

 private:
  Variant val_;
  Variant* ref_ = nullptr;
};

using Args = std::span<Arg>;

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // The class name: "Collection", "Dictionary", "Database", "Recordset" ...
  virtual std::u16string TypeName() const = 0;
  // The call by member name. The default raises 438 for every name.
  virtual Variant Invoke(std::u16string_view name, CallKind kind, Args args);
  // The items For Each walks, copied once: false when the class offers none.
  // Objects are handed out by reference.
  virtual bool Enumerate(std::vector<Variant>& out) const;
};

// Raises 438 "Object doesn't support this property or method", source = the
// class name.
[[noreturn]] void RaiseNoMember(const Object& obj);

// Argument checks for handlers: fewer than n arguments raise 450; a required
// argument that is missing raises 449.
void NeedArgs(Args args, size_t n, std::u16string_view source);
const Variant& RequiredArg(Args args, size_t i, std::u16string_view source);
// The argument at i, or Missing when there are fewer arguments.
const Variant& OptionalArg(Args args, size_t i);
// That argument's text as TextOrDefault gives it, "" for Null and Empty.
std::u16string ArgText(Args args, size_t i);

// A member name usable as a template argument (see DispatchTable::SubText).
template <size_t N>
struct MemberName {
  char16_t text[N] = {};
  constexpr MemberName(const char16_t (&s)[N]) {  // NOLINT: made from a literal on purpose
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::u16string_view view() const { return {text, N - 1}; }
};

// ---- Member names interned ---------------------------------------------------------

// The number of a member name for the life of the process, the same for
// every spelling of the name (case ignored as member calls ignore it); never
// 0. It takes a lock: callers intern a name once, when they read the code
// that names it or make the table that holds it, not on every call.
uint32_t InternMemberName(std::u16string_view name);

// A member name with its interned number, for CallMember: the text must stay
// where it is, unchanged, for the whole call.
struct InternedName {
  std::u16string_view text;
  uint32_t id = 0;  // InternMemberName(text); 0: not interned
};

// The name of the interned call under way on this thread (CallMember with an
// InternedName), or null. A DispatchTable asked for that very text (the same
// characters at the same place) finds the member by its number.
const InternedName* CallingName();

// The static member table of one class. Handlers are plain functions (lambdas
// without captures). For Let and Set the assigned value is the last argument,
// after any index arguments.
template <class T>
class DispatchTable {
 public:
  using GetFn = Variant (*)(T&, Args);
  using PutFn = void (*)(T&, Args);

  struct Member {
    std::u16string_view name;
    GetFn get = nullptr;     // property read
    PutFn let = nullptr;     // property write of a value
    PutFn set = nullptr;     // property write of an object reference
    GetFn method = nullptr;  // method with a result
    PutFn sub = nullptr;     // method without a result
  };

  static Member Get(std::u16string_view n, GetFn g) { return {n, g}; }
  static Member Prop(std::u16string_view n, GetFn g, PutFn l) { return {n, g, l}; }
  static Member PropRef(std::u16string_view n, GetFn g, PutFn l, PutFn s) { return {n, g, l, s}; }
  static Member Method(std::u16string_view n, GetFn m) { return {n, nullptr, nullptr, nullptr, m}; }
  static Member Sub(std::u16string_view n, PutFn s) { return {n, nullptr, nullptr, nullptr, nullptr, s}; }

  // Members whose arguments are all required texts, forwarded to a member
  // function taking that many `const std::u16string&`:
  //   M::SubText<u"DeleteLinkedTableRow", &Database::DeleteLinkedTableRow>()
  // Each argument is converted with ToText, in order; a missing one raises 449
  // and too few raise 450, with the source TypeName() + "." + the name.
  // MethodText returns the member's result as a Variant.
  template <MemberName Name, auto Fn>
  static Member SubText() {
    return Sub(Name.view(), [](T& self, Args a) { CallWithTexts<Name>(self, a, Fn); });
  }
  template <MemberName Name, auto Fn>
  static Member MethodText() {
    return Method(Name.view(), [](T& self, Args a) -> Variant { return Variant(CallWithTexts<Name>(self, a, Fn)); });
  }

  // defaultMember names one of the members (empty: the class has none).
  DispatchTable(std::u16string_view defaultMember, std::initializer_list<Member> members) : members_(members) {
    for (size_t i = 0; i < members_.size(); ++i) {
      index_.emplace(UpperCase(members_[i].name), i);
      byId_.emplace_back(InternMemberName(members_[i].name), i);
    }
    // Sorted by number, the first member of a name before any other of it
    // (as the index keeps the first).
    std::sort(byId_.begin(), byId_.end());
    if (!defaultMember.empty()) default_ = find(defaultMember);
  }

  bool Has(std::u16string_view name) const { return find(name) != nullptr; }
  bool HasDefault() const { return default_ != nullptr; }

  // Get falls back to a method with a result and Method to a property read,
  // as callers write both forms (rs.Fields("x"), obj.Count). Let and Set need
  // their own handlers.
  Variant Invoke(T& self, std::u16string_view name, CallKind kind, Args args) const {
    const Member* m = name.empty() ? default_ : find(name);
    if (!m) RaiseNoMember(self);
    switch (kind) {
      case CallKind::Get:
        if (m->get) return m->get(self, args);
        if (m->method) return m->method(self, args);
        break;
      case CallKind::Method:
        if (m->method) return m->method(self, args);
        if (m->sub) {
          m->sub(self, args);
          return Variant();
        }
        if (m->get) return m->get(self, args);
        break;
      case CallKind::Let:
        if (m->let) {
          m->let(self, args);
          return Variant();
        }
        break;
      case CallKind::Set:
        if (m->set) {
          m->set(self, args);
          return Variant();
        }
        break;
    }
    RaiseNoMember(self);
  }

 private:
  template <MemberName Name>
  static std::u16string TextArg(T& self, Args a, size_t i) {
    if (i < a.size() && !a[i].missing()) return ToText(a[i].value());
    RequiredArg(a, i, self.TypeName() + u"." + std::u16string(Name.view()));  // raises 449 or 450
    return {};
  }
  template <MemberName Name, class R, class... P>
  static R CallWithTexts(T& self, Args a, R (T::*fn)(P...)) {
    return CallIndexed<Name, R>(self, a, fn, std::index_sequence_for<P...>{});
  }
  template <MemberName Name, class R, class... P>
  static R CallWithTexts(T& self, Args a, R (T::*fn)(P...) const) {
    return CallIndexed<Name, R>(self, a, fn, std::index_sequence_for<P...>{});
  }
  template <MemberName Name, class R, class F, size_t... I>
  static R CallIndexed(T& self, Args a, F fn, std::index_sequence<I...>) {
    // Braced initialisation converts the arguments left to right.
    std::u16string texts[sizeof...(I) + 1] = {TextArg<Name>(self, a, I)...};
    return (self.*fn)(texts[I]...);
  }

  const Member* find(std::u16string_view name) const {
    if (const InternedName* calling = CallingName();
        calling && calling->text.data() == name.data() && calling->text.size() == name.size()) {
      auto it = std::lower_bound(byId_.begin(), byId_.end(), calling->id,
                                 [](const std::pair<uint32_t, size_t>& e, uint32_t id) { return e.first < id; });
      return it != byId_.end() && it->first == calling->id ? &members_[it->second] : nullptr;
    }
    auto it = index_.find(UpperCase(name));
    return it == index_.end() ? nullptr : &members_[it->second];
  }

  std::vector<Member> members_;
  std::unordered_map<std::u16string, size_t> index_;
  std::vector<std::pair<uint32_t, size_t>> byId_;  // interned number, member
  const Member* default_ = nullptr;
};

// ---- Calls the interpreter and other late-bound callers make ------------------

// The object of a value that must hold one: Nothing raises 91, a value that is
// no object raises 424 "Object required".
const ObjectPtr& RequireObject(const Variant& v, std::u16string_view source);

// A call by member name on a value (through RequireObject).
Variant CallMember(const Variant& target, std::u16string_view name, CallKind kind, Args args);
// The same with arguments given by value.
Variant CallMember(const Variant& target, std::u16string_view name, CallKind kind,
                   std::initializer_list<Variant> args = {});
// An assignment to a member: by Set when the value is an object (Nothing
// included), else by Let. The index arguments come first, the value last.
void AssignMember(const Variant& target, std::u16string_view name, std::vector<Variant> indexes, Variant value);
// The same by a name interned once (an interpreter's member names): a class
// whose members sit in a DispatchTable finds the member by its number,
// without folding or hashing the text; any other class gets the text.
Variant CallMember(const Variant& target, const InternedName& name, CallKind kind, Args args);
Variant CallMember(const Variant& target, const InternedName& name, CallKind kind,
                   std::initializer_list<Variant> args = {});
void AssignMember(const Variant& target, const InternedName& name, std::vector<Variant> indexes, Variant value);

// The items For Each walks over a value, copied once: a class's own
// enumeration (Collection: its items; Dictionary: its keys; engine
// collections: their items); for another object its Keys value when that is
// an array; an array's elements in storage order; nothing for Nothing and
// every other value.
std::vector<Variant> ForEachItems(const Variant& v);

// DefaultValueOf (declared in variant.h) gives the default member's value and
// follows an object result to its own default, at most kDefaultValueDepth
// levels deep; deeper raises 13.
inline constexpr int kDefaultValueDepth = 8;

// The class name of an object value ("Nothing" for Nothing, the class name
// with a leading underscore removed), or TypeNameOf for other values.
std::u16string ClassNameOf(const Variant& v);

// ---- Ownership helpers ----------------------------------------------------------

// The link from a child to its parent: it does not keep the parent alive, and
// a parent that is gone (or that cut the link on close) reads as null.
template <class P>
class ParentLink {
 public:
  ParentLink() = default;
  explicit ParentLink(const std::shared_ptr<P>& p) : p_(p) {}
  std::shared_ptr<P> get() const { return p_.lock(); }
  explicit operator bool() const { return !p_.expired(); }
  void reset() { p_.reset(); }
  void reset(const std::shared_ptr<P>& p) { p_ = p; }

 private:
  std::weak_ptr<P> p_;
};

// A shared_ptr to an object from inside its own members (the object must be
// owned by a shared_ptr already).
template <class T>
std::shared_ptr<T> SelfOf(T* self) {
  return std::static_pointer_cast<T>(static_cast<Object*>(self)->shared_from_this());
}

// Process-wide objects. RegisterSingleton records how to release one;
// ShutdownSingletons runs the releases once, newest first, and ignores errors
// that a release raises so that every later one still runs.
void RegisterSingleton(std::function<void()> release);
void ShutdownSingletons();

// The process-wide instance held in slot, made by make() on first use and
// released by ShutdownSingletons. The slot must outlive the shutdown (a
// static or a member of a process-wide state struct).
template <class T, class Make>
const std::shared_ptr<T>& ProcessSingleton(std::shared_ptr<T>& slot, Make&& make) {
  if (!slot) {
    slot = std::forward<Make>(make)();
    RegisterSingleton([&slot] { std::shared_ptr<T> gone = std::move(slot); });
  }
  return slot;
}

}  // namespace rt
