// The DoCmd object behind DoCmd statements outside a host run and behind
// every macro action: it opens and closes runtime forms, touches queries,
// runs SQL through the shared engine and records its requests for the
// classic form view. One per interpreter session (NewDoCmd); its WarningsOn
// flag carries over from one run of the session to the next. Several methods only accept
// their arguments so that code calling them keeps running.
//
// Also here: the Screen object's active form and the queue of pending
// DoCmd requests that the classic form view applies after its own event
// code (nothing applies it in the core or the self-test), each its
// session's too.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "automation/dispatch.h"

namespace vba {

struct InterpreterSession;

class RuntimeDoCmd : public rt::Object {
 public:
  // The DoCmd of the session's code: its forms, Screen, database and
  // pending requests are that session's.
  explicit RuntimeDoCmd(InterpreterSession& session) : session_(session) {}
  std::u16string TypeName() const override { return u"RuntimeDoCmd"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;

  bool WarningsOn = true;

  void SetWarnings(bool on) { WarningsOn = on; }
  // Finds or makes the runtime form, sets its filter from a where condition,
  // keeps OpenArgs when given (Missing: the earlier value stays), requeries
  // it, makes it the Screen's active form and queues the request.
  void OpenForm(const std::u16string& formName, int32_t view, const std::u16string& filterName,
                const std::u16string& whereCondition, int32_t dataMode, int32_t windowMode, const rt::Variant& openArgs);
  // Removes the named form (the active form when the name is empty) from the
  // Forms collection; a close request is queued in every case.
  void Close(int32_t objectType, const std::u16string& objectName, int32_t save);
  void OpenQuery(const std::u16string& queryName, int32_t view, int32_t dataMode);
  // Runs the statement on the shared engine; failures are not reported.
  void RunSQL(const std::u16string& sql, bool useTransaction);
  void Requery(const std::u16string&) {}
  void Hourglass(bool) {}
  void GoToRecord(int32_t, const std::u16string&, int32_t, int32_t) {}
  void GoToControl(const std::u16string&) {}
  // Queues the request for the classic form view, which reports it.
  void OpenReport(const std::u16string& reportName, int32_t, const std::u16string&,
                  const std::u16string& whereCondition, int32_t, const rt::Variant&);
  void Beep();

 private:
  InterpreterSession& session_;
};

// The session's DoCmd object, made on the first call with WarningsOn True.
std::shared_ptr<RuntimeDoCmd> NewDoCmd(InterpreterSession& session);

// The Screen object: its active form (null at first). Each session holds
// its own (InterpreterSession::screen).
struct RuntimeScreen {
  rt::ObjectPtr ActiveForm;
};

// Requests for the classic form view, texts trimmed with one pair of quotes
// removed.
struct PendingDoCmdRequests {
  std::u16string openFormName;
  std::u16string openFormArgument;
  std::u16string openQueryName;
  std::u16string openReportName;
  std::u16string openReportArgument;
  bool closeRequested = false;
};
// The session's.
PendingDoCmdRequests& PendingDoCmd(InterpreterSession& session);
// Forgets every pending request (the classic window closes its database).
void ClearPendingDoCmd(InterpreterSession& session);
void QueueOpenReport(InterpreterSession& session, std::u16string_view reportName, std::u16string_view argument);
void QueueOpenForm(InterpreterSession& session, std::u16string_view formName, std::u16string_view argument);
void QueueCloseForm(InterpreterSession& session);
void QueueOpenQuery(InterpreterSession& session, std::u16string_view queryName);

}  // namespace vba
