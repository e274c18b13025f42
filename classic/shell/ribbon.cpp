// The ribbon: one row of tab buttons and one row of command buttons that is
// rebuilt from a table for every tab, so one button carries different
// captions on different tabs. A row wider than the window scrolls: two
// arrow buttons at its right end move it by one button, so every command
// stays within reach of a small screen.
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

#include "automation/text.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"

namespace classic {

namespace {

// The views point at string literals, so an entry owns no text. An empty caption means that the
// button keeps the one it has now, and width is a minimum in pixels that FittedWidth may raise.
struct RibbonEntry {
  std::u16string_view button, caption;
  int32_t width;
};

// The order of entries is the order from left to right on the ribbon.
struct RibbonTabRow {
  std::u16string_view tab;  // "" for the default list
  std::vector<RibbonEntry> entries;
};

// Every command of every tab is placed enabled: the commands stand for work
// the window does; the command table disables one that cannot run in the
// window's state.
const std::vector<RibbonTabRow>& RibbonTable() {
  // Built once, on the first call. The row with the empty tab name must stay last, because
  // UpdateRibbon takes back() as its fallback.
  static const std::vector<RibbonTabRow> table = {
      {u"TABLE",
       {{u"DesignViewButton", u"Design View", 98},
        {u"DeleteButton", u"Delete [X]", 80},
        {u"SortButton", u"Sort A-Z / Z-A", 102},
        {u"FindReplaceButton", u"Find / Replace", 96},
        {u"TotalsButton", u"Totals [Sigma]", 94},
        {u"SubdatasheetButton", u"Subdatasheet [+]", 104},
        {u"RelationsButton", u"Relations [Rel]", 102},
        {u"ModifySchemaButton", u"Modify Schema", 106},
        {u"SaveObjectButton", u"Save Object", 92}}},
      {u"QUERY",
       {{u"QueryDatasheetButton", u"Datasheet View", 110},
        {u"QueryDesignViewButton", u"Design View", 100},
        {u"SqlViewButton", u"SQL View", 90},
        {u"RunQueryButton", u"Run Query (!)", 110},
        {u"QbeDesignButton", u"QBE Design", 110},
        {u"QueryBuilderButton", u"Query Builder", 115},
        {u"CrossTabButton", u"CrossTab [XTab]", 110},
        {u"SaveObjectButton", u"Save Query", 100},
        {u"DesignViewButton", u"SQL / Design", 110}}},
      {u"FORM",
       {{u"FormViewButton", u"Form View", 100},
        {u"FormDesignButton", u"Form Design", 110},
        {u"NewFormButton", u"+ New Form", 100},
        {u"AddControlButton", u"+ Control", 95},
        {u"SaveRecordButton", u"Save Form Record", 125},
        {u"NewRecordButton", u"+ New Record", 120},
        {u"VbaButton", u"View Code (IDE)", 125},
        {u"SaveObjectButton", u"Save Form", 100}}},
      {u"MODULE",
       {{u"RunSubButton", u"Run Sub [F5]", 110},
        {u"SaveModuleButton", u"Save Module", 115},
        {u"FormViewButton", u"Form View", 105},
        {u"DesignViewButton", u"Datasheet View", 110}}},
      {u"FILE",
       {{u"NewDbButton", u"New (Template)", 110},
        {u"OpenDbButton", u"Open DB...", 95},
        {u"CloseDbButton", u"Close DB", 85},
        {u"ExportAccdbButton", u"Export .accdb", 115},
        {u"CompactRepairButton", u"Compact & Repair (Trial)", 155},
        {u"DiagnosticsButton", u"Diagnostics", 110},
        {u"ThemeButton", u"", 100}}},
      {u"CREATE",
       {{u"NewTableButton", u"New Table [*]", 105},
        {u"DesignViewButton", u"Table Design", 110},
        {u"QbeDesignButton", u"Query Design - New Query", 165},
        {u"NewFormButton", u"+ Form Wizard", 100},
        {u"AddControlButton", u"+ Control", 95},
        {u"ReportWizardButton", u"Report Wizard", 115},
        {u"MacroButton", u"Macro Wizard", 105},
        {u"SaveObjectButton", u"Save Object", 100}}},
      {u"EXTERNAL",
       {{u"ImportButton", u"Import [CSV/SQL]", 125},
        {u"ExportAccdbButton", u"Export .accdb", 115},
        {u"ExportCsvButton", u"Export CSV", 105},
        {u"ExportJsonButton", u"Export JSON", 105},
        {u"PrintPdfButton", u"Print/PDF [Doc]", 115},
        {u"LinkedTablesButton", u"Linked Tables", 115}}},
      {u"TOOLS",
       {{u"RelationsButton", u"Relations [Rel]", 115},
        {u"ErdMapButton", u"ERD Map [Map]", 110},
        {u"DocumenterButton", u"Documenter/Analyze", 140},
        {u"MacroButton", u"Run Macro", 105},
        {u"VbaButton", u"VBA / Immediate", 120}}},
      {u"",
       {{u"DesignViewButton", u"Design View", 110},
        {u"DeleteButton", u"Delete [X]", 85},
        {u"SortButton", u"Sort A-Z / Z-A", 115},
        {u"FindReplaceButton", u"Find / Replace", 105},
        {u"TotalsButton", u"Totals [Sigma]", 105},
        {u"SaveObjectButton", u"Save Object", 100}}},
  };
  return table;
}

// The design commands that runtime mode takes away, with the two tabs that
// hold nothing else.
constexpr std::u16string_view kRuntimeHidden[] = {
    u"DesignViewButton", u"ModifySchemaButton", u"QueryDesignViewButton", u"QbeDesignButton",
    u"QueryBuilderButton", u"FormDesignButton", u"NewFormButton",        u"AddControlButton",
    u"VbaButton",         u"NewTableButton",    u"CreateTabButton",      u"ToolsTabButton"};

// The table's width for a button, widened where the caption needs more room
// in the window's font and style, so that no caption is cut at its edge.
int32_t FittedWidth(const QPushButton* button, std::u16string_view caption, int32_t width) {
  // Without a button there is no style or font to measure with, so the table's width stands.
  if (!button) return width;
  QStyleOptionButton option;
  option.initFrom(button);
  option.rect = QRect(0, 0, width, 34);
  option.text = ButtonText(caption);
  // The style tells how much of the trial width is left for the caption; the rest is frame and
  // padding. With width 100, room 84 and a caption of 92 the result is 100 - 84 + 92 = 108. A
  // caption of 70 would need only 86, so the table's 100 is kept.
  const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  const int32_t needed = button->fontMetrics().size(Qt::TextShowMnemonic, option.text).width();
  return std::max(width, width - room.width() + needed);
}

}  // namespace

// Turns a tab name into ribbonRow_, the list of slots that PlaceRibbonRow draws from. Scrolling
// reuses that list, so captions and widths are worked out here and not at each step.
void MainForm::UpdateRibbon(std::u16string_view tabName) {
  const std::u16string previous = RibbonTab;
  RibbonTab = rt::UpperCase(rt::Trim(tabName));
  // Only a change of tab returns to the first button; refreshing the same tab keeps the scroll
  // position.
  if (RibbonTab != previous) RibbonFirst = 0;
  // HOME borrows the row of TABLE, but RibbonTab itself keeps the name HOME.
  const std::u16string_view tab = RibbonTab == u"HOME" ? std::u16string_view(u"TABLE") : RibbonTab;
  // An unknown or blank tab name finds no match in the loop and keeps this default row.
  const RibbonTabRow* row = &RibbonTable().back();
  for (const RibbonTabRow& r : RibbonTable())
    if (!r.tab.empty() && rt::TextEquals(r.tab, tab)) {
      row = &r;
      break;
    }
  ribbonRow_.clear();
  for (const RibbonEntry& e : row->entries) {
    // The theme button keeps the caption the last switch gave it.
    const std::u16string caption = e.caption.empty() ? Caption(e.button) : std::u16string(e.caption);
    const int32_t width = FittedWidth(qobject_cast<QPushButton*>(Control(e.button)), caption, e.width);
    ribbonRow_.push_back({std::u16string(e.button), caption, width});
  }
  // Placing enables each button it shows, so the command states must be refreshed afterwards, or
  // commands that cannot run would stay enabled.
  PlaceRibbonRow();
  RefreshCommandStates();
}

// Draws ribbonRow_ from slot RibbonFirst onward, after hiding what the last placement showed. It
// also records whether buttons remain beyond the right end, which ScrollRibbon relies on.
void MainForm::PlaceRibbonRow() {
  HideRibbonButtons();
  constexpr int32_t kMargin = 12, kGap = 6, kArrow = 24;
  const int32_t right = std::max(contentsRect().width(), 200) - kMargin;
  int32_t total = kMargin;
  for (const RibbonSlot& s : ribbonRow_) total += s.width + kGap;
  // The total ends with one gap too many, which is taken off before comparing. The QUERY row at
  // its table widths comes to 12 + 955 + 9 * 6 = 1021, so it needs 1015 pixels. A contents width
  // of 800 gives a right edge of 788, and the row scrolls.
  const bool scrolls = total - kGap > right;
  // Both arrows and one gap are kept free at the right: 788 - 48 - 6 = 734 in the same example.
  const int32_t bandEnd = scrolls ? right - 2 * kArrow - kGap : right;
  if (!scrolls) RibbonFirst = 0;
  // The inner max keeps the upper bound at 0 for an empty row, since std::clamp requires that it
  // is not below the lower one.
  RibbonFirst = std::clamp<int32_t>(RibbonFirst, 0, std::max<int32_t>(0, int32_t(ribbonRow_.size()) - 1));
  int32_t left = kMargin;
  ribbonHiddenRight_ = false;
  for (size_t i = static_cast<size_t>(RibbonFirst); i < ribbonRow_.size(); ++i) {
    const RibbonSlot& s = ribbonRow_[i];
    // The first button is placed even when it is wider than the band, so a scroll position with a
    // slot to show does not leave the row blank.
    if (left + s.width > bandEnd && i > static_cast<size_t>(RibbonFirst)) {
      ribbonHiddenRight_ = true;
      break;
    }
    // The call moves left on to the start of the next slot.
    PlaceRibbonButton(qobject_cast<QPushButton*>(Control(s.button)), left, s.width, s.caption);
  }
  // Runtime mode leaves gaps where the design commands stood.
  if (IsRuntimeMode(shell))
    for (std::u16string_view n : kRuntimeHidden) Hide(n);
  if (scrolls) {
    Show(u"RibbonLeftButton", right - 2 * kArrow, 38, kArrow, 34);
    Show(u"RibbonRightButton", right - kArrow, 38, kArrow, 34);
    // Each placed button was raised to the top, so the arrows are raised after them to stay
    // clickable where a wide first button reaches under them.
    Control(u"RibbonLeftButton")->raise();
    Control(u"RibbonRightButton")->raise();
  } else {
    Hide(u"RibbonLeftButton");
    Hide(u"RibbonRightButton");
  }
}

void MainForm::ScrollRibbon(int32_t step) {
  // Stops at either end of the row. The right end is known from the last placement, so
  // ribbonHiddenRight_ must be current when this runs.
  if ((step < 0 && RibbonFirst <= 0) || (step > 0 && !ribbonHiddenRight_)) return;
  RibbonFirst += step;
  PlaceRibbonRow();
  RefreshCommandStates();
}

// Besides clearing the row, this restores the SQL bar's caption and buttons and arranges the view
// panes, so each placement, a scroll step included, does that too.
void MainForm::HideRibbonButtons() {
  for (QPushButton* b : ribbonButtons_) b->hide();
  SetCaption(u"RunSqlButton", u"Run SQL (!) (Trial)");
  Show(u"RunSqlButton", 948, 666, 135, 28);
  Show(u"SqlBarAuxButton", 1089, 666, 117, 28);
  ArrangeViewPanes();
}

// left is both input and output. It advances by the width and the 6-pixel gap even when the button
// is null, so the slots that follow keep their places. The 6 must match kGap in PlaceRibbonRow,
// which computes the total with it.
void MainForm::PlaceRibbonButton(QPushButton* button, int32_t& left, int32_t width, std::u16string_view caption) {
  if (button) {
    button->setText(ButtonText(caption));
    button->setGeometry(left, 38, width, 34);
    button->setEnabled(true);
    button->show();
    button->raise();
  }
  left += width + 6;
}

void MainForm::ShowFileTab() {
  SetActiveRibbonTabIndex(shell, 1);
  UpdateRibbon(u"FILE");
  SetStatus(u"Ribbon [File]: New Database (Template), Open Database, Close, Backup, Compact & Repair, "
            u"Diagnostics.");
}

// Picks the row from the active object, with a form before a module and a module before a record
// source. The source counts as a query when its name contains the word in any letter case: Totals
// query does, qryTotals does not and gets the TABLE row. The status line is left as it was.
void MainForm::ShowHomeTab() {
  SetActiveRibbonTabIndex(shell, 2);
  const ShellState& s = shell;
  // Form View shows the form row, whose toggle leads back to the rows.
  if (!s.activeFormName.empty() || ViewMode == 10) UpdateRibbon(u"FORM");
  else if (!s.activeModuleName.empty()) UpdateRibbon(u"MODULE");
  else if (rt::FoldText(s.activeRecordSource).find(rt::FoldText(u"Query")) != std::u16string::npos)
    UpdateRibbon(u"QUERY");
  else UpdateRibbon(u"TABLE");
}

// Some buttons here also serve other tabs under another caption: MacroButton reads Macro Wizard in
// this row and Run Macro under TOOLS.
void MainForm::ShowCreateTab() {
  SetActiveRibbonTabIndex(shell, 3);
  UpdateRibbon(u"CREATE");
  SetStatus(u"Ribbon [Create]: New Table, Table Design, Query Design (QBE), Form Wizard, Add Control, Report "
            u"Wizard, Macro Wizard.");
}

void MainForm::ShowExternalTab() {
  SetActiveRibbonTabIndex(shell, 4);
  UpdateRibbon(u"EXTERNAL");
  SetStatus(u"Ribbon [External Data]: Import CSV/SQL, Export CSV, Export JSON, Export Printable HTML/PDF, Linked "
            u"Table Manager.");
}

void MainForm::ShowToolsTab() {
  SetActiveRibbonTabIndex(shell, 5);
  UpdateRibbon(u"TOOLS");
  SetStatus(u"Ribbon [Database Tools]: Relationships & ERD Canvas, Database Documenter, Run Macro, VBA / "
            u"Immediate.");
}

}  // namespace classic
