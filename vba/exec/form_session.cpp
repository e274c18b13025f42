/*
 * Keeps the state of an interpreter run and turns it into JSON for the host. A run normally starts
 * with a fresh capture, then ReadControlsParam loads the page's controls through
 * SetSessionControlValue without marking them, and controls marked while code runs are later
 * written out by FormChangesJson. Form sessions are separate: selecting one makes its Dictionary
 * the interpreter's module-level variables. The Dictionaries and the action list are held by
 * shared pointers, so saving and restoring a run context swaps pointers and copies no contents.
 */
#include "vba/exec/form_session.h"
#include "vba/exec/statement_text.h"

#include "automation/dispatch.h"
#include "automation/text.h"
#include "automation/conv.h"
#include "platform/win_pal.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/interpreter_session.h"

namespace vba {

// Control, property and session names share this rule, so " TxtA " and "txta" reach the same
// entry.
std::u16string SessionKey(std::u16string_view name) { return rt::LowerCase(rt::Trim(name)); }

void SetInterpreterDatabase(InterpreterSession& session, rt::ObjectPtr database) {
  session.formSession.InterpreterDatabase = std::move(database);
}

void SetHostUiContext(InterpreterSession& session, bool enabled, std::u16string_view operationId) {
  FormSessionState& s = session.formSession;
  s.HostUiEnabled = enabled;
  s.HostUiOperationId.assign(operationId);
  if (!enabled) return;
  // Only missing Dictionaries are made here, so control values loaded before the context is turned
  // on survive. BeginRunCapture replaces them instead.
  if (!s.RunControlState) s.RunControlState = platform::NewDictionary();
  if (!s.ChangedControls) s.ChangedControls = platform::NewDictionary();
  s.FocusControlName.clear();
  s.RunDebugLog.clear();
  s.RunUiActions = rt::Collection::Make();
}

// New objects are assigned rather than the old ones cleared, because a SavedRunContext may still
// point to the old ones. Call it before ReadControlsParam, or the loaded values are dropped. The
// host flag and operation id stay as they are.
void BeginRunCapture(InterpreterSession& session) {
  FormSessionState& s = session.formSession;
  s.RunControlState = platform::NewDictionary();
  s.ChangedControls = platform::NewDictionary();
  s.FocusControlName.clear();
  s.RunDebugLog.clear();
  s.RunUiActions = rt::Collection::Make();
}

void SetSessionControlValue(FormSessionState& s, std::u16string_view controlName, std::u16string_view propertyName,
                            const rt::Variant& value, bool markChanged) {
  if (!s.RunControlState) s.RunControlState = platform::NewDictionary();
  if (!s.ChangedControls) s.ChangedControls = platform::NewDictionary();
  const std::u16string key = SessionKey(controlName);
  if (key.empty()) return;
  std::shared_ptr<rt::Dictionary> props;
  // A missing entry, or one that holds no Dictionary, leaves props null and is replaced by a new
  // entry below.
  if (const rt::Variant* held = s.RunControlState->Find(key); held && held->isObject()) {
    props = std::dynamic_pointer_cast<rt::Dictionary>(held->object());
  }
  if (!props) {
    props = platform::NewDictionary();
    // Written when the entry is created, so a control first stored as "TxtA" and later as "txta"
    // is still reported as "TxtA".
    props->SetItem(rt::Variant(u"__name"), rt::Variant(rt::Trim(controlName)));
    s.RunControlState->SetItem(rt::Variant(key), rt::Variant(props));
  }
  props->SetItem(rt::Variant(SessionKey(propertyName)), value);
  // A control already recorded is left alone, which keeps the order of first change.
  if (markChanged && !s.ChangedControls->Exists(rt::Variant(key))) {
    s.ChangedControls->SetItem(rt::Variant(key), rt::Variant(true));
  }
}

std::u16string EscapeUiJson(std::u16string_view text) { return rt::EscapeJsonText(text, false); }

std::u16string UiActionsJson(const InterpreterSession& session) {
  const FormSessionState& s = session.formSession;
  if (!s.RunUiActions || s.RunUiActions->Count() == 0) return u"[]";
  std::u16string out = u"[";
  for (int32_t i = 1; i <= s.RunUiActions->Count(); ++i) {
    if (i > 1) out += u',';
    // The items are finished JSON objects, so they are joined as they are; escaping them again
    // would break them. ItemAt counts from 1.
    out += rt::ToText(s.RunUiActions->ItemAt(i));
  }
  return out + u"]";
}

void GetOrCreateSession(InterpreterSession& session, std::u16string_view sessionId) {
  FormSessionState& s = session.formSession;
  InterpreterScopes& scopes = session.scopes;
  if (!s.FormSessions) s.FormSessions = platform::NewDictionary();
  const std::u16string key = SessionKey(sessionId);
  // Set before the test for an empty id, so an empty id clears the current key while the
  // module-level variables stay in place.
  s.CurrentSessionKey = key;
  if (key.empty()) {
    if (!scopes.GlobalVariables) scopes.GlobalVariables = platform::NewDictionary();
    return;
  }
  const rt::Variant k(key);
  if (!s.FormSessions->Exists(k)) s.FormSessions->SetItem(k, rt::Variant(platform::NewDictionary()));
  // GlobalVariables and the stored entry are the same Dictionary, so variables the code sets are
  // kept for the session's next selection without copying back.
  scopes.GlobalVariables = std::dynamic_pointer_cast<rt::Dictionary>(s.FormSessions->Item(k).object());
}

void RemoveSession(InterpreterSession& session, std::u16string_view sessionId) {
  FormSessionState& s = session.formSession;
  if (!s.FormSessions) return;
  const std::u16string key = SessionKey(sessionId);
  if (key.empty()) return;
  if (s.FormSessions->Exists(rt::Variant(key))) s.FormSessions->Remove(rt::Variant(key));
  // Removing the entry does not release the Dictionary that GlobalVariables still points to.
  // Without this step the code would go on seeing the variables of the forgotten session.
  if (s.CurrentSessionKey == key) {
    s.CurrentSessionKey.clear();
    session.scopes.GlobalVariables = platform::NewDictionary();
  }
}

std::u16string UiValueToJson(const rt::Variant& value) {
  if (rt::IsNullOrEmpty(value)) return u"null";
  if (value.isBoolean()) return value.boolean() ? u"true" : u"false";
  if (value.isNumberKind()) {
    std::u16string text = rt::ToText(value);
    // A decimal comma would end the value in JSON, so "1,5" becomes "1.5".
    for (char16_t& c : text)
      if (c == u',') c = u'.';
    return text;
  }
  return u"\"" + EscapeUiJson(rt::ToText(value)) + u"\"";
}

// ChangedControls decides which controls appear, but a reported control lists all its stored
// properties. If the page sent a caption and the code then changed the value, both are in "props".
std::u16string FormChangesJson(const InterpreterSession& session) {
  const FormSessionState& s = session.formSession;
  if (!s.ChangedControls || !s.RunControlState || s.ChangedControls->Count() == 0) return u"[]";
  std::u16string out = u"[";
  bool first = true;
  for (const std::u16string& key : s.ChangedControls->KeyTexts()) {
    // The two Dictionaries are separate objects, so a changed key without a usable entry is
    // skipped. The comma is written after these tests, so a skipped control leaves no gap in the
    // array.
    const rt::Variant* entry = s.RunControlState->Find(key);
    if (!entry || !entry->isObject()) continue;
    const auto props = std::dynamic_pointer_cast<rt::Dictionary>(entry->object());
    if (!props) continue;
    const rt::Variant* written = props->Find(u"__name");
    const std::u16string name = written ? rt::ToText(*written) : key;
    if (!first) out += u',';
    first = false;
    out += u"{\"control\":\"" + EscapeUiJson(name) + u"\",\"props\":{";
    bool firstProp = true;
    for (const std::u16string& prop : props->KeyTexts()) {
      if (prop == u"__name") continue;
      if (!firstProp) out += u',';
      firstProp = false;
      out += u"\"" + EscapeUiJson(prop) + u"\":" + UiValueToJson(*props->Find(prop));
    }
    out += u"}}";
  }
  return out + u"]";
}

const std::u16string& GetFocusControlName(const InterpreterSession& session) {
  return session.formSession.FocusControlName;
}
const std::u16string& GetDebugLogText(const InterpreterSession& session) { return session.formSession.RunDebugLog; }

// The copy shares the run's Dictionaries and action list with the session. A nested run must
// therefore start with BeginRunCapture, since SetHostUiContext keeps existing control Dictionaries
// and the nested run would write into the outer run's. FormSessions is not part of the copy, so
// sessions made meanwhile remain after the restore.
SavedRunContext SaveRunContext(const InterpreterSession& session) {
  const FormSessionState& s = session.formSession;
  SavedRunContext c;
  c.InterpreterDatabase = s.InterpreterDatabase;
  c.RunControlState = s.RunControlState;
  c.ChangedControls = s.ChangedControls;
  c.ModuleVariables = session.scopes.GlobalVariables;
  c.FocusControlName = s.FocusControlName;
  c.RunDebugLog = s.RunDebugLog;
  c.HostUiOperationId = s.HostUiOperationId;
  c.CurrentSessionKey = s.CurrentSessionKey;
  c.RunUiActions = s.RunUiActions;
  c.HostUiEnabled = s.HostUiEnabled;
  return c;
}

void RestoreRunContext(InterpreterSession& session, SavedRunContext c) {
  FormSessionState& s = session.formSession;
  s.InterpreterDatabase = std::move(c.InterpreterDatabase);
  s.RunControlState = std::move(c.RunControlState);
  s.ChangedControls = std::move(c.ChangedControls);
  // Restored together with CurrentSessionKey, because RemoveSession relies on the key to tell
  // whose variables these are.
  session.scopes.GlobalVariables = std::move(c.ModuleVariables);
  s.FocusControlName = std::move(c.FocusControlName);
  s.RunDebugLog = std::move(c.RunDebugLog);
  s.HostUiOperationId = std::move(c.HostUiOperationId);
  s.CurrentSessionKey = std::move(c.CurrentSessionKey);
  s.RunUiActions = std::move(c.RunUiActions);
  s.HostUiEnabled = c.HostUiEnabled;
}

namespace {

// The scan of GetJsonArrayText and SplitJsonObjects: quotes with their
// escapes, and brackets or braces outside strings.
struct JsonScan {
  bool inString = false;
  // Set by a backslash inside a string; the next character is then passed over whatever it is. In
  // "a\"]" the middle quote does not end the string, so the bracket still counts as text.
  bool escaped = false;
  // True when c stands outside every string.
  bool Outside(char16_t c) {
    if (escaped) {
      escaped = false;
      return false;
    }
    if (c == u'\\' && inString) {
      escaped = true;
      return false;
    }
    // The quotes themselves count as not outside, at both ends of a string.
    if (c == u'"') {
      inString = !inString;
      return false;
    }
    return !inString;
  }
};

// Takes true, false, 1 and 0 in any case and with blanks around them; other text, such as yes or
// an empty value, gives the fallback.
bool JsonBool(std::u16string_view raw, bool fallback) {
  const std::u16string t = rt::LowerCase(rt::Trim(raw));
  if (t == u"true" || t == u"1") return true;
  if (t == u"false" || t == u"0") return false;
  return fallback;
}

}  // namespace

// Searches the text rather than parsing it: the quoted key without regard to case, then the next
// colon, then the next "[". The offset key.size() + 2 steps over the key and its two quotes, 10
// characters for controls.
std::u16string GetJsonArrayText(std::u16string_view json, std::u16string_view key) {
  const size_t at = FindNoCase(json, u"\"" + std::u16string(key) + u"\"");
  if (at == std::u16string::npos) return {};
  const size_t colon = json.find(u':', at + key.size() + 2);
  if (colon == std::u16string::npos) return {};
  const size_t open = json.find(u'[', colon + 1);
  if (open == std::u16string::npos) return {};
  JsonScan scan;
  int32_t depth = 0;
  for (size_t i = open; i < json.size(); ++i) {
    if (!scan.Outside(json[i])) continue;
    // The opening bracket itself makes the depth 1, so [1,[2]] runs through 1, 2, 1, 0 and ends at
    // the last bracket. An array that is never closed gives an empty text.
    if (json[i] == u'[') ++depth;
    else if (json[i] == u']' && --depth == 0) return std::u16string(json.substr(open, i - open + 1));
  }
  return {};
}

std::vector<std::u16string> SplitJsonObjects(std::u16string_view arrayText) {
  std::vector<std::u16string> items;
  JsonScan scan;
  int32_t depth = 0;
  size_t start = 0;
  // Leaves out the array's own brackets. Writing the limit as i + 1 avoids the unsigned wrap that
  // size() - 1 would have on an empty text.
  for (size_t i = 1; i + 1 < arrayText.size(); ++i) {
    if (!scan.Outside(arrayText[i])) continue;
    if (arrayText[i] == u'{') {
      if (depth == 0) start = i;
      ++depth;
    } else if (arrayText[i] == u'}') {
      --depth;
      // Objects begin at index 1 or later, so a start of 0 means none is open. In
      // [{"a":{"b":1}},{"c":2}] the inner brace only brings the depth from 2 to 1; the first item
      // ends at index 13, where it reaches 0.
      if (depth == 0 && start >= 1) {
        items.emplace_back(arrayText.substr(start, i - start + 1));
        start = 0;
      }
    }
  }
  return items;
}

int32_t JsonGetLong(std::u16string_view json, std::u16string_view key, int32_t fallback, const JsonKeyReaders& readers) {
  const std::u16string raw = readers.getScalar(json, key);
  if (raw.empty() || rt::LowerCase(raw) == u"null") return fallback;
  // A quoted value is no number for this reader.
  if (raw.front() == u'"') return fallback;
  const std::optional<double> n = rt::TryParseNumberText(raw);
  // A fraction is rounded, so 2.5 gives 2; a number outside Long raises instead of giving the
  // fallback.
  return n ? rt::CLng(*n) : fallback;
}

void ReadControlsParam(InterpreterSession& session, std::u16string_view requestText, const JsonKeyReaders& readers) {
  FormSessionState& s = session.formSession;
  const std::u16string arrayText = GetJsonArrayText(requestText, u"controls");
  // An array text of two characters is "[]". The readers are plain function pointers that may be
  // null, and JsonGetLong calls its reader unchecked, so both are tested before the loop.
  if (arrayText.size() <= 2 || !readers.getString || !readers.getScalar) return;
  for (const std::u16string& item : SplitJsonObjects(arrayText)) {
    const std::u16string name = rt::Trim(readers.getString(item, u"name"));
    if (name.empty()) continue;
    // Tells an absent key from one with an empty or null value. An absent key stores nothing, so
    // the property is not created with a default that the page never sent.
    auto has = [&](std::u16string_view key) {
      return FindNoCase(item, u"\"" + std::u16string(key) + u"\"") != std::u16string::npos;
    };
    if (has(u"value")) {
      std::u16string raw = readers.getScalar(item, u"value");
      // Passing false keeps the page's own values out of ChangedControls; otherwise they would go
      // back to the page as changes.
      SetSessionControlValue(s, name, u"value", rt::JsonScalarToValue(raw), false);
    }
    if (has(u"text")) SetSessionControlValue(s, name, u"text", rt::Variant(readers.getString(item, u"text")), false);
    if (has(u"caption")) SetSessionControlValue(s, name, u"caption", rt::Variant(readers.getString(item, u"caption")), false);
    if (has(u"listIndex")) {
      // A null, quoted or non-numeric listIndex is stored as -1.
      SetSessionControlValue(s, name, u"listindex", rt::Variant(JsonGetLong(item, u"listIndex", -1, readers)), false);
    }
    // An unreadable flag falls back to visible and enabled, and below to not locked.
    if (has(u"visible")) SetSessionControlValue(s, name, u"visible", rt::Variant(JsonBool(readers.getScalar(item, u"visible"), true)), false);
    if (has(u"enabled")) SetSessionControlValue(s, name, u"enabled", rt::Variant(JsonBool(readers.getScalar(item, u"enabled"), true)), false);
    if (has(u"locked")) SetSessionControlValue(s, name, u"locked", rt::Variant(JsonBool(readers.getScalar(item, u"locked"), false)), false);
    if (has(u"rowSource")) {
      SetSessionControlValue(s, name, u"rowsource", rt::Variant(readers.getString(item, u"rowSource")), false);
    }
  }
}

}  // namespace vba
