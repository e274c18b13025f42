// The form-session state that the core's module and form methods share with
// the interpreter: the database that CurrentDb yields, the host UI context
// (MsgBox and InputBox become host requests while it is on) and the capture
// of one run (control values the page sent and the code assigned, the focus
// control, the Debug.Print log, the queued UI actions).
//
// Process-wide, one capture per process; all on the one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "automation/collection.h"
#include "automation/dictionary.h"
#include "automation/variant.h"

namespace vba {

struct FormSessionState {
  // The database CurrentDb yields in interpreted code (GetCurrentDb); null
  // until the core or the self-test sets one. Never cleared by a close.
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

// The process's state; its objects are released by rt::ShutdownSingletons.
FormSessionState& FormSession();

// Sets InterpreterDatabase (null: Nothing), releasing the previous one.
void SetInterpreterDatabase(rt::ObjectPtr database);

// Sets the host UI context. Turning it on also creates the run's control
// Dictionaries that are missing, empties the focus control and the debug
// log and starts a new empty RunUiActions; turning it off changes nothing
// else, so the captured state stays readable after the run.
void SetHostUiContext(bool enabled, std::u16string_view operationId);

// Starts the capture of one run: new empty control Dictionaries, empty focus
// and log, a new empty RunUiActions.
void BeginRunCapture();

// Stores one property value of a control (an object by reference): the
// control's entry is created on first use with "__name"; an empty control
// key stores nothing. markChanged records the control in ChangedControls.
void SetSessionControlValue(std::u16string_view controlName, std::u16string_view propertyName,
                            const rt::Variant& value, bool markChanged);

// The key of a control or property name: trimmed and lower-cased.
std::u16string SessionKey(std::u16string_view name);

}  // namespace vba
