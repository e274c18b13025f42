// The form-session state that the core's module and form methods share with
// the interpreter: the database that CurrentDb yields, the host UI context
// (MsgBox and InputBox become host requests while it is on) and the capture
// of one run (control values the page sent and the code assigned, the focus
// control, the Debug.Print log, the queued UI actions).
//
// One per interpreter session (InterpreterSession::formSession); the
// functions below take the session whose state they read or change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/collection.h"
#include "automation/dictionary.h"
#include "automation/variant.h"

namespace vba {

struct InterpreterSession;

struct FormSessionState {
  // Session key to that session's module-level variables; made on first use.
  std::shared_ptr<rt::Dictionary> FormSessions;
  std::u16string CurrentSessionKey;
  // The number of the last form session id made for the owner's pages
  // (core::NewFormSessionId: "form_" and the next number).
  uint64_t LastFormSessionNumber = 0;
  // The database CurrentDb yields in interpreted code (GetCurrentDb); null
  // until the owner sets one (vba::Session::SetDatabase keeps it the
  // session's open database; the core sets its own for each run).
  rt::ObjectPtr InterpreterDatabase;
  // Control key (trimmed, lower case) to the control's property Dictionary
  // (lower-case property names; "__name" keeps the control name as first
  // written). Null before the first run that creates it.
  std::shared_ptr<rt::Dictionary> RunControlState;
  // Control key to True for each control the run changed, in order.
  std::shared_ptr<rt::Dictionary> ChangedControls;
  std::u16string FocusControlName;
  std::u16string RunDebugLog;
  std::shared_ptr<rt::Collection> RunUiActions;  // JSON texts, in queue order
  bool HostUiEnabled = false;                    // the interpreter runs for a core request
  std::u16string HostUiOperationId;              // that request's operation id
};

// Sets InterpreterDatabase (null: Nothing), releasing the previous one.
void SetInterpreterDatabase(InterpreterSession& session, rt::ObjectPtr database);

// Sets the host UI context. Turning it on also creates the run's control
// Dictionaries that are missing, empties the focus control and the debug
// log and starts a new empty RunUiActions; turning it off changes nothing
// else, so the captured state stays readable after the run.
void SetHostUiContext(InterpreterSession& session, bool enabled, std::u16string_view operationId);

// Starts the capture of one run: new empty control Dictionaries, empty focus
// and log, a new empty RunUiActions.
void BeginRunCapture(InterpreterSession& session);

// Stores one property value of a control (an object by reference): the
// control's entry is created on first use with "__name"; an empty control
// key stores nothing. markChanged records the control in ChangedControls.
void SetSessionControlValue(FormSessionState& s, std::u16string_view controlName, std::u16string_view propertyName,
                            const rt::Variant& value, bool markChanged);

// The key of a control or property name: trimmed and lower-cased.
std::u16string SessionKey(std::u16string_view name);

// The text made safe inside a JSON string: backslash, quote, CR, LF and tab
// escaped, every other character below U+0020 as \u00XX.
std::u16string EscapeUiJson(std::u16string_view text);

// "[" + the run's UI action texts joined by "," + "]"; "[]" when none.
std::u16string UiActionsJson(const InterpreterSession& session);

// Selects the form session of the id (trimmed, lower-cased; made on first
// use): its module-level variables become the interpreter's module level.
// An empty id keeps the current store.
void GetOrCreateSession(InterpreterSession& session, std::u16string_view sessionId);
// Forgets the session; when it was the current one, the interpreter gets a
// new, empty module level.
void RemoveSession(InterpreterSession& session, std::u16string_view sessionId);

// The formChanges array of the run: one {"control":..,"props":{..}} per
// changed control, in the order first changed.
std::u16string FormChangesJson(const InterpreterSession& session);
// Null and Empty null; Booleans true/false; numbers their text with "."
// decimals; anything else a JSON string.
std::u16string UiValueToJson(const rt::Variant& value);
const std::u16string& GetFocusControlName(const InterpreterSession& session);
const std::u16string& GetDebugLogText(const InterpreterSession& session);

// The core's key readers of one JSON object text (JsonGetString and
// JsonGetScalar of the transport), handed in by the caller: the interpreter
// keeps no JSON reader of its own.
struct JsonKeyReaders {
  std::u16string (*getString)(std::u16string_view json, std::u16string_view key) = nullptr;
  std::u16string (*getScalar)(std::u16string_view json, std::u16string_view key) = nullptr;
};

// Loads the request's "controls" array into the run's control state (nothing
// marked changed): per object with a non-blank "name", the keys value,
// text, caption, listIndex, visible, enabled, locked and rowSource that it
// holds, in that order. A malformed array loads nothing and raises nothing;
// a whole number outside Long in a value raises 6.
void ReadControlsParam(InterpreterSession& session, std::u16string_view requestText, const JsonKeyReaders& readers);

// The text of the array after the key ("[" to its matching "]"), or empty.
std::u16string GetJsonArrayText(std::u16string_view json, std::u16string_view key);
// The texts of the array's top-level objects.
std::vector<std::u16string> SplitJsonObjects(std::u16string_view arrayText);
// The key's number rounded half to even; fallback when missing, null or not
// numeric.
int32_t JsonGetLong(std::u16string_view json, std::u16string_view key, int32_t fallback, const JsonKeyReaders& readers);

// The run context a nested core run replaces: the host UI context and the
// run's capture. A core handler that runs code while another run waits for
// the host saves it first and restores it when its own run ends, so the
// outer run's answer stays complete.
struct SavedRunContext {
  rt::ObjectPtr InterpreterDatabase;
  std::shared_ptr<rt::Dictionary> RunControlState, ChangedControls, ModuleVariables;
  std::u16string FocusControlName, RunDebugLog, HostUiOperationId, CurrentSessionKey;
  std::shared_ptr<rt::Collection> RunUiActions;
  bool HostUiEnabled = false;
};
SavedRunContext SaveRunContext(const InterpreterSession& session);
void RestoreRunContext(InterpreterSession& session, SavedRunContext saved);

}  // namespace vba
