/*
 * Checks the twip and pixel arithmetic against fixed tables, then the Screen object through the
 * late-bound calls that running code would make. The Screen test hangs two sessions on two form
 * runtimes and changes the active form of one, so that anything shared between them would show in
 * the other.
 */
#include "classic/runtime/screen.h"

#include <gtest/gtest.h>

#include "automation/conv.h"
#include "automation/error.h"
#include "classic/runtime/form_runtime.h"
#include "vba/exec/interpreter_session.h"
#include "vba/objects/runtime_docmd.h"
#include "vba/session.h"

namespace classic {
namespace {

// A whole number of twips divided by 15 never lands on an exact half, so the cases sit on both
// sides of it: 22 / 15 = 1.47 gives 1 and 23 / 15 = 1.53 gives 2. The last two are the ends of the
// 32-bit range.
TEST(Screen, TwipsToPixelsRoundHalfToEven) {
  // Expected values are Python's round(twips / 15).
  struct Case {
    int32_t twips, pixels;
  } cases[] = {{0, 0},
               {7, 0},
               {8, 1},
               {15, 1},
               {-15, -1},
               {22, 1},
               {23, 2},
               {1440, 96},
               {-7, 0},
               {-8, -1},
               {-22, -1},
               {-23, -2},
               {37, 2},
               {38, 3},
               {52, 3},
               {53, 4},
               {-37, -2},
               {-38, -3},
               {2147483647, 143165576},
               {-2147483647 - 1, -143165577}};
  for (const Case& c : cases) {
    EXPECT_EQ(TwipsToPixelsX(c.twips), c.pixels) << c.twips;
    EXPECT_EQ(TwipsToPixelsY(c.twips), c.pixels) << c.twips;
  }
}

TEST(Screen, PixelDeltasAndIntegerDivision) {
  // Real halves occur here: 1.5 * 15 = 22.5 goes down to the even 22, while 2.5 * 15 = 37.5 goes
  // up to the even 38.
  struct Delta {
    double pixels;
    int32_t twips;
  } deltas[] = {{1, 15}, {-1, -15}, {0.5, 8}, {-0.5, -8}, {1.5, 22}, {2.5, 38}, {0.25, 4}};
  for (const Delta& d : deltas) EXPECT_EQ(PixelDeltaToTwips(d.pixels), d.twips) << d.pixels;
  try {
    // 2.0e8 * 15 is 3.0e9, above the 32-bit limit of 2147483647.
    PixelDeltaToTwips(2.0e8);
    ADD_FAILURE() << "no overflow";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 6);
  }
  // Operands are rounded before dividing: 3.5 becomes 4 and 4 / 2 = 2, while 2.5 becomes 2. The
  // negative cases show truncation toward zero.
  struct Division {
    double a, b;
    int32_t q;
  } divisions[] = {{7, 2, 3}, {-7, 2, -3}, {2.5, 1, 2}, {3.5, 2, 2}, {5.5, 2, 3}, {-1, 2, 0}};
  for (const Division& d : divisions) EXPECT_EQ(IntDivide(d.a, d.b), d.q) << d.a << " " << d.b;
}

// A form whose default member takes the value let on the Screen's form.
class FakeForm : public rt::Object {
 public:
  rt::Variant value;
  std::u16string TypeName() const override { return u"RuntimeForm"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override {
    // Only the default member, whose name is empty, exists; a Let that reached the form under
    // another name would raise.
    if (!name.empty()) rt::RaiseNoMember(*this);
    if (kind == rt::CallKind::Let) value = args.back().value();
    return value;
  }
};

TEST(Screen, EachWindowSessionsOwnSharedWithItsCode) {
  // The Screen of each window's session: its active form is the one that
  // session's code sees, and the other session's stays apart.
  vba::Session a, b;
  FormRuntime runtimeA, runtimeB;
  // Without a session there is no Screen to give; once there is one, repeated calls must return
  // the same object.
  EXPECT_EQ(runtimeA.Screen(), nullptr);
  runtimeA.session = &a;
  runtimeB.session = &b;
  const auto screen = runtimeA.Screen();
  EXPECT_EQ(runtimeA.Screen(), screen);
  const rt::Variant s{rt::ObjectPtr(screen)};
  EXPECT_EQ(rt::ToDouble(rt::CallMember(s, u"TwipsPerPixelX", rt::CallKind::Get)), 15.0);
  EXPECT_EQ(rt::CallMember(s, u"TwipsPerPixelY", rt::CallKind::Get).type(), rt::VarType::Single);

  EXPECT_TRUE(rt::CallMember(s, u"ActiveForm", rt::CallKind::Get).isNothing());
  try {
    // A number is not an object, so this is a Let and needs a form whose default member can take
    // it.
    rt::AssignMember(s, u"ActiveForm", {}, rt::Variant(int32_t{3}));
    ADD_FAILURE() << "let without a form";
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 91));
  }
  EXPECT_TRUE(rt::CallMember(s, u"ActiveForm", rt::CallKind::Get).isNothing());

  const auto form = std::make_shared<FakeForm>();
  rt::AssignMember(s, u"ActiveForm", {}, rt::Variant(rt::ObjectPtr(form)));
  EXPECT_EQ(rt::CallMember(s, u"ActiveForm", rt::CallKind::Get).object(), form);
  EXPECT_EQ(a.interpreter.screen.ActiveForm, form);  // the session's code sees the same form
  EXPECT_EQ(b.interpreter.screen.ActiveForm, nullptr);
  EXPECT_TRUE(rt::CallMember(rt::Variant(rt::ObjectPtr(runtimeB.Screen())), u"ActiveForm", rt::CallKind::Get).isNothing());
  // With a form set, the same assignment lands in its default member and leaves the active form
  // itself unchanged.
  rt::AssignMember(s, u"ActiveForm", {}, rt::Variant(u"x"));
  EXPECT_EQ(form->value, rt::Variant(u"x"));
  EXPECT_EQ(rt::CallMember(s, u"ActiveForm", rt::CallKind::Get).object(), form);
}

}  // namespace
}  // namespace classic
