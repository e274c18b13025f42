// Dialog service answering from a script instead of the user: each kind of
// dialog takes its answers from its own queue, oldest first, and every
// request is recorded for the test to inspect. Header-only and Qt-free, so
// any layer's tests can use it.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog_service.h"

namespace ui {

class ScriptedDialogs : public DialogService {
 public:
  struct MessageBoxCall {
    std::u16string prompt;
    int32_t style;
    std::u16string title;
  };
  struct InputBoxCall {
    std::u16string prompt, title, defaultText;
  };

  // Queued answers. With its queue empty a message box answers its dismiss
  // answer, an input box and a picker answer cancelled.
  std::deque<int32_t> messageAnswers;
  std::deque<std::optional<std::u16string>> inputAnswers;
  std::deque<std::u16string> fileAnswers;  // "" cancels

  std::vector<MessageBoxCall> messageCalls;
  std::vector<InputBoxCall> inputCalls;
  std::vector<FileDialogRequest> fileCalls;

  int32_t ShowMessageBox(std::u16string_view prompt, int32_t style, std::u16string_view title) override {
    messageCalls.push_back({std::u16string(prompt), style, std::u16string(title)});
    if (messageAnswers.empty()) return DecodeMessageBoxStyle(style).DismissAnswer();
    int32_t a = messageAnswers.front();
    messageAnswers.pop_front();
    return a;
  }

  std::optional<std::u16string> ShowInputBox(std::u16string_view prompt, std::u16string_view title,
                                             std::u16string_view defaultText) override {
    inputCalls.push_back({std::u16string(prompt), std::u16string(title), std::u16string(defaultText)});
    if (inputAnswers.empty()) return std::nullopt;
    std::optional<std::u16string> a = inputAnswers.front();
    inputAnswers.pop_front();
    return a;
  }

  std::u16string PickFile(const FileDialogRequest& request) override {
    fileCalls.push_back(request);
    if (fileAnswers.empty()) return {};
    std::u16string a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
  }
};

}  // namespace ui
