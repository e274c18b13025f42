// Dialogs: open and save pickers, message and input boxes, shown by the
// dialog service they are bound to (Qt in the windows, scripted answers in
// tests). Without one (the windowless core) a dialog asked for raises at once
// instead of waiting for a window that will never appear.

#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal_object.h"
#include "platform/dialog_service.h"

namespace platform {

namespace {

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

DialogService& Dialogs::Require(std::u16string_view operation) const {
  if (!service_)
    rt::Raise(5, u"WinPal." + std::u16string(operation),
              u"Dialogs are not available here: there is no window to show them.");
  return *service_;
}

std::u16string Dialogs::ShowOpenFileDialog(uintptr_t owner, std::u16string_view title, std::u16string_view filter,
                                          std::u16string_view) {
  static const std::vector<FileFilter> kDefault = {{u"Dedodu Databases (*.accdb;*.mdb)", u"*.accdb;*.mdb"},
                                                       {u"All Files (*.*)", u"*.*"}};
  FileDialogRequest request{owner, title.empty() ? u"Open Database" : std::u16string(title),
                                filter.empty() ? kDefault : ParseFilter(filter), false, {}};
  return ChosenPath(Require(u"ShowOpenFileDialog").PickFile(request));
}

std::u16string Dialogs::ShowSaveFileDialog(uintptr_t owner, std::u16string_view title, std::u16string_view filter,
                                          std::u16string_view defaultExtension) {
  static const std::vector<FileFilter> kDefault = {{u"Dedodu Database (*.accdb)", u"*.accdb"},
                                                       {u"Jet Database (*.mdb)", u"*.mdb"}};
  FileDialogRequest request{owner, title.empty() ? u"Save Database" : std::u16string(title),
                                filter.empty() ? kDefault : ParseFilter(filter), true,
                                defaultExtension.empty() ? u"accdb" : std::u16string(defaultExtension)};
  return ChosenPath(Require(u"ShowSaveFileDialog").PickFile(request));
}

int32_t Dialogs::ShowMessageBox(std::u16string_view prompt, int32_t style, std::u16string_view title) {
  return Require(u"ShowMessageBox").ShowMessageBox(prompt, style, title);
}

std::u16string Dialogs::ShowInputBox(std::u16string_view prompt, std::u16string_view title,
                                    std::u16string_view defaultText) {
  return Require(u"ShowInputBox").ShowInputBox(prompt, title, defaultText).value_or(u"");
}

}  // namespace platform
