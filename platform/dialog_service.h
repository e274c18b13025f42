// The one injectable service behind every modal dialog the system shows:
// message box, input box, open and save file pickers. The platform layer
// declares it and shows its dialogs through the service it is handed
// (platform::Dialogs); the session of interpreted code holds one
// (vba::InterpreterSession::dialogs), the window its own. The layers above
// implement it: Qt (windows of this process, ui/qt_dialogs.h), the core's
// refusal (it shows no dialogs) and scripted answers (tests,
// ui/scripted_dialogs.h).
//
// This header uses no Qt, so the engine and the core can hold a
// DialogService without linking the window layers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Standard answer codes of a message box.
namespace answer {
inline constexpr int32_t kOk = 1;
inline constexpr int32_t kCancel = 2;
inline constexpr int32_t kAbort = 3;
inline constexpr int32_t kRetry = 4;
inline constexpr int32_t kIgnore = 5;
inline constexpr int32_t kYes = 6;
inline constexpr int32_t kNo = 7;
}  // namespace answer

enum class MessageIcon { None, Critical, Question, Exclamation, Information };

// A message-box style value taken apart: the button set (low 4 bits: 0 OK,
// 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel, 4 Yes/No, 5
// Retry/Cancel; anything else OK), the icon (0x10 critical, 0x20 question,
// 0x30 exclamation, 0x40 information) and the default button (0x000 first,
// 0x100 second, 0x200 third, 0x300 fourth; one past the set means the first).
struct MessageBoxStyle {
  std::vector<int32_t> buttons;  // answer codes, in the order shown
  MessageIcon icon = MessageIcon::None;
  size_t defaultIndex = 0;       // index into buttons
  // The answer when the box is dismissed without a button: Cancel when the
  // set has it, else OK for the single OK button, else the default button.
  int32_t DismissAnswer() const;
  int32_t DefaultAnswer() const { return buttons[defaultIndex]; }
};

inline MessageBoxStyle DecodeMessageBoxStyle(int32_t style) {
  MessageBoxStyle s;
  switch (style & 0xF) {
    case 1: s.buttons = {answer::kOk, answer::kCancel}; break;
    case 2: s.buttons = {answer::kAbort, answer::kRetry, answer::kIgnore}; break;
    case 3: s.buttons = {answer::kYes, answer::kNo, answer::kCancel}; break;
    case 4: s.buttons = {answer::kYes, answer::kNo}; break;
    case 5: s.buttons = {answer::kRetry, answer::kCancel}; break;
    default: s.buttons = {answer::kOk}; break;
  }
  switch (style & 0xF0) {
    case 0x10: s.icon = MessageIcon::Critical; break;
    case 0x20: s.icon = MessageIcon::Question; break;
    case 0x30: s.icon = MessageIcon::Exclamation; break;
    case 0x40: s.icon = MessageIcon::Information; break;
    default: break;
  }
  size_t def = static_cast<size_t>((style >> 8) & 0xF);
  s.defaultIndex = def < s.buttons.size() ? def : 0;
  return s;
}

inline int32_t MessageBoxStyle::DismissAnswer() const {
  for (int32_t b : buttons)
    if (b == answer::kCancel) return b;
  if (buttons.size() == 1) return buttons[0];
  return DefaultAnswer();
}

// One description and pattern pair of a file picker ("CSV Files (*.csv)",
// "*.csv"); a pattern may list several globs separated by ";".
struct FileFilter {
  std::u16string description;
  std::u16string pattern;
};

struct FileDialogRequest {
  uintptr_t owner = 0;               // owning window, 0 for none
  std::u16string title;
  std::vector<FileFilter> filters;   // the first is selected
  bool save = false;                 // save: overwrite asked, folder must exist;
                                     // open: the file must exist
  std::u16string defaultExtension;   // without the dot; added when the name has none
};

class DialogService {
 public:
  virtual ~DialogService() = default;

  // Modal message box; returns the standard answer code of the button
  // pressed (DismissAnswer when closed without one).
  virtual int32_t ShowMessageBox(std::u16string_view prompt, int32_t style, std::u16string_view title) = 0;

  // Modal input box with a text field holding defaultText; the text as
  // confirmed, nullopt when cancelled.
  virtual std::optional<std::u16string> ShowInputBox(std::u16string_view prompt, std::u16string_view title,
                                                     std::u16string_view defaultText) = 0;

  // Modal input box for a secret: like ShowInputBox without a default, but
  // the text is not shown as it is typed. A service without a masked field
  // of its own answers through ShowInputBox.
  virtual std::optional<std::u16string> ShowPasswordBox(std::u16string_view prompt, std::u16string_view title) {
    return ShowInputBox(prompt, title, u"");
  }

  // Modal open or save picker; the chosen full path, empty when cancelled.
  virtual std::u16string PickFile(const FileDialogRequest& request) = 0;
};

}  // namespace platform
