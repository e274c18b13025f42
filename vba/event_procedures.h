// Event-procedure stubs for a form's class module ("Form_" + form name): the
// procedure's name and argument list for an event of the form or of one of
// its controls, the text appended for a new procedure, and adding it to the
// stored module. The code view that then shows the module belongs to the
// classic window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vba/classic_link.h"

namespace objects {
class Database;
}  // namespace objects

namespace vba {

// The text of a new class module: "Option Compare Database" and
// "Option Explicit", each ended by CR LF.
std::u16string NewClassModuleText();

// The argument list of an event, by its name (case ignored): "(Cancel As
// Integer)" for DblClick, Open, Dirty and Unload, the key and mouse lists
// for the key and mouse events, "()" for any other.
std::u16string EventArgumentList(std::u16string_view eventName);

struct EventProcedure {
  std::u16string moduleName;     // "Form_" + form name
  std::u16string procedureName;  // "Form_Load", "cmdOK_Click"
  std::u16string objectName;     // "Form" or the control's name
  std::u16string argumentList;
};

// The event belongs to the form itself when the control name is "Form" or
// the form's name (case ignored).
EventProcedure DescribeEventProcedure(std::u16string_view formName, std::u16string_view controlName,
                                      std::u16string_view eventName);

// The text appended for a new procedure: two CR LF, then the Private Sub
// line, a comment line and "End Sub", each ended by CR LF.
std::u16string EventProcedureStub(std::u16string_view procedureName, std::u16string_view argumentList);

// The 0-based offset just after the "(" of "Sub " + name + "(" (case
// ignored) in the text; -1 when the text has no such header.
int64_t EventProcedureCaretOffset(std::u16string_view text, std::u16string_view procedureName);

// Reads the form's module (a blank one starts as NewClassModuleText), and
// when it has no "Sub <procedure>(" yet appends the stub and saves it with
// SaveVbaModule under the link. True when the module already had the procedure or the save
// succeeded; errorText holds the reason of a failed save.
bool AddEventProcedure(const ClassicWindowLink& link, objects::Database* db, const EventProcedure& procedure,
                       std::u16string& errorText);

}  // namespace vba
