// Dialogs: open and save pickers, message and input boxes, shown by the
// dialog service the process installed (Qt in the windows, scripted answers
// in tests). The windowless core installs none, so a dialog asked for there
// raises at once instead of waiting for a window that will never appear.

#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal_object.h"
#include "platform/dialog_service.h"

namespace platform {

namespace {

DialogService& RequireDialogs(std::u16string_view operation) {
  if (!Hooks().dialogs)
    rt::Raise(5, u"WinPal." + std::u16string(operation),
              u"Dialogs are not available in this process: it has no window to show them.");
  return *Hooks().dialogs;
}

// Pairs of description and patterns from NUL-separated filter text; the list
// ends at the first empty item, and a description without patterns is
// dropped.
std::vector<FileFilter> ParseFilter(std::u16string_view filter) {
  std::vector<std::u16string> items;
  size_t pos = 0;
  while (pos < filter.size()) {
    size_t end = filter.find(u'\0', pos);
    if (end == std::u16string_view::npos) end = filter.size();
    if (end == pos) break;
    items.emplace_back(filter.substr(pos, end - pos));
    pos = end + 1;
  }
  std::vector<FileFilter> pairs;
  for (size_t i = 0; i + 1 < items.size(); i += 2) pairs.push_back({items[i], items[i + 1]});
  return pairs;
}

// The chosen path up to its first NUL, trimmed.
std::u16string ChosenPath(std::u16string_view picked) {
  return rt::Trim(picked.substr(0, picked.find(u'\0')));
}

}  // namespace

std::u16string WinPal::ShowOpenFileDialog(uintptr_t owner, std::u16string_view title, std::u16string_view filter,
                                          std::u16string_view) {
  static const std::vector<FileFilter> kDefault = {{u"Dedodu Databases (*.accdb;*.mdb)", u"*.accdb;*.mdb"},
                                                       {u"All Files (*.*)", u"*.*"}};
  FileDialogRequest request{owner, title.empty() ? u"Open Database" : std::u16string(title),
                                filter.empty() ? kDefault : ParseFilter(filter), false, {}};
  return ChosenPath(RequireDialogs(u"ShowOpenFileDialog").PickFile(request));
}

std::u16string WinPal::ShowSaveFileDialog(uintptr_t owner, std::u16string_view title, std::u16string_view filter,
                                          std::u16string_view defaultExtension) {
  static const std::vector<FileFilter> kDefault = {{u"Dedodu Database (*.accdb)", u"*.accdb"},
                                                       {u"Jet Database (*.mdb)", u"*.mdb"}};
  FileDialogRequest request{owner, title.empty() ? u"Save Database" : std::u16string(title),
                                filter.empty() ? kDefault : ParseFilter(filter), true,
                                defaultExtension.empty() ? u"accdb" : std::u16string(defaultExtension)};
  return ChosenPath(RequireDialogs(u"ShowSaveFileDialog").PickFile(request));
}

int32_t WinPal::ShowMessageBox(std::u16string_view prompt, int32_t style, std::u16string_view title) {
  return RequireDialogs(u"ShowMessageBox").ShowMessageBox(prompt, style, title);
}

std::u16string WinPal::ShowInputBox(std::u16string_view prompt, std::u16string_view title,
                                    std::u16string_view defaultText) {
  return RequireDialogs(u"ShowInputBox").ShowInputBox(prompt, title, defaultText).value_or(u"");
}

}  // namespace platform
