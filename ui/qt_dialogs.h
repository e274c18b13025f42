// The dialog service over Qt Widgets: modal boxes and pickers owned by the
// window whose handle a request names. Needs a running ui::Application.
#pragma once

#include "ui/dialog_service.h"

namespace ui {

class QtDialogs : public DialogService {
 public:
  // owner: the window that owns message and input boxes (0 for none).
  explicit QtDialogs(uintptr_t owner = 0) : owner_(owner) {}
  void SetOwner(uintptr_t owner) { owner_ = owner; }

  int32_t ShowMessageBox(std::u16string_view prompt, int32_t style, std::u16string_view title) override;
  std::optional<std::u16string> ShowInputBox(std::u16string_view prompt, std::u16string_view title,
                                             std::u16string_view defaultText) override;
  std::optional<std::u16string> ShowPasswordBox(std::u16string_view prompt, std::u16string_view title) override;
  std::u16string PickFile(const FileDialogRequest& request) override;

 private:
  uintptr_t owner_;  // owning window of the boxes
};

// The Qt name filter of one pair: the description without a trailing
// "(...)", then the pattern's globs separated by blanks in parentheses:
// "CSV Files (*.csv)", "*.csv" -> "CSV Files (*.csv)";
// "Databases (*.a;*.b)", "*.a;*.b" -> "Databases (*.a *.b)".
std::u16string QtNameFilter(const FileFilter& filter);

}  // namespace ui
