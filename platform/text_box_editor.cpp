#include "platform/text_box_editor.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/error.h"

namespace platform {

// Each member access of the control is one step whose error is ignored: a
// control that lacks the member, or whose member fails, leaves the step
// undone and the operation goes on.

void TextBoxTextEditor::SetText(std::u16string_view text) {
  if (!control_) return;
  rt::ErrState err;
  rt::Step(err, [&] { rt::AssignMember(rt::Variant(control_), u"Text", {}, rt::Variant(text)); });
}

std::u16string TextBoxTextEditor::GetText() {
  if (!control_) return {};
  rt::ErrState err;
  return rt::StepOr(err, std::u16string(), [&] {
    return rt::ToText(rt::CallMember(rt::Variant(control_), u"Text", rt::CallKind::Get));
  });
}

TextBoxTextEditor::Caret TextBoxTextEditor::ReadCaret() {
  rt::ErrState err;
  Caret c;
  c.position = rt::StepOr(err, int32_t{0}, [&] {
    return rt::ToLong(rt::CallMember(rt::Variant(control_), u"SelStart", rt::CallKind::Get));
  });
  const std::u16string text = GetText();
  c.prefix = text.substr(0, static_cast<size_t>(std::clamp<int64_t>(c.position, 0, int64_t(text.size()))));
  return c;
}

int32_t TextBoxTextEditor::GetCaretLine() {
  if (!control_) return 0;
  // Each line break holds exactly one LF, whether written CR LF or LF alone.
  const Caret c = ReadCaret();
  return 1 + static_cast<int32_t>(std::count(c.prefix.begin(), c.prefix.end(), u'\n'));
}

int32_t TextBoxTextEditor::GetCaretColumn() {
  if (!control_) return 0;
  const Caret c = ReadCaret();
  const size_t lf = c.prefix.rfind(u'\n');
  if (lf == std::u16string::npos) return c.position + 1;
  return c.position - static_cast<int32_t>(lf + 1) + 1;
}

void TextBoxTextEditor::SelectRange(int32_t start, int32_t length) {
  if (!control_) return;
  const rt::Variant box(control_);
  rt::ErrState err;
  rt::Step(err, [&] { rt::AssignMember(box, u"SelStart", {}, rt::Variant(start)); });
  rt::Step(err, [&] { rt::AssignMember(box, u"SelLength", {}, rt::Variant(length)); });
}

void TextBoxTextEditor::ColorRange(int32_t start, int32_t length, int32_t color) {
  if (!control_) return;
  SelectRange(start, length);
  rt::ErrState err;
  rt::Step(err, [&] { rt::AssignMember(rt::Variant(control_), u"SelColor", {}, rt::Variant(color)); });
}

}  // namespace platform
