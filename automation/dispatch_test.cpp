#include "automation/dispatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "automation/conv.h"

namespace rt {
namespace {

// A small class declared the way every late-bound class is: one table.
class Counter : public Object {
 public:
  int32_t n = 0;
  ObjectPtr buddy;
  std::u16string TypeName() const override { return u"Counter"; }
  Variant Invoke(std::u16string_view name, CallKind kind, Args args) override {
    using M = DispatchTable<Counter>;
    static const M table(u"Value", {
        M::Prop(u"Value", [](Counter& c, Args) -> Variant { return c.n; },
                [](Counter& c, Args a) { c.n = ToLong(RequiredArg(a, 0, u"Counter.Value")); }),
        M::Get(u"Twice", [](Counter& c, Args) -> Variant { return c.n * 2; }),
        M::Method(u"AddAndGet",
                  [](Counter& c, Args a) -> Variant {
                    c.n += ToLong(RequiredArg(a, 0, u"Counter.AddAndGet"));
                    return c.n;
                  }),
        M::Sub(u"Reset", [](Counter& c, Args) { c.n = 0; }),
        // Hands its count back through a ByRef argument.
        M::Method(u"Report",
                  [](Counter& c, Args a) -> Variant {
                    NeedArgs(a, 1, u"Counter.Report");
                    a[0].assign(Variant(u"count " + IntToText(c.n)));
                    return true;
                  }),
        M::PropRef(u"Buddy", [](Counter& c, Args) -> Variant { return c.buddy; },
                   [](Counter&, Args) { Raise(13, u"Counter.Buddy"); },
                   [](Counter& c, Args a) { c.buddy = a.back().value().object(); }),
    });
    return table.Invoke(*this, name, kind, args);
  }
};

class NoDefault : public Object {
 public:
  std::u16string TypeName() const override { return u"_NoDefault"; }
};

// An object whose default member is another object.
class Wrapper : public Object {
 public:
  ObjectPtr inner;
  std::u16string TypeName() const override { return u"Wrapper"; }
  Variant Invoke(std::u16string_view name, CallKind kind, Args args) override {
    using M = DispatchTable<Wrapper>;
    static const M table(u"Inner", {M::Get(u"Inner", [](Wrapper& w, Args) -> Variant { return w.inner; })});
    return table.Invoke(*this, name, kind, args);
  }
};

int32_t DispatchErrorOf(auto&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number;
  }
  return 0;
}

TEST(Dispatch, CallsByNameIgnoreCaseAndServeEveryKind) {
  auto c = std::make_shared<Counter>();
  Variant obj(c);
  CallMember(obj, u"value", CallKind::Let, {Variant(int32_t{5})});
  EXPECT_EQ(c->n, 5);
  EXPECT_EQ(CallMember(obj, u"VALUE", CallKind::Get), Variant(int32_t{5}));
  EXPECT_EQ(CallMember(obj, u"twice", CallKind::Method), Variant(int32_t{10}));  // a property read as a call
  EXPECT_EQ(CallMember(obj, u"AddAndGet", CallKind::Get, {Variant(int32_t{2})}), Variant(int32_t{7}));
  EXPECT_EQ(CallMember(obj, u"RESET", CallKind::Method), Variant());
  EXPECT_EQ(c->n, 0);
  // The empty name is the default member.
  CallMember(obj, u"", CallKind::Let, {Variant(int32_t{3})});
  EXPECT_EQ(CallMember(obj, u"", CallKind::Get), Variant(int32_t{3}));
  EXPECT_EQ(DefaultValueOf(c), Variant(int32_t{3}));

  auto other = std::make_shared<Counter>();
  AssignMember(obj, u"Buddy", {}, Variant(other));  // an object goes by Set
  EXPECT_EQ(c->buddy, other);
  EXPECT_EQ(DispatchErrorOf([&] { AssignMember(obj, u"Buddy", {}, Variant(int32_t{1})); }), 13);  // a value by Let
}

TEST(Dispatch, MissingMembersAndWrongCallsRaise) {
  auto c = std::make_shared<Counter>();
  Variant obj(c);
  struct Case { std::u16string name; CallKind kind; int32_t error; };
  const Case cases[] = {
      {u"Nosuch", CallKind::Get, 438},
      {u"Count.Value", CallKind::Get, 438},  // a dotted text names no member
      {u"Twice", CallKind::Let, 438},        // read-only
      {u"Reset", CallKind::Get, 438},        // a method without result is no property
      {u"Value", CallKind::Set, 438},
      {u"Report", CallKind::Method, 450},    // too few arguments
      {u"AddAndGet", CallKind::Method, 450},
  };
  for (const auto& k : cases) EXPECT_EQ(DispatchErrorOf([&] { CallMember(obj, k.name, k.kind); }), k.error) << Utf16ToUtf8(k.name);
  try {
    CallMember(obj, u"Nosuch", CallKind::Get);
  } catch (const Error& e) {
    EXPECT_EQ(e.source, u"Counter");
    EXPECT_EQ(e.description, u"Object doesn't support this property or method");
  }
  std::vector<Arg> missing{Arg()};
  EXPECT_EQ(DispatchErrorOf([&] { CallMember(obj, u"AddAndGet", CallKind::Method, Args(missing)); }), 449);

  // Calls on values that hold no object.
  EXPECT_EQ(DispatchErrorOf([] { CallMember(Variant::Nothing(), u"Value", CallKind::Get); }), 91);
  EXPECT_EQ(DispatchErrorOf([] { CallMember(Variant(int32_t{1}), u"Value", CallKind::Get); }), 424);
  EXPECT_EQ(DispatchErrorOf([] { CallMember(Variant(), u"Value", CallKind::Get); }), 424);
  // Default values.
  EXPECT_EQ(DispatchErrorOf([] { DefaultValueOf(std::make_shared<NoDefault>()); }), 438);
  EXPECT_EQ(DispatchErrorOf([] { DefaultValueOf(nullptr); }), 91);
}

// Hands every call on to its counter under another name: "Twice".
class Forwarder : public Object {
 public:
  ObjectPtr inner;
  std::u16string TypeName() const override { return u"Forwarder"; }
  Variant Invoke(std::u16string_view, CallKind, Args) override { return CallMember(Variant(inner), u"Twice", CallKind::Get); }
};

TEST(Dispatch, CallsByInternedNamesFindTheMemberOfThatName) {
  EXPECT_NE(InternMemberName(u"Value"), 0u);
  EXPECT_EQ(InternMemberName(u"Value"), InternMemberName(u"vALUE"));
  EXPECT_NE(InternMemberName(u"Value"), InternMemberName(u"Twice"));

  auto c = std::make_shared<Counter>();
  c->n = 4;
  const Variant obj(c);
  const std::u16string value = u"value", twice = u"TWICE", nosuch = u"Nosuch";
  const InternedName byValue{value, InternMemberName(value)};
  EXPECT_EQ(CallMember(obj, byValue, CallKind::Get), Variant(int32_t{4}));
  EXPECT_EQ(CallMember(obj, InternedName{twice, InternMemberName(twice)}, CallKind::Get), Variant(int32_t{8}));
  AssignMember(obj, byValue, {}, Variant(int32_t{6}));
  EXPECT_EQ(c->n, 6);
  EXPECT_EQ(DispatchErrorOf([&] { CallMember(obj, InternedName{nosuch, InternMemberName(nosuch)}, CallKind::Get); }),
            438);
  EXPECT_EQ(CallMember(obj, InternedName{twice, 0}, CallKind::Get), Variant(int32_t{12}));  // not interned: by its text

  // A name the callee passes on is found by its own text, not by the
  // number of the call under way.
  auto f = std::make_shared<Forwarder>();
  f->inner = c;
  EXPECT_EQ(CallMember(Variant(f), byValue, CallKind::Get), Variant(int32_t{12}));
  EXPECT_EQ(CallingName(), nullptr);
}

TEST(Dispatch, ByRefArgumentsWriteBack) {
  auto c = std::make_shared<Counter>();
  c->n = 4;
  Variant text;
  std::vector<Arg> byRef{Arg::ByRef(text)};
  EXPECT_EQ(CallMember(Variant(c), u"Report", CallKind::Method, Args(byRef)), Variant(true));
  EXPECT_EQ(text, Variant(u"count 4"));
  Variant untouched(u"x");
  std::vector<Arg> byVal{Arg(untouched)};
  CallMember(Variant(c), u"Report", CallKind::Method, Args(byVal));
  EXPECT_EQ(untouched, Variant(u"x"));
  EXPECT_EQ(byVal[0].value(), Variant(u"count 4"));
}

TEST(Dispatch, DefaultValueFollowsObjectsAndClassNames) {
  auto inner = std::make_shared<Counter>();
  inner->n = 9;
  auto outer = std::make_shared<Wrapper>();
  outer->inner = inner;
  EXPECT_EQ(DefaultValueOf(outer), Variant(int32_t{9}));
  // An object whose default is itself never ends: a type mismatch, no hang.
  auto loop = std::make_shared<Wrapper>();
  loop->inner = loop;
  EXPECT_EQ(DispatchErrorOf([&] { DefaultValueOf(loop); }), 13);
  loop->inner.reset();  // break the cycle so the object is released

  EXPECT_EQ(ClassNameOf(Variant(inner)), u"Counter");
  EXPECT_EQ(ClassNameOf(Variant(std::make_shared<NoDefault>())), u"NoDefault");
  EXPECT_EQ(ClassNameOf(Variant::Nothing()), u"Nothing");
}

// A parent that owns children which point back at it weakly.
struct Child;
struct Parent : Object {
  std::vector<std::shared_ptr<Child>> kids;
  bool* closed;
  explicit Parent(bool* c) : closed(c) {}
  ~Parent() override { *closed = true; }
  std::u16string TypeName() const override { return u"Parent"; }
};
struct Child : Object {
  ParentLink<Parent> parent;
  std::u16string TypeName() const override { return u"Child"; }
};

TEST(Dispatch, BackReferencesDoNotKeepParentsAlive) {
  bool closed = false;
  std::shared_ptr<Child> kid;
  {
    auto p = std::make_shared<Parent>(&closed);
    kid = std::make_shared<Child>();
    kid->parent.reset(p);
    p->kids.push_back(kid);
    EXPECT_EQ(kid->parent.get(), p);
    EXPECT_EQ(SelfOf(p.get()), p);
  }
  EXPECT_TRUE(closed);  // the last owner went; the child's link did not hold it
  EXPECT_FALSE(kid->parent);
  EXPECT_EQ(kid->parent.get(), nullptr);
}

TEST(Dispatch, SingletonsShutDownNewestFirst) {
  std::vector<int> order;
  static std::shared_ptr<Counter> a, b;
  ProcessSingleton(a, [] { return std::make_shared<Counter>(); })->n = 1;
  EXPECT_EQ(ProcessSingleton(a, [] { return std::make_shared<Counter>(); })->n, 1);  // made once
  ProcessSingleton(b, [] { return std::make_shared<Counter>(); });
  RegisterSingleton([&] { order.push_back(1); });
  RegisterSingleton([&] { Raise(5, u"x"); });  // a failing release does not stop the others
  RegisterSingleton([&] { order.push_back(3); });
  ShutdownSingletons();
  EXPECT_EQ(order, (std::vector<int>{3, 1}));
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  ShutdownSingletons();  // nothing left: harmless
}

}  // namespace
}  // namespace rt
