// Built-in functions that reach outside the expression: the clock, the
// database (domain aggregates), new objects and arrays, the user (message
// and input boxes), the process environment, the file system and the QR
// code writer.
#include <string>
#include <vector>

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/error.h"
#include "automation/text.h"
#include "platform/os_path.h"
#include "platform/win_pal.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "vba/exec/interpreter_session.h"
#include "vba/eval/builtins.h"
#include "vba/eval/domain_aggregates.h"
#include "vba/eval/host_ui.h"
#include "vba/eval/names.h"
#include "vba/eval/outside_access.h"
#include "vba/eval/qr_code_writer.h"
#include "vba/eval/text_helpers.h"
#include "vba/exec/form_session.h"

namespace vba {

namespace {

using rt::Variant;

// Used only when the call has no title argument; an explicit empty title is passed on as given.
constexpr std::u16string_view kInputBoxTitle = u"Quorindale";

// ---- Dates -------------------------------------------------------------------------

Variant Today(const CallArgs&) { return Variant::FromDate(rt::LocalNowSerial(false)); }

// Keeps the time of day, which the false in Today leaves out.
Variant Now(const CallArgs&) { return Variant::FromDate(rt::LocalNowSerial()); }

// The argument may be text or a serial number, and a time of day does not matter: 45356.75 is 5
// March 2024, so Day gives 5. Null raises 94.
Variant Year(const CallArgs& a) { return Variant(static_cast<int16_t>(rt::DateParts(a.Date(0)).year)); }
Variant Month(const CallArgs& a) { return Variant(static_cast<int16_t>(rt::DateParts(a.Date(0)).month)); }
Variant Day(const CallArgs& a) { return Variant(static_cast<int16_t>(rt::DateParts(a.Date(0)).day)); }

// ---- Domain aggregates ---------------------------------------------------------------

template <const char16_t* Name>
Variant Domain(const CallArgs& a) {
  // The arguments are taken through their source rather than as ready values, and evaluated in the
  // order expression, domain, criteria. Without a third argument the criteria are the empty text.
  const std::u16string expression = EvalStringArgument(a.Run(), a.Source(0));
  const std::u16string domain = EvalStringArgument(a.Run(), a.Source(1));
  const std::u16string criteria = a.Count() >= 3 ? EvalStringArgument(a.Run(), a.Source(2)) : std::u16string();
  return EvaluateDomainAggregate(a.Session(), Name, expression, domain, criteria);
}
// A string literal cannot be a template argument, so each name is an array with static storage
// that Domain can be instantiated on.
constexpr char16_t kDLookup[] = u"DLOOKUP";
constexpr char16_t kDSum[] = u"DSUM";
constexpr char16_t kDCount[] = u"DCOUNT";
constexpr char16_t kDAvg[] = u"DAVG";
constexpr char16_t kDMin[] = u"DMIN";
constexpr char16_t kDMax[] = u"DMAX";

// ---- Objects and arrays ------------------------------------------------------------------

Variant CurrentDb(const CallArgs& a) { return Variant(GetCurrentDb(a.Session())); }

Variant CreateObject(const CallArgs& a) {
  // The dictionary is the one class created here; "  Scripting.DICTIONARY " finds it too. Another
  // name gives Nothing without an error, so scripts have to test the result. Null raises 94, since
  // String, unlike Text, has no default.
  if (rt::LowerCase(rt::Trim(a.String(0))) == u"scripting.dictionary") return Variant(platform::NewDictionary());
  return Variant::Nothing();
}

// Without arguments the array is empty, with bounds 0 and -1.
Variant ArrayOfArguments(const CallArgs& a) {
  std::vector<Variant> values;
  for (int32_t i = 0; i < a.Count(); ++i) values.push_back(a.Value(i));
  return Variant(rt::Array::FromList(std::move(values)));
}

// LBound (upper false) or UBound of dimension 1, or of the second argument.
Variant Bound(const CallArgs& a, bool upper) {
  const Variant v = a.Value(0);
  // Read before the type of the value is looked at, so a Null dimension raises its error for plain
  // values as well.
  const int32_t dimension = a.Count() == 1 ? 1 : a.Long(1);
  if (v.isByteArray()) {
    if (dimension != 1) rt::Raise(9, {});
    return Variant(upper ? v.bytes().ubound() : v.bytes().lbound);
  }
  // A value that is no array has the bounds of an empty one, 0 and -1, so a loop from LBound to
  // UBound runs zero times.
  if (!v.isArray()) return Variant(int32_t{upper ? -1 : 0});
  return Variant(upper ? v.array().ubound(dimension) : v.array().lbound(dimension));
}

// ---- Dialogs -------------------------------------------------------------------------------

Variant InputBox(const CallArgs& a) {
  const std::u16string prompt = a.String(0);
  const std::u16string title = a.Count() >= 2 ? a.String(1) : std::u16string(kInputBoxTitle);
  const std::u16string defaultText = a.Count() >= 3 ? a.String(2) : std::u16string();
  // With a host UI the question goes to the host and its answer is turned into text; otherwise a
  // dialog of this process asks. The three texts are evaluated before either path is chosen.
  if (a.Session().formSession.HostUiEnabled) {
    // Copied: requests served while the host answers may start runs of their own.
    const std::u16string operationId = a.Session().formSession.HostUiOperationId;
    return Variant(rt::ToText(HostUiCall(a.Session(), u"ui.inputBox", prompt, title, 0, operationId, defaultText)));
  }
  return Variant(platform::Dialogs(a.Session().dialogs).ShowInputBox(prompt, title, defaultText));
}

Variant MsgBox(const CallArgs& a) {
  const std::u16string prompt = a.String(0);
  // Missing buttons count as 0. A missing title stays empty, where InputBox has a default of its
  // own.
  const int32_t buttons = a.Count() >= 2 ? a.Long(1) : 0;
  const std::u16string title = a.Count() >= 3 ? a.String(2) : std::u16string();
  return Variant(ShowMsgBox(a.Session(), prompt, buttons, title));
}

// ---- Environment and files -----------------------------------------------------------------

Variant Environ(const CallArgs& a) {
  const std::u16string name = a.Text(0, u"");
  // Null has become the empty text by now, so it raises 5 as well. A number is read as a name:
  // Environ(1) looks for a variable called "1", not for the first entry.
  if (name.empty()) rt::Raise(5, {});
  CheckOutsideAccess(a.Session(), u"Environ");
  const std::optional<std::string> os = platform::OsPath(name);
  // These names give the same empty text as an unset variable, so a script cannot tell the cases
  // apart. No variable name can contain "=".
  if (!os || os->find('=') != std::string::npos || IsHiddenEnvironmentVariable(*os)) return Variant(u"");
  return Variant(rt::Utf8ToUtf16(sys::GetEnvIgnoringCase(*os).value_or("")));
}


// The names (without folder) of the ordinary files matching the pattern.
std::vector<std::u16string> MatchingFiles(const std::u16string& asked) {
  const bool wholeFolder = asked.empty() || asked.back() == u'\\' || asked.back() == u'/' || asked.back() == u':';
  const std::u16string pattern = wholeFolder ? asked + u"*.*" : asked;
  const size_t cut = pattern.find_last_of(u"\\/");
  // No folder: the working folder; a separator first: the root.
  std::u16string folder = cut == std::u16string::npos ? std::u16string(u".") : pattern.substr(0, cut == 0 ? 1 : cut);
  const std::u16string namePattern = cut == std::u16string::npos ? pattern : pattern.substr(cut + 1);
  // The name pattern needs no such change: it starts behind the last separator and so holds none.
  for (char16_t& c : folder)
    if (c == u'\\') c = u'/';
  std::vector<std::u16string> out;
  const std::optional<std::string> os = platform::OsPath(folder);
  if (!os) return out;
  std::vector<std::string> names;
  try {
    names = sys::ListOrdinaryFiles(*os);
  } catch (const sys::SysError&) {
    return out;  // no such folder, or one that cannot be read: nothing matches
  }
  for (const std::string& n : names) {
    std::u16string name = rt::Utf8ToUtf16(n);
    // Matches keep the order of the listing, which is the order Dir hands them out in.
    if (rt::FileNameMatches(name, namePattern)) out.push_back(std::move(name));
  }
  return out;
}

Variant Dir(const CallArgs& a) {
  CheckOutsideAccess(a.Session(), u"Dir");
  // The search lives in the session, so there is one at a time: a Dir with a pattern inside a loop
  // over Dir() ends the outer walk.
  DirSearch& s = a.Session().dirSearch;
  if (a.Count() >= 1) {
    // Evaluated before the reset, so an error in the argument leaves the running search as it was.
    const std::u16string pattern = a.Text(0, u"");
    s = DirSearch();
    s.matches = MatchingFiles(pattern);
    // The search stays closed here, so a Dir() after a pattern without matches raises 5.
    if (s.matches.empty()) return Variant(u"");
    s.open = true;
    // Match 0 is returned right away, so the next call starts at 1.
    s.next = 1;
    return Variant(s.matches.front());
  }
  if (!s.open) rt::Raise(5, {});
  // With two matches, the pattern call returns the first, Dir() the second, the next Dir() the
  // empty text while closing the search, and one more raises 5.
  if (s.next >= s.matches.size()) {
    s = DirSearch();
    return Variant(u"");
  }
  return Variant(s.matches[s.next++]);
}

Variant CreateQrCode(const CallArgs& a) {
  const std::u16string text = a.Text(0, u"");
  const std::u16string path = a.Text(1, u"");
  // A Null size falls back to "8" as a missing one does. Halves round to the even number: "2.5"
  // gives 2 and 3.5 gives 4.
  const int32_t pixels = a.Count() == 2 ? 8 : rt::RoundToLong(rt::Val(a.Text(2, u"8")));
  const std::u16string level = a.Count() < 4 ? std::u16string(u"M") : a.Text(3, u"M");
  return Variant(WriteQrCode(a.Session(), text, path, pixels, level));
}

// Each row holds the name, the function and the largest number of arguments; ARRAY sets no limit.
// Too few arguments are not caught by the table but surface when the function reads one that is
// absent, as error 9 for Day().
constexpr Builtin kEnvironmentBuiltins[] = {
    {u"DATE", Today, 0},
    {u"NOW", Now, 0},
    {u"YEAR", Year, 1},
    {u"MONTH", Month, 1},
    {u"DAY", Day, 1},
    {u"DLOOKUP", Domain<kDLookup>, 3},
    {u"DSUM", Domain<kDSum>, 3},
    {u"DCOUNT", Domain<kDCount>, 3},
    {u"DAVG", Domain<kDAvg>, 3},
    {u"DMIN", Domain<kDMin>, 3},
    {u"DMAX", Domain<kDMax>, 3},
    {u"CURRENTDB", CurrentDb, 0},
    {u"CREATEOBJECT", CreateObject, 1},
    {u"ARRAY", ArrayOfArguments},
    {u"LBOUND", [](const CallArgs& a) { return Bound(a, false); }, 2},
    {u"UBOUND", [](const CallArgs& a) { return Bound(a, true); }, 2},
    {u"INPUTBOX", InputBox, 3},
    {u"MSGBOX", MsgBox, 3},
    {u"ENVIRON", Environ, 1},
    {u"ENVIRON$", Environ, 1},
    {u"DIR", Dir, 1},
    {u"DIR$", Dir, 1},
    {u"CREATEQRCODE", CreateQrCode, 4},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const Builtin> EnvironmentBuiltins() { return kEnvironmentBuiltins; }

}  // namespace vba
