// Two sessions in one process, each with its own file: every report, form
// layout, the design lock and interpreted code read the database of the
// session they are handed, each session's boxes are answered by its own
// dialog service, and closing one session's database leaves the other's open.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "forms/form_json.h"
#include "forms/layout_loader.h"
#include "reports/banded_report.h"
#include "reports/classic_database.h"
#include "reports/design_text_view.h"
#include "reports/html_table_report.h"
#include "reports/reports_test_util.h"
#include "sys/fs.h"
#include "ui/scripted_dialogs.h"
#include "vba/eval/expression_tree.h"
#include "vba/eval/outside_access.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/form_session.h"
#include "vba/exec/procedure_runner.h"
#include "vba/session.h"

namespace reports {
namespace {

using namespace testing;

std::vector<std::u16string> StaffFile(const std::u16string& who, int balance) {
  return {u"CREATE TABLE Staff (Name TEXT(50), Dept TEXT(20), Balance DOUBLE)",
          u"INSERT INTO Staff (Name, Dept, Balance) VALUES ('" + who + u"', 'Sales', " +
              rt::U(std::to_string(balance)) + u")"};
}

double GrandTotalOf(vba::Session& session) {
  std::vector<double> groups, totals;
  double grand = -1;
  std::u16string error;
  BandedReportEngine(session, u"Staff", u"Dept", u"Balance", groups, totals, grand, error);
  EXPECT_TRUE(error.empty()) << Utf8(error);
  return grand;
}

TEST(TwoSessions, EachReportsOnItsOwnFile) {
  ReportDb fileA(StaffFile(u"Alice", 10), "a.accdb");
  std::vector<std::u16string> compiled = StaffFile(u"Bruno", 200);
  compiled.push_back(u"CREATE TABLE MSysAppInfo (PropName TEXT(64), PropVal TEXT(255))");
  compiled.push_back(u"INSERT INTO MSysAppInfo (PropName, PropVal) VALUES ('IsCompiledLocked', 'TRUE')");
  ReportDb fileB(compiled, "b.accdb");

  vba::Session a, b;
  std::u16string message;
  ASSERT_TRUE(OpenDatabaseFile(a, fileA.path, message)) << Utf8(message);
  ASSERT_TRUE(OpenDatabaseFile(b, fileB.path, message)) << Utf8(message);
  EXPECT_EQ(a.DatabasePath(), fileA.path);
  EXPECT_EQ(b.DatabasePath(), fileB.path);
  EXPECT_NE(a.Database(), b.Database());

  EXPECT_EQ(GrandTotalOf(a), 10);
  EXPECT_EQ(GrandTotalOf(b), 200);

  const std::string htmlA = fileA / "a.html", htmlB = fileA / "b.html";
  std::u16string error;
  ASSERT_TRUE(ExportTableToHtml(a, u"Staff", rt::U(htmlA), error)) << Utf8(error);
  ASSERT_TRUE(ExportTableToHtml(b, u"Staff", rt::U(htmlB), error)) << Utf8(error);
  const std::string textA = ReadFile(htmlA), textB = ReadFile(htmlB);
  EXPECT_NE(textA.find("Alice"), std::string::npos);
  EXPECT_EQ(textA.find("Bruno"), std::string::npos);
  EXPECT_NE(textB.find("Bruno"), std::string::npos);
  EXPECT_EQ(textB.find("Alice"), std::string::npos);

  // The design lock is the compiled package's session's alone.
  EXPECT_FALSE(IsDesignLocked(a));
  EXPECT_TRUE(IsDesignLocked(b));
  EXPECT_TRUE(TableDesignText(a, u"Staff", error).has_value()) << Utf8(error);
  EXPECT_FALSE(TableDesignText(b, u"Staff", error).has_value());

  CloseDatabase(a);
  EXPECT_FALSE(a.Database());
  EXPECT_FALSE(IsDesignLocked(a));
  EXPECT_FALSE(ExportTableToHtml(a, u"Staff", rt::U(htmlA), error));
  EXPECT_EQ(Utf8(error), "No database open.");
  ASSERT_TRUE(b.Database());
  EXPECT_TRUE(b.Database()->IsOpen);
  EXPECT_EQ(GrandTotalOf(b), 200);
  CloseDatabase(b);
}

TEST(TwoSessions, EachLoadsItsOwnFormsOfOneName) {
  ReportDb fileA(StaffFile(u"Alice", 1), "a.accdb");
  ReportDb fileB(StaffFile(u"Bruno", 2), "b.accdb");
  vba::Session a, b;
  std::u16string message;
  ASSERT_TRUE(OpenDatabaseFile(a, fileA.path, message)) << Utf8(message);
  ASSERT_TRUE(OpenDatabaseFile(b, fileB.path, message)) << Utf8(message);

  // One form name in both files, each saved through its own session.
  for (auto [session, source] : {std::pair{&a, u"SourceA"}, std::pair{&b, u"SourceB"}}) {
    forms::FormLayout layout;
    forms::ResetFormLayout(layout, u"Main");
    layout.RecordSource = source;
    ASSERT_TRUE(forms::SaveCurrentFormAppObject(*session, u"Main", layout, message)) << Utf8(message);
  }
  forms::FormLayout readA, readB;
  ASSERT_TRUE(forms::LoadFormLayoutByName(a, u"Main", readA, message)) << Utf8(message);
  ASSERT_TRUE(forms::LoadFormLayoutByName(b, u"Main", readB, message)) << Utf8(message);
  EXPECT_EQ(Utf8(readA.RecordSource), "SourceA");
  EXPECT_EQ(Utf8(readB.RecordSource), "SourceB");

  CloseDatabase(a);
  forms::FormLayout none;
  EXPECT_FALSE(forms::LoadFormLayout(a, u"Main", none, message));
  EXPECT_EQ(Utf8(message), "No database is open.");
  ASSERT_TRUE(forms::LoadFormLayoutByName(b, u"Main", readB, message)) << Utf8(message);
  EXPECT_EQ(Utf8(readB.RecordSource), "SourceB");
  CloseDatabase(b);
}

TEST(TwoSessions, AWindowsServicesServeOnlyItsSession) {
  ReportDb fileA(StaffFile(u"Alice", 1), "a.accdb");
  vba::Session windowed, plain;
  int windowOpens = 0;
  windowed.window.openDatabaseFile = [&](const std::u16string&, std::u16string& message) {
    ++windowOpens;
    message = u"refused by the window";
    return false;
  };
  windowed.window.isDesignLocked = [] { return true; };
  std::u16string message;
  EXPECT_FALSE(OpenDatabaseFile(windowed, fileA.path, message));
  EXPECT_EQ(Utf8(message), "refused by the window");
  EXPECT_TRUE(OpenDatabaseFile(plain, fileA.path, message)) << Utf8(message);
  EXPECT_EQ(windowOpens, 1);
  EXPECT_TRUE(IsDesignLocked(windowed));
  EXPECT_FALSE(IsDesignLocked(plain));
  CloseDatabase(plain);
}

// A standard module whose procedure writes through CurrentDb and counts its
// calls in a module variable, and a form's event that shows the count in a
// control of the form session.
constexpr char16_t kStaffModule[] =
    u"Dim calls As Long\n"
    u"Function AddStaff(ByVal who)\n"
    u"  calls = calls + 1\n"
    u"  CurrentDb.Execute \"INSERT INTO Staff (Name, Dept, Balance) VALUES ('\" & who & \"', 'Sales', 1)\"\n"
    u"  Debug.Print who\n"
    u"  TempVars!last = who\n"
    u"  AddStaff = calls\n"
    u"End Function\n"
    u"Sub Total_Click()\n"
    u"  calls = calls + 10\n"
    u"  Me!Total = calls & \" for \" & DCount(\"*\", \"Staff\")\n"
    u"End Sub\n";

rt::Variant AddStaff(vba::Session& session, const std::u16string& who) {
  return vba::RunProcedure(session.interpreter, kStaffModule, nullptr, u"AddStaff", rt::Variant(who));
}

TEST(TwoSessions, EachRunsItsOwnCodeFormEventsAndReports) {
  ReportDb fileA(StaffFile(u"Alice", 10), "a.accdb");
  ReportDb fileB(StaffFile(u"Bruno", 200), "b.accdb");
  vba::Session a, b;
  std::u16string message;
  ASSERT_TRUE(OpenDatabaseFile(a, fileA.path, message)) << Utf8(message);
  ASSERT_TRUE(OpenDatabaseFile(b, fileB.path, message)) << Utf8(message);

  // Runs taking turns: each session counts its own calls and writes its own file.
  EXPECT_EQ(rt::ToLong(AddStaff(a, u"Ann")), 1);
  EXPECT_EQ(rt::ToLong(AddStaff(b, u"Ben")), 1);
  EXPECT_EQ(rt::ToLong(AddStaff(a, u"Ada")), 2);
  EXPECT_EQ(Utf8(vba::GetDebugLogText(a.interpreter)), "Ann\nAda");
  EXPECT_EQ(Utf8(vba::GetDebugLogText(b.interpreter)), "Ben");
  EXPECT_EQ(Utf8(rt::ToText(vba::EvalExpr(a.interpreter, u"TempVars!last"))), "Ada");
  EXPECT_EQ(Utf8(rt::ToText(vba::EvalExpr(b.interpreter, u"TempVars!last"))), "Ben");
  EXPECT_EQ(rt::ToLong(vba::EvalExpr(a.interpreter, u"DCount(\"*\", \"Staff\")")), 3);
  EXPECT_EQ(rt::ToLong(vba::EvalExpr(b.interpreter, u"DCount(\"*\", \"Staff\")")), 2);

  // A form's event in a form session of each, as the core runs it for a page.
  for (vba::Session* session : {&a, &b}) {
    vba::SetHostUiContext(session->interpreter, true, u"op");
    vba::GetOrCreateSession(session->interpreter, u"form_1");
    vba::BeginRunCapture(session->interpreter);
    vba::RunProcedure(session->interpreter, kStaffModule, nullptr, u"Total_Click", rt::Variant());
  }
  EXPECT_EQ(Utf8(vba::FormChangesJson(a.interpreter)), R"([{"control":"Total","props":{"value":"10 for 3"}}])");
  EXPECT_EQ(Utf8(vba::FormChangesJson(b.interpreter)), R"([{"control":"Total","props":{"value":"10 for 2"}}])");

  // The reports read what each session's code wrote, and only that.
  EXPECT_EQ(GrandTotalOf(a), 12);
  EXPECT_EQ(GrandTotalOf(b), 201);

  // Without a session nothing runs: there is no current one to fall back on.
  try {
    vba::InterpreterScopes lone;
    vba::EvalExpr(lone, u"CurrentDb.Name");
    ADD_FAILURE() << "code ran without a session";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 91);
  }
  CloseDatabase(a);
  CloseDatabase(b);
}

// Two sessions, each with a file of its own open (Alice's and Bruno's),
// closed when the fixture ends.
struct TwoOpenFiles {
  ReportDb fileA{StaffFile(u"Alice", 1), "a.accdb"};
  ReportDb fileB{StaffFile(u"Bruno", 2), "b.accdb"};
  vba::Session a, b;
  TwoOpenFiles() {
    std::u16string message;
    EXPECT_TRUE(OpenDatabaseFile(a, fileA.path, message)) << Utf8(message);
    EXPECT_TRUE(OpenDatabaseFile(b, fileB.path, message)) << Utf8(message);
  }
  ~TwoOpenFiles() {
    CloseDatabase(a);
    CloseDatabase(b);
  }
};

// A callback in one session's run that runs the other session's code: while
// A's MsgBox waits for its host, the host runs B's code; each run reads and
// writes only its own session's file and TempVars, and A goes on with its own.
TEST(TwoSessions, ACallbackInOneRunRunsTheOtherSessionsCodeApart) {
  constexpr char16_t kModule[] =
      u"Function Who()\n"
      u"  TempVars!who = DLookup(\"Name\", \"Staff\")\n"
      u"  Who = TempVars!who\n"
      u"End Function\n"
      u"Function Probe()\n"
      u"  TempVars!who = DLookup(\"Name\", \"Staff\")\n"
      u"  MsgBox \"wait\"\n"
      u"  Probe = TempVars!who & \"/\" & DLookup(\"Name\", \"Staff\")\n"
      u"End Function\n";
  TwoOpenFiles files;
  vba::Session &a = files.a, &b = files.b;

  rt::Variant inner;
  a.interpreter.hostSender = [&](std::u16string_view, std::u16string_view, std::u16string_view) -> vba::HostAnswer {
    inner = vba::RunProcedure(b.interpreter, kModule, nullptr, u"Who", rt::Variant());
    return {{u"button", u"1"}};
  };
  vba::SetHostUiContext(a.interpreter, true, u"op");
  const rt::Variant outer = vba::RunProcedure(a.interpreter, kModule, nullptr, u"Probe", rt::Variant());
  vba::SetHostUiContext(a.interpreter, false, u"");
  EXPECT_EQ(Utf8(rt::ToText(inner)), "Bruno");
  EXPECT_EQ(Utf8(rt::ToText(outer)), "Alice/Alice");
  EXPECT_EQ(Utf8(rt::ToText(vba::EvalExpr(b.interpreter, u"TempVars!who"))), "Bruno");
}

// A form the session's code opens reads its record source from that
// session's file, not from a database the process shares.
TEST(TwoSessions, EachOpensItsOwnFormsOnItsOwnFile) {
  constexpr char16_t kModule[] =
      u"Function FirstName()\n"
      u"  DoCmd.OpenForm \"Main\"\n"
      u"  Forms!Main.RecordSource = \"SELECT Name FROM Staff\"\n"
      u"  Forms!Main.Requery\n"
      u"  FirstName = Forms!Main.Recordset!Name\n"
      u"End Function\n";
  TwoOpenFiles files;
  vba::Session &a = files.a, &b = files.b;
  EXPECT_EQ(Utf8(rt::ToText(vba::RunProcedure(a.interpreter, kModule, nullptr, u"FirstName", {}))), "Alice");
  EXPECT_EQ(Utf8(rt::ToText(vba::RunProcedure(b.interpreter, kModule, nullptr, u"FirstName", {}))), "Bruno");
}

// The Declare statements a session's code ran through are that session's:
// its other modules call them, another session's code does not find them.
TEST(TwoSessions, EachCallsOnlyWhatItsOwnCodeDeclared) {
  const std::u16string declaring =
      u"Private Declare PtrSafe Function Ticks Lib \"kernel32\" Alias \"GetTickCount\" () As Long\n"
      u"Function Declared()\n Declared = Ticks() >= 0\nEnd Function";
  const std::u16string calling = u"Function Calls()\n On Error Resume Next\n t = Ticks()\n Calls = Err.Number\nEnd Function";
  vba::Session a, b;
  EXPECT_TRUE(rt::CBool(vba::RunProcedure(a.interpreter, declaring, nullptr, u"Declared", {})));
  EXPECT_EQ(rt::ToLong(vba::RunProcedure(a.interpreter, calling, nullptr, u"Calls", {})), 0);
  EXPECT_EQ(rt::ToLong(vba::RunProcedure(b.interpreter, calling, nullptr, u"Calls", {})), 35);
}

// Scripted answers that, while answering the first message box, run the
// other session's code: a box shown inside another session's box.
class AnswerRunningOther : public ui::ScriptedDialogs {
 public:
  std::function<void()> whileShown;
  int32_t ShowMessageBox(std::u16string_view prompt, int32_t style, std::u16string_view title) override {
    if (whileShown) std::exchange(whileShown, nullptr)();
    return ScriptedDialogs::ShowMessageBox(prompt, style, title);
  }
};

// Each session's MsgBox, InputBox and the MessageBox of a Declare call are
// answered by the dialog service it was lent, also when one session's code
// runs while the other's box is up; a session lent none raises 5 and shows
// nothing anywhere.
TEST(TwoSessions, EachAnswersItsBoxesWithItsOwnDialogs) {
  constexpr char16_t kModule[] =
      u"Private Declare PtrSafe Function Box Lib \"user32\" Alias \"MessageBoxW\" "
      u"(ByVal h As LongPtr, ByVal t As String, ByVal c As String, ByVal s As Long) As Long\n"
      u"Function Ask(who)\n"
      u"  Ask = MsgBox(\"Keep \" & who & \"?\", vbYesNo, who) & \"/\" & InputBox(\"Name?\", who, who) & \"/\" & "
      u"Box(0, \"Sure?\", who, 1)\n"
      u"End Function\n";
  vba::Session a, b, none;
  AnswerRunningOther dialogsA;
  ui::ScriptedDialogs dialogsB;
  a.interpreter.dialogs = &dialogsA;
  b.interpreter.dialogs = &dialogsB;
  dialogsA.messageAnswers = {6, 2};
  dialogsA.inputAnswers = {std::u16string(u"Ann")};
  dialogsB.messageAnswers = {7, 1};
  dialogsB.inputAnswers = {std::u16string(u"Ben")};
  rt::Variant inner;
  dialogsA.whileShown = [&] { inner = vba::RunProcedure(b.interpreter, kModule, nullptr, u"Ask", {rt::Variant(u"B")}); };

  const rt::Variant outer = vba::RunProcedure(a.interpreter, kModule, nullptr, u"Ask", {rt::Variant(u"A")});
  EXPECT_EQ(Utf8(rt::ToText(outer)), "6/Ann/2");
  EXPECT_EQ(Utf8(rt::ToText(inner)), "7/Ben/1");
  const std::pair<const ui::ScriptedDialogs*, std::u16string> answered[] = {{&dialogsA, u"A"}, {&dialogsB, u"B"}};
  for (const auto& [d, who] : answered) {
    ASSERT_EQ(d->messageCalls.size(), 2u);
    EXPECT_EQ(d->messageCalls[0].title, who);
    EXPECT_EQ(d->messageCalls[1].title, who);
    ASSERT_EQ(d->inputCalls.size(), 1u);
    EXPECT_EQ(d->inputCalls[0].defaultText, who);
  }

  for (const char16_t* call : {u"MsgBox(\"x\")", u"InputBox(\"x\")"}) {
    try {
      vba::EvalExpr(none.interpreter, call);
      ADD_FAILURE() << Utf8(call) << " showed a box without a dialog service";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.number, 5) << Utf8(call);
    }
  }
  EXPECT_EQ(dialogsA.messageCalls.size() + dialogsB.messageCalls.size(), 4u);
}

// A folder search Dir opened in one session goes on only there (the other
// session's Dir without arguments has no search to go on with), and a run
// refused outside access refuses it for its own session alone.
TEST(TwoSessions, EachGoesOnWithItsOwnDirSearch) {
  ReportDb folder(StaffFile(u"Alice", 1), "a.accdb");
  for (const char* name : {"one.txt", "two.txt"}) sys::WriteWholeFile(folder / name, "x", 0644, false);
  const std::u16string pattern = rt::U(folder / "*.txt");
  vba::Session a, b;
  const std::u16string first = rt::ToText(vba::EvalExpr(a.interpreter, u"Dir(\"" + pattern + u"\")"));
  EXPECT_TRUE(first == u"one.txt" || first == u"two.txt") << Utf8(first);
  try {
    vba::EvalExpr(b.interpreter, u"Dir()");
    ADD_FAILURE() << "b went on with a's search";
  } catch (const rt::Error& e) {
    EXPECT_EQ(e.number, 5);
  }
  const std::u16string second = rt::ToText(vba::EvalExpr(a.interpreter, u"Dir()"));
  EXPECT_NE(second, first);
  EXPECT_FALSE(second.empty());
  EXPECT_EQ(rt::ToText(vba::EvalExpr(a.interpreter, u"Dir()")), u"");

  // A run that may not reach outside refuses only its own session's Dir.
  {
    const vba::OutsideAccessScope refused(a.interpreter, false);
    try {
      vba::EvalExpr(a.interpreter, u"Dir(\"" + pattern + u"\")");
      ADD_FAILURE() << "a reached the folder while refused";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.number, 70);
    }
    EXPECT_FALSE(rt::ToText(vba::EvalExpr(b.interpreter, u"Dir(\"" + pattern + u"\")")).empty());
  }
  EXPECT_FALSE(rt::ToText(vba::EvalExpr(a.interpreter, u"Dir(\"" + pattern + u"\")")).empty());
}

}  // namespace
}  // namespace reports
