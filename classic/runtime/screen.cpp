/*
 * Answers the Screen's member calls from one name table and does the twip, pixel and whole-number
 * arithmetic beside it. Setting the active form replaces the form held by the session, while
 * letting a value into it leaves that form in place and writes to its default member. The
 * arithmetic keeps no state and needs no RuntimeScreen instance.
 */
#include "classic/runtime/screen.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "vba/exec/interpreter_session.h"

namespace classic {

namespace {

[[noreturn]] void RaiseNotSet() { rt::Raise(91, u"RuntimeScreen"); }

// An object on the right is first reduced to its own default value, so that the target's default
// member, addressed by the empty name, is assigned a plain value.
void LetDefault(const rt::ObjectPtr& target, const rt::Variant& value) {
  if (!target) RaiseNotSet();
  rt::Variant v = value;
  if (v.isObject()) v = rt::DefaultValueOf(v.object());
  rt::AssignMember(rt::Variant(target), u"", {}, v);
}

rt::ObjectPtr ObjectOf(const rt::Variant& v) {
  if (!v.isObject()) rt::Raise(424, u"RuntimeScreen");
  return v.object();
}

}  // namespace

rt::ObjectPtr RuntimeScreen::ActiveForm() const { return session_.screen.ActiveForm; }
void RuntimeScreen::SetActiveForm(rt::ObjectPtr form) { session_.screen.ActiveForm = std::move(form); }
void RuntimeScreen::LetActiveForm(const rt::Variant& value) { LetDefault(ActiveForm(), value); }

rt::Variant RuntimeScreen::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<RuntimeScreen>;
  // Built on the first call and shared by every RuntimeScreen, which is why the entries take the
  // screen as a parameter and capture nothing.
  static const M table(
      u"", {
               M::PropRef(
                   u"ActiveForm", [](RuntimeScreen& s, rt::Args) -> rt::Variant { return s.ActiveForm(); },
                   [](RuntimeScreen& s, rt::Args a) { s.LetActiveForm(a.back().value()); },
                   [](RuntimeScreen& s, rt::Args a) { s.SetActiveForm(ObjectOf(a.back().value())); }),
               M::Get(u"TwipsPerPixelX", [](RuntimeScreen&, rt::Args) -> rt::Variant { return TwipsPerPixelX(); }),
               M::Get(u"TwipsPerPixelY", [](RuntimeScreen&, rt::Args) -> rt::Variant { return TwipsPerPixelY(); }),
           });
  return table.Invoke(*this, name, kind, args);
}

namespace {

int32_t ToPixels(int32_t twips, double twipsPerPixel) {
  // Negated so that NaN falls back to 15 too, along with zero and negative values.
  if (!(twipsPerPixel > 0)) twipsPerPixel = 15;
  return static_cast<int32_t>(rt::RoundHalfEven(static_cast<double>(twips) / twipsPerPixel));
}

}  // namespace

int32_t TwipsToPixelsX(int32_t twips) { return ToPixels(twips, RuntimeScreen::TwipsPerPixelX()); }
int32_t TwipsToPixelsY(int32_t twips) { return ToPixels(twips, RuntimeScreen::TwipsPerPixelY()); }

int32_t PixelDeltaToTwips(double pixels) { return rt::CLng(pixels * 15.0); }

// 5.5 by 2 gives 6 / 2 = 3; a divisor of 0.5 rounds to 0 and raises 11.
int32_t IntDivide(double a, double b) {
  const int32_t divisor = rt::CLng(b);
  if (divisor == 0) rt::Raise(11, u"IntDivide");
  return rt::CLng(a) / divisor;
}

}  // namespace classic
