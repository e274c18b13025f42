// Phase 10: a compiled package built from the target, opened as the classic
// window's database, and its design lock: data queries, data changes, form
// binding and interpreted code work; the table, form and code design views
// and the schema statements are refused.
#include "automation/conv.h"
#include "reports/compiled_package.h"
#include "reports/design_text_view.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"
#include "shell_core/code_window_text.h"
#include "shell_core/current_rows.h"
#include "shell_core/ddl_statement.h"
#include "shell_core/shell_state.h"
#include "sys/fs.h"

namespace selftest {
namespace {

const std::u16string kBonusModule = JoinLines({
    u"Function CalcBonus() As Double",
    u"    Dim base As Double",
    u"    base = 1000#",
    u"    CalcBonus = base * 0.15",
    u"End Function",
});

// A refusal counts only when no text came back and the message carries the lock's wording. A call
// that fails for another reason, such as an unknown table, leaves a different message and gives
// false.
template <typename Lines>
bool Denied(const Lines& lines, const std::u16string& errorText) {
  return !lines && errorText.find(u"Design access denied") != std::u16string::npos;
}

// The stages build on one another: 21.1 writes the package, 21.2 opens it in run.shell, and the
// later shell calls work on the database that shell then holds. Moving 21.2 down would leave them
// on whatever was open before.
void RunCompiledPackagePhase(SelfTestRun& run) {
  run.Log(u"  [Stage 21] Starting Compiled Application Package & Design Lock Tests");
  const std::u16string& source = run.targetPath;
  const std::u16string package = run.ScratchFile(u"Quorindale_LiveTest_Compiled.accde");
  // Clears a package left by an earlier run, so that the FileExists test in 21.1 speaks for this
  // build.
  DeleteScratchFile(package);

  std::u16string errorText;
  run.Stage(u"Stage 21.1 Native Compiled Application Package Export (.accde)", [&] {
    const bool built = reports::CompiledPackageBuilder(*run.session, source, package, errorText);
    const bool exists = sys::FileExists(rt::Utf16ToUtf8(package));
    return StageResult{built && exists,
                       u"ExportSuccess=" + Flag(built) + u", FileExists=" + Flag(exists) + u", Err=" + errorText};
  });

  run.Stage(u"Stage 21.2 Compiled Package Recognition & IsCompiledLocked Verification", [&] {
    const bool opened = classic::OpenDatabaseFile(*run.shell, package, errorText);
    const bool locked = classic::IsDesignLocked(*run.shell);
    return StageResult{opened && locked, u"Opened=" + Flag(opened) + u", IsCompiledLocked=" + Flag(locked)};
  });

  run.Stage(u"Stage 21.3 Data Queries & Runtime Operations in Compiled Package", [&] {
    // The datasheet is opened first because GetRecordCount takes only the shell and names no
    // table.
    const bool shown = classic::OpenDatasheet(*run.shell, u"Employees", errorText);
    const int32_t rows = classic::GetRecordCount(*run.shell);
    // The INSERT goes through RunDdlStatement, as the DROP in 21.6 does. Together they show that
    // the lock tells data changes from schema changes and does not close the whole route.
    const bool inserted = classic::RunDdlStatement(*run.shell,
        u"INSERT INTO Employees (EmpID, FullName, Balance, Dept) VALUES (999, 'CompiledUser', 95000, 'IT')", errorText);
    return StageResult{shown && rows > 0 && inserted,
                       u"SelectOk=" + Flag(shown) + u", Rows=" + Num(rows) + u", InsertOk=" + Flag(inserted)};
  });

  run.Stage(u"Stage 21.4 Native Forms & VBA Logic Execution in Compiled Package", [&] {
    const bool bound = classic::OpenRecordSource(*run.shell, u"Employees", errorText);
    // The module text comes from kBonusModule, so this half of the stage tests that the
    // interpreter still runs, while OpenRecordSource tests the binding.
    const ProcedureResult bonus = RunModuleProcedure(*run.session, kBonusModule, u"CalcBonus");
    const bool computed = bonus.number == 150;
    return StageResult{bound && computed, u"FormBindOk=" + Flag(bound) + u", VbaBonusResult=" + bonus.text};
  });

  run.Stage(u"Stage 21.5 Strict Denial of Table, Form, and VBA Design Views", [&] {
    // One message per view, so that the refusal of one cannot satisfy Denied for another.
    std::u16string tableError, formError, codeError;
    const auto tableText = reports::TableDesignText(*run.session, u"Employees", tableError);
    const auto formText = reports::FormLayoutSpecText(*run.session, u"Employees", formError);
    const auto codeText = classic::BuildVbaCodeWindowText(*run.shell, u"Module1", codeError);
    return StageResult{Denied(tableText, tableError) && Denied(formText, formError) && Denied(codeText, codeError),
                       u"TblDenied=" + Flag(!tableText) + u", FormDenied=" + Flag(!formText) + u", VbaDenied=" +
                           Flag(!codeText)};
  });

  run.Stage(u"Stage 21.6 Rejection of Schema Modifications (DDL CREATE/ALTER/DROP)", [&] {
    const bool created = classic::CreateTableFromDesign(*run.shell, u"IllegalTable", u"ID LONG", errorText);
    const bool dropped = classic::RunDdlStatement(*run.shell, u"DROP TABLE Employees", errorText);
    const bool refused = errorText.find(u"Design access denied") != std::u16string::npos;
    return StageResult{!created && !dropped && refused, u"CreateBlocked=" + Flag(!created) + u", DropBlocked=" +
                                                            Flag(!dropped) + u", Err=" + errorText};
  });
}

}  // namespace

// The numbers listed are those in the stage titles above; a stage added or renumbered there must
// be changed here too.
void RunCompiledPackageStages(SelfTestRun& run) {
  RunPhase(run, u"Phase 10 (compiled package)", {u"21.1", u"21.2", u"21.3", u"21.4", u"21.5", u"21.6"},
           [&] { RunCompiledPackagePhase(run); });
}

}  // namespace selftest
