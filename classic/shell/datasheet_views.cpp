// Opening a table or a saved query as the window's current recordset and
// showing it in the datasheet view modes (0 and 11).
//
// The datasheet grid with its in-place editing is an area of its own
// (ClassicAreas::refreshDatasheet). Without it bound, the canvas shows the
// rows read-only as a plain drawn table, so what opened can still be seen.
#include <QPainter>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/format.h"
#include "automation/text.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "shell_core/current_rows.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "reports/report_source.h"
#include "ui/drawing_surface.h"
#include "ui/measured_font.h"
#include "ui/system_colors.h"
#include "ui/text_measure.h"

namespace classic {

namespace {

// Copies the UTF-16 text into a QString, so the view need not outlive the call. The cast is there
// because Qt sizes are signed.
QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// The text of a cell as the plain view shows it.
std::u16string CellText(const rt::Variant& v) {
  if (rt::IsNullOrEmpty(v)) return {};
  rt::ErrState ignored;
  // A value that cannot be turned into text shows as "#Error" in its own cell, so one bad value
  // does not stop the rest of the grid from being painted.
  return rt::StepOr(ignored, std::u16string(u"#Error"), [&] { return rt::ToText(v); });
}

// The longest prefix of text that fits in width pixels, with "..." when cut.
std::u16string FitText(const std::u16string& text, int width) {
  if (ui::MeasureTextWidth(text) <= width) return text;
  // The dots are measured together with the text on each pass, so the result fits with them
  // included. If not even one character fits beside them, cut ends up empty and the bare "..." is
  // returned.
  std::u16string cut = text;
  while (!cut.empty() && ui::MeasureTextWidth(cut + u"...") > width) cut.pop_back();
  return cut + u"...";
}

}  // namespace

// The parameter path after a plain open failed: the query's parameters
// resolved or asked. A cancelled prompt fails with an empty errorText.
static bool OpenWithParameters(ShellState& shell, MainForm& form, const std::u16string& nameOrSql,
                               std::u16string& errorText,
                               std::u16string_view failurePrefix) {
  // errorText arrives holding the message of the failed plain open. It is kept because it is the
  // fallback when the parameter attempt fails without a message of its own.
  const std::u16string plainFailure = errorText;
  bool cancelled = false;
  std::u16string message;
  auto rs = form.OpenParameterQuery(nameOrSql, cancelled, message);
  // Tested before the missing recordset, so that a cancel is not reported as an error. Callers
  // that see false with an empty errorText show no failure message.
  if (cancelled) {
    errorText.clear();
    return false;
  }
  if (!rs) {
    errorText = std::u16string(failurePrefix) + (message.empty() ? plainFailure : message);
    return false;
  }
  ShellState& s = shell;
  // The shell's recordset is replaced only once the new one exists; a cancel or a failure above
  // returns before touching it.
  s.currentRecordset = rs;
  rt::ErrState ignored;
  // A count that cannot be read becomes 0, and the open still succeeds.
  s.recordCount = rt::StepOr(ignored, 0, [&] { return rs->RecordCount(); });
  errorText.clear();
  return true;
}

bool MainForm::OpenDatasheet(const std::u16string& source, std::u16string& errorText) {
  // The classic:: prefix is needed because the member of the same name hides the free function.
  // The lambda hands it the parameter path as a fallback, with an empty prefix so that the message
  // goes out unchanged.
  return classic::OpenDatasheet(shell, source, errorText, [this](const std::u16string& name, std::u16string& failure) {
    return OpenWithParameters(shell, *this, name, failure, u"");
  });
}

// Opens the table as the window's current recordset and turns it into text lines: heading, rule,
// one line per record, rule, totals. For records (1, 3.5) and (2, 4) in the fields ID and Qty, the
// last line reads "[SIGMA TOTALS] Count=2 | Sum(Qty)=7.5".
std::vector<std::u16string> BuildTotalsDatasheetText(MainForm& form, const std::u16string& tableName,
                                                     std::u16string& errorText) {
  errorText.clear();
  std::vector<std::u16string> lines;
  if (!form.OpenDatasheet(tableName, errorText) || !form.shell.currentRecordset) return lines;
  auto rs = form.shell.currentRecordset;
  auto db = form.shell.Database();
  std::vector<std::pair<std::u16string, int32_t>> fields;
  auto f = rs->GetFields();
  for (int32_t i = 0; i < f->Count(); ++i) {
    auto field = f->Item(rt::Variant(i));
    fields.emplace_back(field->Name, field->Type);
  }
  std::u16string header = u"[ ";
  for (size_t i = 0; i < fields.size(); ++i) header += (i ? u" | " : u"") + fields[i].first;
  lines.push_back(header + u" ]");
  lines.push_back(std::u16string(88, u'-'));
  rt::ErrState ignored;
  // Being at both ends at once marks a recordset without records. The totals line is still added
  // below in that case.
  if (rs->IsEOF() && rs->IsBOF()) {
    lines.push_back(u"(0 records found in table [" + tableName + u"])");
  } else {
    for (; !rs->IsEOF(); rs->MoveNext()) {
      std::u16string line;
      for (size_t i = 0; i < fields.size(); ++i) {
        const rt::Variant v = rs->GetFieldValue(static_cast<int32_t>(i));
        // Null is spelled out here, unlike in the plain grid, where CellText leaves the cell
        // blank.
        line += (i ? u" | " : u"") + (v.isNull() ? std::u16string(u"<NULL>") : rt::ToText(v));
      }
      lines.push_back(std::move(line));
    }
    // The loop leaves the recordset past its last record. It is still the shell's current one, so
    // it is put back on the first record for whoever reads it next.
    rt::Step(ignored, [&] { rs->MoveFirst(); });
  }
  lines.push_back(std::u16string(88, u'='));
  // The totals are not added up from the lines above: each is a separate query on the table, with
  // the filter text passed as its criteria.
  const std::u16string& criteria = form.shell.datasheetFilterText;
  std::u16string totals = u"[SIGMA TOTALS] ";
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& [name, type] = fields[i];
    if (i) totals += u" | ";
    // Fields with a type number from 2 to 7 are summed, the others counted. A field named ID, in
    // any letter case, is counted even when its type is in that range.
    if (type >= 2 && type <= 7 && rt::UpperCase(name) != u"ID") {
      const rt::Variant sum =
          rt::StepOr(ignored, rt::Variant(0.0), [&] { return db->DSum(reports::BracketedName(name), tableName,
                                                                      criteria); });
      // A sum that comes back Null or empty is replaced by 0 before formatting, so the column
      // still gets a figure.
      totals += u"Sum(" + name + u")=" + rt::FormatValue(rt::IsNullOrEmpty(sum) ? rt::Variant(0.0) : sum, u"0.##");
    } else {
      const rt::Variant count =
          rt::StepOr(ignored, rt::Variant(0), [&] { return db->DCount(reports::BracketedName(name), tableName,
                                                                      criteria); });
      totals += u"Count=" + rt::IntToText(rt::IsNullOrEmpty(count) ? 0 : rt::ToLong(count));
    }
  }
  lines.push_back(totals);
  return lines;
}

void MainForm::OpenTableDatasheet(const std::u16string& tableName) {
  if (shell.totalsRowShown) {
    // The listing is shown in the list panes over the workspace, where it can
    // be read; the view mode and the grid stay as they were.
    SetCaption(u"WorkspaceTitleLabel", u"Datasheet View (with Sigma Totals): [" + tableName + u"]");
    SetCaption(u"PaneCaptionLabel", u"Datasheet Grid + Sigma Totals: [" + tableName + u"]");
    std::u16string errorText;
    const std::vector<std::u16string> lines = BuildTotalsDatasheetText(*this, tableName, errorText);
    if (!errorText.empty()) {
      FillWorkspaceList({u"Notice: " + errorText});
    } else {
      FillWorkspaceList(lines);
      SetStatus(u"Loaded table [" + tableName + u"] with Sigma Totals row.");
    }
    // The canvas and its scroll bar give way to the list panes, which take over the workspace
    // area.
    Hide(u"DatasheetCanvas");
    Hide(u"DatasheetScrollBar");
    Show(u"PaneCaptionLabel", 238, 104, 970, 20);
    Show(u"WorkspaceList", 238, 126, 970, 496);
    if (services_.areas.updateNavigationCaption) services_.areas.updateNavigationCaption();
    return;
  }
  std::u16string errorText;
  // The result is kept, not acted on at once: the view switches to the table even when the open
  // failed, and the status line at the end tells the outcome.
  const bool ok = OpenDatasheet(tableName, errorText);
  CurrentQueryName.clear();
  LayoutWorkspace(0);
  SetCurrentViewKind(shell, 0);
  SetCaption(u"DesignViewButton", u"Design View");
  // A filter in force is said in the title and the status line, with the way
  // to take it off.
  const std::u16string& filter = shell.datasheetFilterText;
  // With the filter [ID] > 1 the note reads " | Filter on: [ID] > 1 (Sort & Filter, 4 clears it)".
  // Without a filter it is empty, so title and status can append it unconditionally.
  const std::u16string filterNote =
      filter.empty() ? std::u16string() : u" | Filter on: " + filter + u" (Sort & Filter, 4 clears it)";
  SetCaption(u"WorkspaceTitleLabel", u"Datasheet View: [" + tableName + u"]" + filterNote);
  SetCaption(u"SqlCommandBox", u"SELECT * FROM [" + tableName + u"]");
  if (services_.areas.updateNavigationCaption) services_.areas.updateNavigationCaption();
  // Comes after the open and the layout, because painting reads the current recordset and, in the
  // plain grid, the canvas height.
  RefreshDatasheet();
  SelectShownObject();
  if (ok)
    SetStatus(u"Loaded table [" + tableName + u"] (" + rt::IntToText(shell.recordCount) +
              u" records) | Fast Datasheet View" + filterNote);
  else if (!errorText.empty())
    SetStatus(u"Notice: " + errorText);
}

void MainForm::OpenQueryDatasheet(const std::u16string& queryName) {
  std::u16string errorText;
  const bool ok = OpenDatasheet(queryName, errorText);
  LayoutWorkspace(11);
  CurrentQueryName = queryName;
  SetCaption(u"WorkspaceTitleLabel", queryName);
  rt::ErrState ignored;
  // Looking up the SQL is optional here: if it fails or finds no query, the command box keeps its
  // text and the datasheet is still shown.
  rt::Step(ignored, [&] {
    if (auto q = shell.Database()->GetQueryDefs()->Find(queryName)) SetCaption(u"SqlCommandBox", q->SQL);
  });
  if (services_.areas.updateNavigationCaption) services_.areas.updateNavigationCaption();
  RefreshDatasheet();
  SelectShownObject();
  std::u16string status = u"Query Tools: [" + queryName + u"] | Datasheet View";
  if (ok) status += u" | " + rt::IntToText(shell.recordCount) + u" record(s)";
  else if (!errorText.empty()) status += u" | " + errorText;
  SetStatus(status);
}

// Returns the SQL text of a saved query. Callers should judge failure by errorText, since each
// failing path returns an empty string and sets a message.
std::u16string GetSavedQuerySql(ShellState& shell, const std::u16string& queryName, std::u16string& errorText) {
  errorText.clear();
  auto db = shell.Database();
  if (!db) {
    errorText = u"No database open.";
    return {};
  }
  // A collection that cannot be read (a damaged catalog) says so.
  std::shared_ptr<objects::QueryDef> q;
  try {
    // The name is trimmed for the lookup, while the messages quote it as it was passed in.
    q = db->GetQueryDefs()->Find(rt::Trim(queryName));
  } catch (const rt::Error& e) {
    errorText = u"Cannot read the saved query " + queryName + u": " + e.description;
    return {};
  }
  if (!q) {
    errorText = u"Query not found: " + queryName;
    return {};
  }
  return q->SQL;
}

bool MainForm::RunSqlToResultView(const std::u16string& sql, std::u16string& errorText) {
  errorText.clear();
  ShellState& s = shell;
  if (!GetActiveDatabase(shell)) {
    errorText = u"No database open.";
    return false;
  }
  // The parameter path runs only if the plain open fails, and takes over its errorText. If the
  // plain open says "X" and the second attempt gives no message, the caller gets "SQL Error: X".
  const bool ok = OpenCurrentRows(shell, sql, errorText) || OpenWithParameters(shell, *this, sql, errorText,
                                                                               u"SQL Error: ");
  // From here on the steps run for a failed statement too, so its text stays in the command box.
  s.activeRecordSource = u"SQL Query Result";
  LayoutWorkspace(11);
  SetCaption(u"WorkspaceTitleLabel", u"SQL Query Result");
  SetCaption(u"SqlCommandBox", sql);
  RefreshDatasheet();
  return ok;
}

// A bound datasheet area takes over the painting entirely; the plain grid is drawn only when that
// entry is empty.
void MainForm::RefreshDatasheet() {
  if (services_.areas.refreshDatasheet) {
    services_.areas.refreshDatasheet();
    return;
  }
  PaintPlainGrid();
}

// Works in two passes: names, cell texts and column widths are collected first, then drawn,
// because a column's width depends on its visible cells.
void MainForm::PaintPlainGrid() {
  ui::DrawingSurface* canvas = Canvas(u"DatasheetCanvas");
  if (!canvas) return;
  canvas->SetBackground(ui::ResolveColor(ui::SystemColor(ui::syscolor::kWindow)));
  canvas->Clear();
  auto rs = shell.currentRecordset;
  if (!rs || !GetActiveDatabase(shell)) {
    // The cleared canvas is still presented, so rows of an earlier recordset do not stay on
    // screen.
    canvas->Present();
    return;
  }
  constexpr int kHeader = 22, kRow = 20, kSelector = 16;
  QPainter p(&canvas->Backing());
  // Widths come from the fixed measure; the font is the one it measures.
  p.setFont(ui::MeasuredFont(u"Calibri", 8));
  const QColor grid(192, 192, 192), header(240, 240, 240), text(0, 0, 0);
  std::vector<std::u16string> names;
  std::vector<int> widths;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    auto fields = rs->GetFields();
    for (int32_t i = 0; i < fields->Count(); ++i) {
      names.push_back(fields->Item(rt::Variant(i))->Name);
      // The 16 pixels are padding, and the limits keep a column between 30 and 240 wide. A name
      // measuring 50 gives 66; one measuring 300 gives 240, and FitText later cuts it to 232.
      widths.push_back(std::clamp(ui::MeasureTextWidth(names.back()) + 16, 30, 240));
    }
  });
  // The visible rows, read from the first record on; the recordset is moved
  // back to its first record afterwards.
  std::vector<std::vector<std::u16string>> rows;
  // Counts whole rows below the heading, and at least one. A canvas 496 high gives (496 - 22) / 20
  // = 23.
  const int visible = std::max(1, (canvas->height() - kHeader) / kRow);
  rt::Step(ignored, [&] {
    if (rs->RecordCount() > 0) rs->MoveFirst();
    for (int r = 0; r < visible && !rs->IsEOF(); ++r, rs->MoveNext()) {
      std::vector<std::u16string> cells;
      for (size_t c = 0; c < names.size(); ++c) {
        cells.push_back(CellText(rs->GetFieldValue(static_cast<int32_t>(c))));
        widths[c] = std::clamp(std::max(widths[c], ui::MeasureTextWidth(cells.back()) + 16), 30, 240);
      }
      // A row is added only when all its cells were read. If reading fails midway, the rows so far
      // are still drawn, and each has one cell per name, as the row[c] access below requires.
      rows.push_back(std::move(cells));
    }
    if (rs->RecordCount() > 0) rs->MoveFirst();
  });
  int x = kSelector;
  p.fillRect(0, 0, canvas->width(), kHeader, header);
  p.setPen(grid);
  p.drawRect(0, 0, kSelector - 1, kHeader - 1);
  for (size_t c = 0; c < names.size(); ++c) {
    p.setPen(grid);
    p.drawRect(x, 0, widths[c] - 1, kHeader - 1);
    p.setPen(text);
    p.drawText(x + 4, 0, widths[c] - 8, kHeader, Qt::AlignVCenter | Qt::AlignLeft, Q(FitText(names[c], widths[c] - 8)));
    int y = kHeader;
    for (const auto& row : rows) {
      p.setPen(grid);
      // An outline drawn with a pen covers one pixel more than the given size, hence the - 1. A
      // column of width 66 at x = 16 covers 16 to 81, and the next starts at 82.
      p.drawRect(x, y, widths[c] - 1, kRow - 1);
      p.setPen(text);
      p.drawText(x + 4, y, widths[c] - 8, kRow, Qt::AlignVCenter | Qt::AlignLeft, Q(FitText(row[c], widths[c] - 8)));
      y += kRow;
    }
    x += widths[c];
  }
  // The selector cells at the left edge are drawn for the rows that were read, so the space below
  // the last record stays blank.
  int y = kHeader;
  for (size_t r = 0; r < rows.size(); ++r, y += kRow) {
    p.fillRect(0, y, kSelector, kRow, header);
    p.setPen(grid);
    p.drawRect(0, y, kSelector - 1, kRow - 1);
  }
  // Painting on the backing image is finished before the canvas presents it.
  p.end();
  canvas->Present();
}

}  // namespace classic
