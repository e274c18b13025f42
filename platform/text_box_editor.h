// The editor behind IWinPal::NewTextBoxEditor: one text-box control reached
// only through its members by name (Text, SelStart, SelLength, SelColor), so
// any control object that answers them works; the Qt text box of ui/ is one.
#pragma once

#include "platform/win_pal.h"

namespace platform {

class TextBoxTextEditor final : public ITextEditor {
 public:
  // Binds the editor to the control (Nothing leaves it unbound); call once.
  void Init(rt::ObjectPtr control) { control_ = std::move(control); }

  void SetText(std::u16string_view text) override;
  std::u16string GetText() override;
  int32_t GetCaretLine() override;
  int32_t GetCaretColumn() override;
  void SelectRange(int32_t start, int32_t length) override;
  void ColorRange(int32_t start, int32_t length, int32_t color) override;

 private:
  // The text before the caret and the caret position; each part keeps its
  // default ("" or 0) when the control cannot give it.
  struct Caret {
    int32_t position = 0;
    std::u16string prefix;
  };
  Caret ReadCaret();

  rt::ObjectPtr control_;  // the bound control; null when unbound
};

}  // namespace platform
