// The Screen object of the classic window and the conversion of layout
// lengths from twips to pixels. A RuntimeScreen is made over the
// interpreter session of the window whose Screen it is (FormRuntime::Screen)
// and answers calls by member name; its active form is that session's
// Screen active form, so that the session's code and its DoCmd see the same
// form, and two sessions in one process see each their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/dispatch.h"

namespace vba {
struct InterpreterSession;
}

namespace classic {

class RuntimeScreen : public rt::Object {
 public:
  explicit RuntimeScreen(vba::InterpreterSession& session) : session_(session) {}
  std::u16string TypeName() const override { return u"RuntimeScreen"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

  // 15 on every display: the window lays forms out at a fixed resolution.
  static float TwipsPerPixelX() { return 15.0f; }
  static float TwipsPerPixelY() { return 15.0f; }

  rt::ObjectPtr ActiveForm() const;
  void SetActiveForm(rt::ObjectPtr form);
  // Assigns value to the active form's default member; 91 while there is none.
  void LetActiveForm(const rt::Variant& value);

 private:
  vba::InterpreterSession& session_;
};

// Layout twips to pixels (Screen's twips per pixel, 15 when it gives none),
// rounded half to even: X for left edges and widths, Y for tops and heights.
int32_t TwipsToPixelsX(int32_t twips);
int32_t TwipsToPixelsY(int32_t twips);
// A mouse movement in pixels as twips: times 15, halves to even; beyond 32
// bits raises 6.
int32_t PixelDeltaToTwips(double pixels);
// Integer division as the designers' painters use it: a fractional operand
// is rounded half to even first, then the quotient truncated toward zero.
int32_t IntDivide(double a, double b);

}  // namespace classic
