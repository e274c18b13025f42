// A text box over a Qt text control that answers by member name as a text
// box of the forms framework does: Text, SelStart, SelLength and, for a rich
// text box, SelColor (an RGB value with red in the lowest byte). Its text
// holds line breaks as LF alone; positions and lengths count UTF-16 code
// units. Setting SelStart moves the caret there and empties the selection;
// SelLength then selects that many characters from it. Positions past the end
// are cut to the end; a negative one raises 380.
//
// The header uses no Qt, so code that only drives the box by name needs no Qt
// headers. Needs ui::EnsureApplication().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "automation/dispatch.h"

class QTextEdit;
class QWidget;

namespace ui {

class TextBoxControl : public rt::Object {
 public:
  // rich: the box also colours its text (SelColor). parent, when given, owns
  // the Qt control; otherwise this object does.
  explicit TextBoxControl(bool rich, QWidget* parent = nullptr);
  ~TextBoxControl() override;
  TextBoxControl(const TextBoxControl&) = delete;
  TextBoxControl& operator=(const TextBoxControl&) = delete;

  // The Qt control, null once its parent has deleted it.
  QTextEdit* Widget() const;

  std::u16string TypeName() const override { return rich_ ? u"RichTextBox" : u"TextBox"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

  std::u16string Text() const;
  void SetText(std::u16string_view text);
  int32_t SelStart() const;
  void SetSelStart(int32_t start);
  int32_t SelLength() const;
  void SetSelLength(int32_t length);
  // Rich boxes only (a plain one raises 438 for it by name).
  int32_t SelColor() const;
  void SetSelColor(int32_t rgb);

 private:
  struct Control;
  bool rich_;                        // a rich text box, with SelColor
  std::unique_ptr<Control> control_;  // the Qt control, guarded against its deletion
};

}  // namespace ui
