/*
 * Keeps the procedures that a session's modules declare and calls them through the platform. A
 * call looks its name up in the session's registry, passes the allow check and only then reaches
 * the platform. The first entry of a name wins, so the order in which modules are taken decides
 * between equal names.
 */
#include "vba/exec/declare_bridge.h"

#include <algorithm>

#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "platform/win_pal.h"
#include "vba/exec/interpreter_session.h"
#include "vba/exec/module_image.h"

namespace vba {

namespace {

constexpr std::u16string_view kDeclareSource = u"DeclareBridge.InvokeDeclare";

}  // namespace

// The pointer leads into the entry vector, so a later Register or TakeModule can invalidate it;
// use it before anything is added.
const DeclaredProcedure* DeclareRegistry::Find(std::u16string_view name) const {
  for (const DeclaredProcedure& p : entries_)
    if (rt::TextEquals(p.DeclaredName, name)) return &p;
  return nullptr;
}

void DeclareRegistry::Register(DeclaredProcedure procedure) {
  if (!Find(procedure.DeclaredName)) entries_.push_back(std::move(procedure));
}

void DeclareRegistry::TakeModule(const ModuleImage& image) {
  // A module without declarations is not recorded, as taking it again would add nothing.
  if (image.declares.empty() || std::find(modules_.begin(), modules_.end(), image.id) != modules_.end()) return;
  modules_.push_back(image.id);
  for (const DeclaredProcedure& p : image.declares) Register(p);
}

std::u16string NormalizeLibraryName(std::u16string_view library) {
  // The two cuts run in turn, so mixed separators work: "C:\a/b" becomes "a/b", then "b", and ends
  // as "b.dll".
  if (const size_t back = library.rfind(u'\\'); back != std::u16string_view::npos) library = library.substr(back + 1);
  if (const size_t slash = library.rfind(u'/'); slash != std::u16string_view::npos) library = library.substr(slash + 1);
  std::u16string out(library);
  if (out.find(u'.') == std::u16string::npos) out += u".dll";
  return out;
}

int16_t MapDeclareParamType(std::u16string_view word) {
  struct Entry {
    std::u16string_view word;
    int16_t code;
  };
  static constexpr Entry kTypes[] = {{u"long", 3},    {u"longptr", 3}, {u"integer", 2}, {u"string", 8},
                                     {u"boolean", 11}, {u"double", 5},  {u"single", 4},  {u"byte", 17},
                                     {u"currency", 6}, {u"date", 7},    {u"object", 9}};
  const std::u16string w = rt::LowerCase(rt::Trim(word));
  for (const Entry& e : kTypes)
    if (w == e.word) return e.code;
  // An empty word, as for a declaration without a return type, also ends here.
  return 12;
}

// The platform's allow list holds the Windows entry points interpreted code
// may declare (kernel32, user32, ole32, advapi32) together with the pairs
// registered at run time, so the bridge asks it for the normalised library.
bool IsDeclareAllowed(std::u16string_view library, std::u16string_view procedure) {
  return platform::WinPalInterop()->IsProcedureAllowed(NormalizeLibraryName(library), procedure);
}

// Normalises the library just as IsDeclareAllowed does, so a pair added with a folder is found by
// its bare file name.
void AddAllowedApi(std::u16string_view library, std::u16string_view procedure) {
  rt::IgnoreErrors(u"the pair stays refused, which the next call of it reports",
                   [&] { platform::WinPalInterop()->AllowProcedure(NormalizeLibraryName(library), procedure); });
}

rt::Variant InvokeDeclare(const InterpreterSession& session, std::u16string_view name, const rt::Array& arguments) {
  const DeclaredProcedure* found = session.declares.Find(name);
  if (!found) rt::Raise(453, kDeclareSource, u"Specified DLL function not declared: " + std::u16string(name));
  if (!IsDeclareAllowed(found->LibraryName, found->EntryName)) {
    rt::Raise(453, kDeclareSource,
              u"Calling procedure '" + found->EntryName + u"' in '" + found->LibraryName +
                  u"' is restricted by security policy.");
  }
  // The library goes over as the declaration wrote it, not normalised: the check above judges the
  // file name, and the platform then judges the full text.
  return platform::WinPalInterop()->CallProcedure(found->LibraryName, found->EntryName, arguments,
                                                  MapDeclareParamType(found->ReturnTypeName), session.dialogs);
}

}  // namespace vba
