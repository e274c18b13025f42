/*
 * Works out the module, name and argument list of an event's handler and adds a stub for it to the
 * stored class module. DescribeEventProcedure fills the EventProcedure that AddEventProcedure
 * takes; the latter reads the source, searches it for the header and saves only when it had to
 * append. Nothing is remembered between calls.
 */
#include "vba/event_procedures.h"

#include "automation/text.h"
#include "vba/module_saving.h"
#include "vba/project_reader.h"

namespace vba {

std::u16string NewClassModuleText() { return u"Option Compare Database\r\nOption Explicit\r\n"; }

std::u16string EventArgumentList(std::u16string_view eventName) {
  struct Row {
    const char16_t* names[3];
    const char16_t* arguments;
  };
  // Null slots pad the shorter rows and are skipped by the search. An event absent from the table
  // gets "()".
  static constexpr Row kRows[] = {
      {{u"dblclick", u"open", u"dirty"}, u"(Cancel As Integer)"},
      {{u"unload", nullptr, nullptr}, u"(Cancel As Integer)"},
      {{u"keydown", u"keyup", nullptr}, u"(KeyCode As Integer, Shift As Integer)"},
      {{u"keypress", nullptr, nullptr}, u"(KeyAscii As Integer)"},
      {{u"mousemove", u"mousedown", u"mouseup"}, u"(Button As Integer, Shift As Integer, X As Single, Y As Single)"},
  };
  for (const Row& row : kRows)
    for (const char16_t* name : row.names)
      if (name && rt::TextEquals(eventName, name)) return row.arguments;
  return u"()";
}

EventProcedure DescribeEventProcedure(std::u16string_view formName, std::u16string_view controlName,
                                      std::u16string_view eventName) {
  EventProcedure p;
  p.moduleName = u"Form_" + std::u16string(formName);
  // For form "Orders", control "orders" and event "Load" give Form_Load in module Form_Orders;
  // control "cmdOK" and event "Click" give cmdOK_Click there.
  const bool ofForm = rt::TextEquals(controlName, u"Form") || rt::TextEquals(controlName, formName);
  if (ofForm) {
    p.procedureName = u"Form_" + std::u16string(eventName);
    p.objectName = u"Form";
  } else {
    p.procedureName = std::u16string(controlName) + u"_" + std::u16string(eventName);
    p.objectName = controlName;
  }
  p.argumentList = EventArgumentList(eventName);
  return p;
}

std::u16string EventProcedureStub(std::u16string_view procedureName, std::u16string_view argumentList) {
  const std::u16string name(procedureName);
  return u"\r\n\r\nPrivate Sub " + name + std::u16string(argumentList) + u"\r\n    ' Event handler generated for " +
         name + u"\r\nEnd Sub\r\n";
}

int64_t EventProcedureCaretOffset(std::u16string_view text, std::u16string_view procedureName) {
  // In "Private Sub A_Click()" the 12-character needle is found at 8, so the result is 20, the
  // place of the ")".
  const std::u16string needle = rt::UpperCase(u"Sub " + std::u16string(procedureName) + u"(");
  const size_t at = rt::UpperCase(text).find(needle);
  if (at == std::u16string::npos) return -1;
  return static_cast<int64_t>(at + needle.size());
}

bool AddEventProcedure(const ClassicWindowLink& link, objects::Database* db, const EventProcedure& procedure,
                       std::u16string& errorText) {
  errorText.clear();
  std::u16string source = GetModuleSource(db, procedure.moduleName);
  if (rt::Trim(source).empty()) source = NewClassModuleText();
  // An existing header ends the work before any save, so a repeated call adds no second procedure.
  if (EventProcedureCaretOffset(source, procedure.procedureName) >= 0) return true;
  source += EventProcedureStub(procedure.procedureName, procedure.argumentList);
  return SaveVbaModule(link, db, procedure.moduleName, source, errorText);
}

}  // namespace vba
