// The bridge between interpreted code and the procedures its modules
// declare with Declare: the registry of declared procedures and the guarded
// call of one of them through the platform's interop facet, which performs
// (emulates) it. Every call passes the allow check first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace vba {

struct InterpreterSession;

struct DeclaredProcedure {
  std::u16string DeclaredName;    // the name interpreted code calls
  std::u16string LibraryName;     // the library as written in the declaration
  std::u16string EntryName;       // the procedure to call in the library
  std::u16string ReturnTypeName;  // the declared return type word
};

struct ModuleImage;

// The procedures the code of one interpreter session declared: each
// module's Declare statements, taken when the session first enters the
// module, in that order. Two sessions share none.
class DeclareRegistry {
 public:
  // The first entry of the name (any case), or null.
  const DeclaredProcedure* Find(std::u16string_view name) const;
  bool Empty() const { return entries_.empty(); }
  // Adds the procedure; a name already declared keeps its first entry.
  void Register(DeclaredProcedure procedure);
  // Registers the module's declarations, once per module text.
  void TakeModule(const ModuleImage& image);

 private:
  std::vector<DeclaredProcedure> entries_;
  std::vector<uint64_t> modules_;  // the ids of the modules taken
};

// The library name without a folder ("\" or "/"), with ".dll" appended when
// what is left has no ".": "C:\Windows\System32\User32" -> "User32.dll".
std::u16string NormalizeLibraryName(std::u16string_view library);

// The Variant type code of a declared type word (trimmed, any case): long
// and longptr 3, integer 2, string 8, boolean 11, double 5, single 4, byte
// 17, currency 6, date 7, object 9, anything else 12.
int16_t MapDeclareParamType(std::u16string_view word);

// True when the platform allows the procedure of the library, the library
// taken by its normalised name.
bool IsDeclareAllowed(std::u16string_view library, std::u16string_view procedure);
// Allows one more pair, registered with the platform (the one allow list);
// a failing registration is ignored.
void AddAllowedApi(std::u16string_view library, std::u16string_view procedure);

// Calls the session's declared procedure (first entry whose name
// equals `name` without regard to case) with the evaluated arguments and returns its result.
// Raises 453 (source "DeclareBridge.InvokeDeclare") for a name that is not
// declared and for a pair the allow check refuses; the platform's own
// errors pass through.
rt::Variant InvokeDeclare(const InterpreterSession& session, std::u16string_view name, const rt::Array& arguments);

}  // namespace vba
