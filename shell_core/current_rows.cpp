/*
 * Opens a table, saved query or SQL text as the shell's one current recordset and keeps the row
 * count and position stored beside it. OpenRecordSource chooses by the kind of text, OpenDatasheet
 * builds the SELECT for a table, and by default both end in OpenCurrentRows. The state's
 * reusableOpen record ties that function to ReuseSameOpen: the scope arms it, a fresh open fills
 * it while armed, and ReusesLastOpen checks it before the next open.
 */
#include "shell_core/current_rows.h"

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "reports/report_source.h"
#include "shell_core/shell_state.h"
#include "shell_core/sql_names.h"

namespace classic {

namespace {

// The current recordset when it is the one the scope's last open made for
// this text on this database, still open, unedited, and nothing grew the
// file since.
bool ReusesLastOpen(const ShellState& s, const std::u16string& sql, const std::shared_ptr<objects::Database>& db) {
  const ReusableOpen& last = s.reusableOpen;
  if (!last.armed || !s.currentRecordset || last.sql != sql) return false;
  // Both are compared by identity, so a database opened again from the same path, or a recordset
  // set by other code, does not match.
  if (last.database.lock() != db || last.rows.lock() != s.currentRecordset) return false;
  if (!db->IsOpen || db->TotalPages != last.totalPages) return false;
  objects::Recordset& rs = *s.currentRecordset;
  if (!rs.IsOpen() || rs.EditMode() != 0) return false;
  rt::ErrState ignored;
  // Cleared only when the step runs to its end, so a MoveFirst that raises leads to a fresh open.
  // An empty recordset has no first row and passes as it is.
  bool moved = true;
  rt::Step(ignored, [&] {
    if (!(rs.IsBOF() && rs.IsEOF())) rs.MoveFirst();
    moved = false;
  });
  return !moved;
}

}  // namespace

ReuseSameOpen::ReuseSameOpen(ShellState& shell) : shell_(shell) {
  shell_.reusableOpen = ReusableOpen{};
  shell_.reusableOpen.armed = true;
}
ReuseSameOpen::~ReuseSameOpen() { shell_.reusableOpen = ReusableOpen{}; }

bool OpenCurrentRows(ShellState& s, const std::u16string& sql, std::u16string& errorText) {
  rt::ErrState ignored;
  auto db = s.Database();
  if (!db) {
    errorText = u"No database open.";
    return false;
  }
  if (ReusesLastOpen(s, sql, db)) {
    s.recordCount = rt::StepOr(ignored, 0, [&] { return s.currentRecordset->RecordCount(); });
    return true;
  }
  if (s.currentRecordset) rt::Step(ignored, [&] { s.currentRecordset->Close(); });
  s.currentRecordset.reset();
  ReusableOpen& last = s.reusableOpen;
  // The old record is wiped before the open so that a failure cannot leave it matching, while arm
  // keeps the scope alive for the next try.
  const bool arm = last.armed;
  last = ReusableOpen{};
  try {
    s.currentRecordset = reports::OpenReportRows(*db, sql);
  } catch (const rt::Error& e) {
    errorText = e.description;
    last.armed = arm;
    return false;
  }
  s.recordCount = rt::StepOr(ignored, 0, [&] { return s.currentRecordset->RecordCount(); });
  if (arm) last = ReusableOpen{true, db, s.currentRecordset, sql, db->TotalPages};
  return true;
}

bool OpenDatasheet(ShellState& s, const std::u16string& source, std::u16string& errorText, const OpenRetry& retry) {
  auto db = DatabaseForRequest(s, errorText);
  if (!db) return false;
  s.activeRecordSource = source;
  bool ok = false;
  if (db->GetQueryDefs()->Find(rt::Trim(source))) {
    ok = OpenCurrentRows(s, rt::Trim(source), errorText);
  } else {
    // With the filter Dept = 'IT' and the sort ID DESC, Emp List becomes SELECT * FROM [Emp List]
    // WHERE Dept = 'IT' ORDER BY ID DESC. The query branch above applies neither.
    std::u16string sql = u"SELECT * FROM " + reports::BracketedName(rt::Trim(source));
    if (!rt::Trim(s.datasheetFilterText).empty()) sql += u" WHERE " + s.datasheetFilterText;
    if (!rt::Trim(s.datasheetSortText).empty()) sql += u" ORDER BY " + s.datasheetSortText;
    ok = OpenCurrentRows(s, sql, errorText);
  }
  if (ok) return true;
  return retry ? retry(rt::Trim(source), errorText) : false;
}

bool OpenRecordSource(ShellState& shell, const std::u16string& source, std::u16string& errorText,
                      const RecordSourceOpeners& openers) {
  errorText.clear();
  const std::u16string s = rt::Trim(source);
  if (!GetActiveDatabase(shell)) {
    errorText = u"No database currently open.";
    return false;
  }
  auto taken = [&] {
    if (openers.afterOpen) openers.afterOpen();
  };
  if (s.empty()) {
    rt::ErrState ignored;
    if (shell.currentRecordset) rt::Step(ignored, [&] { shell.currentRecordset->Close(); });
    shell.currentRecordset.reset();
    shell.activeRecordSource.clear();
    shell.recordCount = 0;
    shell.recordPosition = 0;
    taken();
    return true;
  }
  bool ok = false;
  if (!IsSqlText(s)) {
    ok = openers.datasheet ? openers.datasheet(s, errorText) : OpenDatasheet(shell, s, errorText);
  } else {
    ok = openers.sqlText ? openers.sqlText(s, errorText) : OpenCurrentRows(shell, s, errorText);
    if (ok) shell.activeRecordSource = s;
  }
  // A failed OpenCurrentRows leaves the earlier count stored, so it is zeroed here; the position
  // then becomes 0, or 1 when there are rows.
  if (!shell.currentRecordset) shell.recordCount = 0;
  shell.recordPosition = shell.recordCount > 0 ? 1 : 0;
  taken();
  return ok;
}

int32_t GetRecordCount(ShellState& s) {
  if (s.currentRecordset) {
    rt::ErrState ignored;
    rt::Step(ignored, [&] { s.recordCount = s.currentRecordset->RecordCount(); });
  }
  return s.recordCount;
}

}  // namespace classic
