// The ribbon's rows per tab: which buttons stand where, with which caption,
// all enabled; the runtime mode's gaps; the context tab of HOME.
#include <QCoreApplication>
#include <QPushButton>
#include <QResizeEvent>

#include "classic/shell/shell_test_support.h"

namespace classic::testing {
namespace {

// One button of a row, either read from the window or computed by Row, with its position and width
// in pixels.
struct Placed {
  std::u16string button, caption;
  int left, width;
};

// The row a tab shows, as a user sees it: every visible pool button, left to right.
std::vector<Placed> VisibleRow(const MainForm& form) {
  std::vector<Placed> row;
  for (QPushButton* b : form.findChildren<QPushButton*>()) {
    // isHidden reads the button's own flag, so the row can be read even if the window itself was
    // not shown. The arrows share the row's y of 38 and are left out by the start of their names.
    if (b->isHidden() || b->y() != 38 || b->objectName().startsWith(QStringLiteral("RibbonL")) ||
        b->objectName().startsWith(QStringLiteral("RibbonR")))
      continue;
    row.push_back({b->objectName().toStdU16String(), ButtonCaption(*b), b->x(), b->width()});
    // These checks sit in the helper, so each test that reads a row also checks the height and
    // enabled state of its buttons.
    EXPECT_EQ(b->height(), 34) << b->objectName().toStdString();
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  }
  // findChildren follows the widget tree and not the screen, so the order has to come from the
  // positions.
  std::sort(row.begin(), row.end(), [](const Placed& a, const Placed& b) { return a.left < b.left; });
  return row;
}

// Gives one line per button with its name, caption and left/width, used as the message of a failed
// comparison.
std::string Describe(const std::vector<Placed>& row) {
  std::string out;
  for (const Placed& p : row) out += Utf8(p.button) + " \"" + Utf8(p.caption) + "\" " + std::to_string(p.left) + "/" +
                                    std::to_string(p.width) + "\n";
  return out;
}

// Buttons in placing order with their widths; lefts follow from the 12-pixel
// start and the 6-pixel gaps.
std::vector<Placed> Row(std::initializer_list<std::tuple<std::u16string, std::u16string, int>> entries,
                        const std::vector<std::u16string>& hidden = {}) {
  std::vector<Placed> row;
  int left = 12;
  for (const auto& [button, caption, width] : entries) {
    // A hidden button is left out of the row but still takes up its space. With
    // QueryDesignViewButton hidden, the QUERY row starts at 12 and goes on with SQL View at 234,
    // not at 128.
    if (std::find(hidden.begin(), hidden.end(), button) == hidden.end()) row.push_back({button, caption, left, width});
    left += width + 6;
  }
  return row;
}

// The row shown against the table's: the same buttons and captions in order,
// each at least as wide as the table says (wider only where its caption needs
// the room; command_walk_test.cpp checks that every caption fits), the lefts
// moved on by the widening of the buttons before.
bool operator==(const std::vector<Placed>& shown, const std::vector<Placed>& table) {
  // The operands are not interchangeable: the row read from the window goes on the left and the
  // computed one on the right, because only the shown widths may be larger.
  if (shown.size() != table.size()) return false;
  // Sums the extra width so far. If the first button is 104 wide where the table says 98, a second
  // one listed at 116 must stand at exactly 122.
  int widened = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const Placed& a = shown[i];
    const Placed& b = table[i];
    if (a.button != b.button || a.caption != b.caption || a.left != b.left + widened || a.width < b.width) return false;
    widened += a.width - b.width;
  }
  return true;
}

// Repeated here rather than read from the ribbon's table, so a change to a caption, a width or the
// order there must be made here as well.
const std::initializer_list<std::tuple<std::u16string, std::u16string, int>> kTable = {
    {u"DesignViewButton", u"Design View", 98},       {u"DeleteButton", u"Delete [X]", 80},
    {u"SortButton", u"Sort A-Z / Z-A", 102},         {u"FindReplaceButton", u"Find / Replace", 96},
    {u"TotalsButton", u"Totals [Sigma]", 94},        {u"SubdatasheetButton", u"Subdatasheet [+]", 104},
    {u"RelationsButton", u"Relations [Rel]", 102},   {u"ModifySchemaButton", u"Modify Schema", 106},
    {u"SaveObjectButton", u"Save Object", 92}};
// Used both for the full row and, with some buttons hidden, for the row in runtime mode.
const std::initializer_list<std::tuple<std::u16string, std::u16string, int>> kQuery = {
    {u"QueryDatasheetButton", u"Datasheet View", 110}, {u"QueryDesignViewButton", u"Design View", 100},
    {u"SqlViewButton", u"SQL View", 90},               {u"RunQueryButton", u"Run Query (!)", 110},
    {u"QbeDesignButton", u"QBE Design", 110},          {u"QueryBuilderButton", u"Query Builder", 115},
    {u"CrossTabButton", u"CrossTab [XTab]", 110},      {u"SaveObjectButton", u"Save Query", 100},
    {u"DesignViewButton", u"SQL / Design", 110}};

// Walks through all rows of the ribbon's table. The padded lower-case names check trimming and
// upper-casing, and ELSEWHERE, which matches no row, must give the default list.
TEST_F(ShellTest, EachTabPlacesItsButtonsInOrderAllEnabled) {
  struct Case {
    std::u16string tab;
    std::vector<Placed> row;
  };
  const std::vector<Case> cases = {
      {u"TABLE", Row(kTable)},
      {u" home ", Row(kTable)},
      {u" query ", Row(kQuery)},
      {u"FORM",
       Row({{u"FormViewButton", u"Form View", 100}, {u"FormDesignButton", u"Form Design", 110},
            {u"NewFormButton", u"+ New Form", 100}, {u"AddControlButton", u"+ Control", 95},
            {u"SaveRecordButton", u"Save Form Record", 125}, {u"NewRecordButton", u"+ New Record", 120},
            {u"VbaButton", u"View Code (IDE)", 125}, {u"SaveObjectButton", u"Save Form", 100}})},
      {u"MODULE", Row({{u"RunSubButton", u"Run Sub [F5]", 110}, {u"SaveModuleButton", u"Save Module", 115},
                       {u"FormViewButton", u"Form View", 105}, {u"DesignViewButton", u"Datasheet View", 110}})},
      {u"FILE",
       Row({{u"NewDbButton", u"New (Template)", 110}, {u"OpenDbButton", u"Open DB...", 95},
            {u"CloseDbButton", u"Close DB", 85}, {u"ExportAccdbButton", u"Export .accdb", 115},
            {u"CompactRepairButton", u"Compact & Repair (Trial)", 155},
            {u"DiagnosticsButton", u"Diagnostics", 110}, {u"ThemeButton", u"Theme: Light", 100}})},
      {u"CREATE",
       Row({{u"NewTableButton", u"New Table [*]", 105}, {u"DesignViewButton", u"Table Design", 110},
            {u"QbeDesignButton", u"Query Design - New Query", 165}, {u"NewFormButton", u"+ Form Wizard", 100},
            {u"AddControlButton", u"+ Control", 95}, {u"ReportWizardButton", u"Report Wizard", 115},
            {u"MacroButton", u"Macro Wizard", 105}, {u"SaveObjectButton", u"Save Object", 100}})},
      {u"EXTERNAL",
       Row({{u"ImportButton", u"Import [CSV/SQL]", 125}, {u"ExportAccdbButton", u"Export .accdb", 115},
            {u"ExportCsvButton", u"Export CSV", 105}, {u"ExportJsonButton", u"Export JSON", 105},
            {u"PrintPdfButton", u"Print/PDF [Doc]", 115}, {u"LinkedTablesButton", u"Linked Tables", 115}})},
      {u"TOOLS",
       Row({{u"RelationsButton", u"Relations [Rel]", 115}, {u"ErdMapButton", u"ERD Map [Map]", 110},
            {u"DocumenterButton", u"Documenter/Analyze", 140}, {u"MacroButton", u"Run Macro", 105},
            {u"VbaButton", u"VBA / Immediate", 120}})},
      {u"ELSEWHERE",
       Row({{u"DesignViewButton", u"Design View", 110}, {u"DeleteButton", u"Delete [X]", 85},
            {u"SortButton", u"Sort A-Z / Z-A", 115}, {u"FindReplaceButton", u"Find / Replace", 105},
            {u"TotalsButton", u"Totals [Sigma]", 105}, {u"SaveObjectButton", u"Save Object", 100}})},
  };
  for (const Case& c : cases) {
    form->UpdateRibbon(c.tab);
    // The name is stored normalised but not mapped, so the home case must leave HOME here although
    // it shows the TABLE row.
    EXPECT_EQ(form->RibbonTab, rt::UpperCase(rt::Trim(c.tab)));
    const std::vector<Placed> row = VisibleRow(*form);
    // The comparison is wrapped in EXPECT_TRUE so that the message can print both rows through
    // Describe.
    EXPECT_TRUE(row == c.row) << Utf8(c.tab) << ":\n" << Describe(row) << "expected:\n" << Describe(c.row);
  }
  // The SQL bar's buttons are placed by every refresh.
  EXPECT_EQ(Rect(u"RunSqlButton"), QRect(950, 666, 135, 28));
  EXPECT_EQ(form->Caption(u"RunSqlButton"), u"Run SQL (!) (Trial)");
  EXPECT_EQ(Rect(u"SqlBarAuxButton"), QRect(1091, 666, 117, 28));
}

// A row wider than the window scrolls by whole buttons with the arrows at
// its right end, every button of it reachable; a wide window shows no arrows.
TEST_F(ShellTest, ARowWiderThanTheWindowScrollsToEachButton) {
  // The window is narrowed before the row is built, because the placement reads the width at that
  // moment.
  form->resize(800, 600);
  form->UpdateRibbon(u"QUERY");
  auto shownNames = [&] {
    std::vector<std::u16string> names;
    for (const Placed& p : VisibleRow(*form)) names.push_back(p.caption);
    return names;
  };
  // Every shown button ends left of the arrows.
  auto fits = [&] {
    // The limit follows from the placement: 800 less the margin of 12, two arrows of 24 and a gap
    // of 6 is 734.
    for (const Placed& p : VisibleRow(*form)) EXPECT_LE(p.left + p.width, 734) << Utf8(p.button);
  };
  EXPECT_TRUE(Shown(u"RibbonLeftButton") && Shown(u"RibbonRightButton"));
  // The right arrow ends at the margin, 800 - 12 = 788, and so starts at 764.
  EXPECT_EQ(Rect(u"RibbonRightButton"), QRect(764, 38, 24, 34));
  EXPECT_FALSE(form->Control(u"RibbonLeftButton")->isEnabled());
  EXPECT_EQ(shownNames().front(), u"Datasheet View");
  // Save Query is the eighth button. At table widths the sixth ends at 677 and the seventh would
  // end at 793, beyond 734, so the row stops before it.
  EXPECT_FALSE(Shown(u"SaveObjectButton"));
  fits();
  // Two steps make the third button, SQL View, the first one shown. At table widths Save Query
  // then ends at 677 and fits, while the last button would end at 793 and does not.
  Click(u"RibbonRightButton");
  Click(u"RibbonRightButton");
  EXPECT_EQ(shownNames().front(), u"SQL View");
  EXPECT_TRUE(Shown(u"SaveObjectButton"));
  EXPECT_EQ(form->Caption(u"SaveObjectButton"), u"Save Query");
  fits();
  // From the fourth button on, the rest of the row ends at 697 at table widths. Nothing is hidden
  // to the right any more, so the right arrow must be disabled.
  Click(u"RibbonRightButton");
  EXPECT_EQ(shownNames().back(), u"SQL / Design");
  EXPECT_FALSE(form->Control(u"RibbonRightButton")->isEnabled());
  fits();
  Click(u"RibbonLeftButton");
  EXPECT_EQ(shownNames().front(), u"SQL View");
  // Another tab starts from its first button; a wide window shows the whole row.
  form->UpdateRibbon(u"CREATE");
  // QUERY was left scrolled by two buttons, so this shows that a change of tab resets the scroll
  // position.
  EXPECT_EQ(shownNames().front(), u"New Table [*]");
  form->resize(1220, 730);
  QResizeEvent resized(form->size(), QSize(800, 600));  // as a shown window receives it
  // sendEvent delivers the event before it returns, so the row has been placed for the new width
  // when the checks below run.
  QCoreApplication::sendEvent(form.get(), &resized);
  // The CREATE row needs 949 pixels at table widths, well inside the 1220 - 12 = 1208 available,
  // so the arrows go and all eight buttons show.
  EXPECT_FALSE(Shown(u"RibbonLeftButton") || Shown(u"RibbonRightButton"));
  EXPECT_EQ(shownNames().size(), 8u);
}

// Runtime mode is applied before the rows are built, and each placement then hides the design
// commands again after showing the row.
TEST_F(ShellTest, RuntimeModeLeavesGapsWhereDesignCommandsStood) {
  form->ApplyRuntimeMode();
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Quorindale Studio [Runtime Mode] - Application Mode Active");
  form->UpdateRibbon(u"QUERY");
  const std::vector<Placed> row = VisibleRow(*form);
  // These are the four QUERY buttons that runtime mode hides. Row keeps their space, so the
  // remaining buttons must stand where they would in the full row.
  const std::vector<Placed> expected =
      Row(kQuery, {u"QueryDesignViewButton", u"QbeDesignButton", u"QueryBuilderButton", u"DesignViewButton"});
  EXPECT_TRUE(row == expected) << Describe(row);
  EXPECT_FALSE(Shown(u"CreateTabButton"));
  EXPECT_FALSE(Shown(u"ToolsTabButton"));
  EXPECT_TRUE(Shown(u"FileTabButton"));
  // Runtime mode outlives closing the database.
  form->CloseDatabaseCommand();
  // The row is rebuilt after the close, so the missing design button shows that the placement
  // still finds runtime mode on.
  form->UpdateRibbon(u"TABLE");
  EXPECT_FALSE(Shown(u"DesignViewButton"));
  EXPECT_TRUE(Shown(u"SaveObjectButton"));
}

// Checks the stored tab index and status text of a tab click, then the order in which HOME looks
// at the active objects.
TEST_F(ShellTest, TabClicksStoreTheTabAndHomeFollowsTheActiveObject) {
  Click(u"ExternalTabButton");
  EXPECT_EQ(State().activeRibbonTabIndex, 4);
  EXPECT_EQ(form->RibbonTab, u"EXTERNAL");
  EXPECT_EQ(form->Caption(u"StatusLabel"), u"Ribbon [External Data]: Import CSV/SQL, Export CSV, Export JSON, "
                                           u"Export Printable HTML/PDF, Linked Table Manager.");
  struct Case {
    std::u16string form, module, source, tab;
  };
  // The first case has both a form and a module, and the form must win; in the second the module
  // wins over the source. The last three have only a source, and just the one containing the word
  // query leads to QUERY.
  for (const Case& c : std::vector<Case>{{u"Orders", u"Module1", u"", u"FORM"},
                                         {u"", u"Module1", u"x", u"MODULE"},
                                         {u"", u"", u"Totals query", u"QUERY"}, {u"", u"", u"qryTotals", u"TABLE"},
                                         {u"", u"", u"Customers", u"TABLE"}}) {
    State().activeFormName = c.form;
    State().activeModuleName = c.module;
    State().activeRecordSource = c.source;
    // Read before the click, because HOME must leave the status line alone while the External tab
    // above writes its own text.
    const std::u16string status = form->Caption(u"StatusLabel");
    Click(u"HomeTabButton");
    EXPECT_EQ(form->RibbonTab, c.tab);
    EXPECT_EQ(form->Caption(u"StatusLabel"), status);
  }
  State().activeFormName.clear();
  State().activeModuleName.clear();
  State().activeRecordSource.clear();
}

}  // namespace
}  // namespace classic::testing
