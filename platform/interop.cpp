// Guarded procedure calls of interpreted code. A call passes two gates (no
// path in the library name, the pair on an allow list) and then reaches one
// of the procedures emulated here. Nothing is ever loaded from a library: a
// procedure that is allowed but not emulated raises the error of a library
// that cannot be loaded. An emulation that cannot do what was asked (no
// display to measure, no bell to ring, no dialog service) raises instead of
// answering as if it had succeeded.

#include <array>
#include <span>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal_object.h"
#include "sys/clock.h"
#include "sys/terminal.h"

namespace platform {

namespace {

constexpr std::u16string_view kSource = u"WinPal.CallProcedure";

struct AllowedLibrary {
  std::u16string_view names[2];  // with and without ".dll"
  std::span<const std::u16string_view> procedures;
};

constexpr std::u16string_view kKernel32[] = {u"sleep", u"gettickcount", u"gettickcount64",
                                             u"getsystemtime", u"getlocaltime", u"beep"};
constexpr std::u16string_view kUser32[] = {
    u"messagebox",    u"messageboxw",     u"messageboxa",    u"getsystemmetrics", u"getcursorpos",
    u"findwindowex",  u"findwindowexa",   u"findwindowexw",  u"getfocus",         u"getwindow",
    u"getwindowlong", u"getwindowlonga",  u"getwindowlongw", u"setwindowlong",    u"setwindowlonga",
    u"setwindowlongw", u"showwindow",     u"setactivewindow", u"setforegroundwindow", u"invalidaterect",
    u"vkkeyscan",     u"vkkeyscana",      u"vkkeyscanw",     u"apisetfocus",      u"keybd_event"};
constexpr std::u16string_view kOle32[] = {u"cocreateguid"};
constexpr std::u16string_view kAdvapi32[] = {u"regopenkeyex",     u"regopenkeyexa",       u"regopenkeyexw",
                                             u"regqueryvalueex",  u"regqueryvalueexa",    u"regqueryvalueexw",
                                             u"regclosekey",      u"regqueryvalueexlong", u"regqueryvalueexnull"};

constexpr AllowedLibrary kFixedAllowList[] = {
    {{u"kernel32.dll", u"kernel32"}, kKernel32},
    {{u"user32.dll", u"user32"}, kUser32},
    {{u"ole32.dll", u"ole32"}, kOle32},
    {{u"advapi32.dll", u"advapi32"}, kAdvapi32},
};

bool OnFixedList(std::u16string_view library, std::u16string_view procedure) {
  for (const AllowedLibrary& lib : kFixedAllowList) {
    if (library != lib.names[0] && library != lib.names[1]) continue;
    for (std::u16string_view p : lib.procedures)
      if (p == procedure) return true;
  }
  return false;
}

[[noreturn]] void RaiseFailed(std::u16string_view procedure, std::u16string_view reason) {
  rt::Raise(453, kSource, u"Calling procedure '" + std::u16string(procedure) + u"' failed: " + std::u16string(reason));
}

void SleepProcedure(std::span<const rt::Variant> args) {
  if (args.empty()) return;
  const int32_t ms = rt::ToLong(args[0]);
  // The system would take a negative time as (nearly) forever.
  if (ms < 0) rt::Raise(5, kSource);
  sys::SleepMs(static_cast<uint32_t>(ms));
}

int32_t BeepProcedure(std::u16string_view procedure, std::span<const rt::Variant> args) {
  int32_t frequency = 800, duration = 200;
  if (args.size() >= 2) {
    frequency = rt::ToLong(args[0]);
    duration = rt::ToLong(args[1]);
  }
  if (frequency < 37 || frequency > 32767) RaiseFailed(procedure, u"the frequency lies outside 37 to 32767 hertz.");
  if (duration < 0) rt::Raise(5, kSource);
  const DisplayServices& display = Hooks().display;
  const bool sounded = display.beep ? display.beep() : sys::RingTerminalBell();
  if (!sounded) RaiseFailed(procedure, u"there is no display or terminal to sound it on.");
  // The bell has no pitch or length of its own; the call still takes as long
  // as the tone asked for.
  sys::SleepMs(static_cast<uint32_t>(duration));
  return 1;
}

int32_t SystemMetricsProcedure(std::u16string_view procedure, std::span<const rt::Variant> args) {
  if (args.empty()) return 0;
  const int32_t index = rt::ToLong(args[0]);
  const DisplayServices& display = Hooks().display;
  if (!display.systemMetric) RaiseFailed(procedure, u"this process has no display to measure.");
  std::optional<int32_t> value = display.systemMetric(index);
  if (!value) RaiseFailed(procedure, u"the system metric " + rt::IntToText(index) + u" is not known here.");
  return *value;
}

}  // namespace

std::u16string WinPal::ProcedureKey(std::u16string_view library, std::u16string_view procedure) {
  return rt::LowerCase(GetFileNamePart(library)) + u"!" + rt::LowerCase(procedure);
}

void WinPal::AllowProcedure(std::u16string_view library, std::u16string_view procedure) {
  if (!allowed_) allowed_ = NewDictionary();
  if (!allowed_) return;
  const rt::Variant key(ProcedureKey(library, procedure));
  if (!allowed_->Exists(key)) allowed_->Add(key, rt::Variant(true));
}

bool WinPal::IsProcedureAllowed(std::u16string_view library, std::u16string_view procedure) {
  if (allowAll_) return true;
  if (allowed_ && allowed_->Exists(rt::Variant(ProcedureKey(library, procedure)))) return true;
  return OnFixedList(rt::LowerCase(GetFileNamePart(library)), rt::LowerCase(procedure));
}

rt::Variant WinPal::CallProcedure(std::u16string_view library, std::u16string_view procedure,
                                  const rt::Array& arguments, int16_t, DialogService* dialogs) {
  if (library.find_first_of(u"\\/") != std::u16string_view::npos)
    rt::Raise(453, kSource, u"Calling procedure failed: DLL path separators are prohibited.");
  if (!IsProcedureAllowed(library, procedure))
    rt::Raise(453, kSource,
              u"Calling procedure '" + std::u16string(procedure) + u"' in '" + std::u16string(library) +
                  u"' is restricted by security policy.");

  const std::span<const rt::Variant> args(arguments.items);
  const std::u16string name = rt::LowerCase(rt::Trim(procedure));
  if (name == u"sleep") {
    SleepProcedure(args);
    return {};
  }
  if (name == u"gettickcount" || name == u"gettickcount64")
    return rt::Variant(static_cast<int32_t>(sys::TickCount32()));
  if (name == u"beep") return rt::Variant(BeepProcedure(procedure, args));
  if (name == u"getsystemmetrics") return rt::Variant(SystemMetricsProcedure(procedure, args));
  if (name == u"messagebox" || name == u"messageboxa" || name == u"messageboxw") {
    // The system's argument order: owner window (not used), text, caption, style.
    Dialogs box(dialogs);
    if (args.size() < 4) return rt::Variant(box.ShowMessageBox(u"", 0, u"Quorindale Studio"));
    return rt::Variant(box.ShowMessageBox(rt::ToText(args[1]), rt::ToLong(args[3]), rt::ToText(args[2])));
  }
  rt::Raise(453, kSource, u"Specified DLL could not be loaded: " + std::u16string(library));
}

}  // namespace platform
