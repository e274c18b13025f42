/*
 * Holds the process's one platform object, the accessors that lead to it and the operations it
 * answers without a facet. The object is made on the first request, and the shortcuts fetch it
 * again on each call. The hooks sit in a static of their own, so services can be installed before
 * the object exists.
 */
#include "platform/win_pal.h"

#include <new>

#include "automation/text.h"
#include "platform/os_path.h"
#include "platform/text_box_editor.h"
#include "platform/win_pal_object.h"
#include "sys/error.h"
#include "sys/fs.h"

namespace platform {

namespace {

struct WinPalModule {
  std::shared_ptr<WinPal> instance;  // made by the first GetWinPal
};

WinPalModule& WinPalState() {
  static WinPalModule s;
  return s;
}

}  // namespace

PlatformHooks& Hooks() {
  static PlatformHooks h;
  return h;
}

std::shared_ptr<IWinPal> GetWinPal() {
  return rt::ProcessSingleton(WinPalState().instance, [] { return std::make_shared<WinPal>(); });
}

std::shared_ptr<IWinPalFiles> WinPalFiles() { return GetWinPal()->GetFiles(); }
std::shared_ptr<IWinPalShell> WinPalShell() { return GetWinPal()->GetShell(); }
std::shared_ptr<IWinPalInterop> WinPalInterop() { return GetWinPal()->GetInterop(); }
std::shared_ptr<rt::Dictionary> NewDictionary() { return GetWinPal()->NewDictionary(); }

void SetDisplayServices(DisplayServices services) { Hooks().display = std::move(services); }

std::shared_ptr<ITextEditor> WinPal::NewTextBoxEditor(rt::ObjectPtr textBox) {
  auto editor = std::make_shared<TextBoxTextEditor>();
  // The editor keeps its own reference to the control and none to this object.
  editor->Init(std::move(textBox));
  return editor;
}

std::shared_ptr<rt::Dictionary> WinPal::NewDictionary() {
  try {
    return rt::Dictionary::Make();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool WinPal::SetFileLength(std::u16string_view path, int64_t length) {
  std::optional<std::string> p = OsPath(path);
  // The sign is tested before the cast below, where -1 would turn into 18446744073709551615.
  if (!p || length < 0) return false;
  try {
    sys::TruncatePath(*p, static_cast<uint64_t>(length));
    return true;
  } catch (const sys::SysError&) {
    return false;
  }
}

std::u16string WinPal::NormalizeNewlines(std::u16string_view text) {
  return rt::LineEndsAsCrLf(text);
}

}  // namespace platform
