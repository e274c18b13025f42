// The database window: the category chooser, the search box and the object
// list of the open database, opening an entry by its kind, and the pop-up
// menu with its guarded deletions.
//
// Filling the list never opens anything: an entry is opened (a form shown, a
// macro run) only by a user's click, double-click or menu choice. Only a
// database just opened shows the datasheet of its first table, so that the
// entry selected is the one on screen.
#include <QCursor>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>

#include "automation/error.h"
#include "automation/text.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "classic/shell/tools_binding.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "ui/dialog_service.h"
#include "ui/drawing_surface.h"
#include "ui/popup_menu.h"
#include "vba/object_catalog.h"
#include "vba/session.h"

namespace classic {

namespace {

// Keeps the object list in step with the open database and acts on its entries. Names are fetched
// anew for each fill, narrowed by the category index in shell, and written as text whose prefix,
// such as [Form], tells the kind; a table has none. The list stores nothing else about the kind,
// so activation, the pop-up menu and the search for the shown object all depend on that text. Rows
// selected by code are set with the list's signals blocked. Deleting a table checks its
// relationships and closes a recordset open on it before the table is dropped.
constexpr int32_t kOkInformation = 0x40;
constexpr int32_t kOkExclamation = 0x30;
constexpr int32_t kYesNoQuestionNoDefault = 4 | 0x20 | 0x100;
constexpr std::u16string_view kDeleteTitle = u"Dedudedid Ozuvur";

// The length is passed along because a string_view need not end in a zero.
QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

bool StartsWithFolded(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && rt::TextEquals(text.substr(0, prefix.size()), prefix);
}

// The six name lists of the open database, whatever the category shows.
struct ObjectNames {
  std::vector<std::u16string> tables, queries, forms, reports, macros, modules;
};

ObjectNames FetchObjectNames(ShellState& shell) {
  // The six kinds are fetched even when one category is shown, as the status line counts them and
  // the empty-database notice has to look past the category.
  ObjectNames n;
  n.tables = ListTableNames(shell);
  n.queries = ListQueryNames(shell);
  n.forms = vba::ListCatalogObjects(shell.Database().get(), u"FORM");
  n.reports = vba::ListCatalogObjects(shell.Database().get(), u"REPORT");
  n.macros = vba::ListCatalogObjects(shell.Database().get(), u"MACRO");
  n.modules = vba::ListCatalogObjects(shell.Database().get(), u"MODULE");
  return n;
}

// The entries of a category in list order; keep decides per bare name.
template <typename Keep>
std::vector<std::u16string> CategoryEntries(const ObjectNames& n, int32_t category, Keep keep) {
  std::vector<std::u16string> out;
  auto add = [&](int32_t own, const std::vector<std::u16string>& names, std::u16string_view prefix) {
    // Category 0 lets the six kinds through; with category 3 only the forms are added.
    if (category != 0 && category != own) return;
    for (const std::u16string& name : names)
      if (keep(name)) out.push_back(std::u16string(prefix) + name);
  };
  // The numbers have to match GetObjectCategoryCaption, and the prefixes those that
  // ActivateObject, ShownObjectRow and ShowObjectContextMenu compare with; a prefix changed here
  // alone would make its entries open as tables.
  add(1, n.tables, u"");
  add(2, n.queries, u"[Query] ");
  add(3, n.forms, u"[Form] ");
  add(4, n.reports, u"[Report] ");
  add(5, n.macros, u"[Macro] ");
  add(6, n.modules, u"[Module] ");
  return out;
}

// Drops brackets wherever they stand, then trims, so [Order Items] becomes Order Items. A name
// made of brackets and blanks comes out empty, which the callers treat as no name.
std::u16string PlainName(const std::u16string& tableName) {
  std::u16string name;
  for (char16_t c : tableName)
    if (c != u'[' && c != u']') name += c;
  return rt::Trim(name);
}

std::u16string Decimal(size_t n) { return rt::U(std::to_string(n)); }

}  // namespace

std::u16string GetObjectCategoryCaption(int32_t index) {
  switch (index) {
    case 1: return u"Tables";
    case 2: return u"Queries";
    case 3: return u"Forms";
    case 4: return u"Reports";
    case 5: return u"Macros";
    case 6: return u"Modules";
    default: return u"All Dedodu Objects";
  }
}

std::u16string NextObjectCategory(ShellState& shell) {
  ShellState& s = shell;
  // Seven positions, 0 for everything and 1 to 6 for the kinds: after 6 comes 7 % 7 = 0.
  s.objectCategoryIndex = (s.objectCategoryIndex + 1) % 7;
  return GetObjectCategoryCaption(s.objectCategoryIndex);
}

void MainForm::CycleObjectCategory() {
  const std::u16string caption = NextObjectCategory(shell);
  SetCaption(u"CategoryButton", u"Category: " + caption);
  SetCaption(u"CategoryLabel", caption + u":");
  if (GetActiveDatabase(shell)) FillObjectList();
}

void MainForm::FillObjectList() {
  QListWidget* list = List(u"ObjectList");
  list->clear();
  if (!GetActiveDatabase(shell)) return;
  const int32_t category = shell.objectCategoryIndex;
  const ObjectNames n = FetchObjectNames(shell);
  for (const std::u16string& e :
       CategoryEntries(n, category, [](const std::u16string& name) { return !rt::TextEquals(name, u"QD_AppObjects"); }))
    list->addItem(Q(e));
  if (list->count() > 0) {
    // The entry of the object shown is selected, else the first one for the
    // keyboard; nothing is opened.
    QSignalBlocker quiet(list);
    // ShownObjectRow gives -1 when nothing shown is in the list, which max turns into row 0.
    list->setCurrentRow(std::max(0, ShownObjectRow(*list)));
    // Counts the whole database and not the rows listed: under the Forms category, two tables and
    // one form still read as 2 table(s) and 1 custom object(s).
    SetStatus(u"Catalog: " + Decimal(n.tables.size()) + u" table(s), " + Decimal(n.queries.size()) +
              u" query(ies), " +
              Decimal(n.forms.size() + n.reports.size() + n.macros.size() + n.modules.size()) +
              u" custom object(s).");
    return;
  }
  // From here on the list is empty, so the workspace is cleared too and says why; otherwise it
  // would go on showing the rows of an earlier object.
  QListWidget* workspace = List(u"WorkspaceList");
  workspace->clear();
  CurrentQueryName.clear();
  SetCaption(u"WorkspaceTitleLabel", u"Datasheet View: (No Tables)");
  SetCaption(u"SqlCommandBox", u"");
  if (ui::DrawingSurface* c = Canvas(u"DatasheetCanvas")) {
    c->Clear();
    c->Present();
  }
  RefreshDatasheet();
  workspace->addItem(Q(u"[ Connected to: " + GetActiveDatabasePath(shell) + u" ]"));
  // Tells an empty database from an empty category. Two tables and no forms under category 3 give
  // the second notice, without a message box.
  if (n.tables.empty() && n.queries.empty()) {
    workspace->addItem(QStringLiteral("Notice: This database is empty and contains no tables yet."));
    SetStatus(u"Database opened successfully (0 tables).");
    Message(u"The database was opened successfully, but it currently contains no tables.\r\nYou can create a new "
            u"table from the 'Create' tab, Table Design View, or by running a CREATE TABLE SQL statement.",
            kOkInformation, u"Empty Database - Quorindale Studio");
  } else {
    workspace->addItem(Q(u"Notice: No objects found in category [" + GetObjectCategoryCaption(category) + u"]."));
    SetStatus(u"Connected. No matching objects in active filter.");
  }
}

// The row of the object list naming what the workspace shows (a table's or
// saved query's datasheet, a form in Form View, a module in the code view),
// or -1.
int32_t MainForm::ShownObjectRow(const QListWidget& list) const {
  const ShellState& s = shell;
  std::u16string entry;
  // The query is tried before the table because both can be shown in mode 0, and a set
  // CurrentQueryName then decides.
  if ((ViewMode == 0 || ViewMode == 11) && !CurrentQueryName.empty()) entry = u"[Query] " + CurrentQueryName;
  else if (ViewMode == 0 && !s.activeRecordSource.empty()) entry = s.activeRecordSource;
  else if (ViewMode == 10 && !s.activeFormName.empty()) entry = u"[Form] " + s.activeFormName;
  else if (ViewMode == 4 && !s.activeModuleName.empty()) entry = u"[Module] " + s.activeModuleName;
  if (entry.empty()) return -1;
  // Compares the whole entry with its prefix, so a form Orders does not select the table Orders.
  // An entry that the category or the search leaves out gives -1.
  for (int32_t i = 0; i < list.count(); ++i)
    if (rt::TextEquals(list.item(i)->text().toStdU16String(), entry)) return i;
  return -1;
}

// The object list follows what a command opened (a saved design, a table
// chosen elsewhere), so Enter on it opens what is shown.
void MainForm::SelectShownObject() {
  QListWidget* list = List(u"ObjectList");
  const int32_t row = ShownObjectRow(*list);
  if (row < 0 || row == list->currentRow()) return;
  // Without the blocker the change of row would be signalled as if the user had made it.
  QSignalBlocker quiet(list);
  list->setCurrentRow(row);
}

// A database just opened shows the datasheet of the entry its list selects
// when that is a table; any other first entry is left unselected (opening a
// query or a form could ask or run code), and the grid says how to open one.
void MainForm::ShowFirstObject() {
  QListWidget* list = List(u"ObjectList");
  const QListWidgetItem* first = list->count() > 0 ? list->item(0) : nullptr;
  if (!first) return;
  if (!first->text().startsWith(QLatin1Char('['))) {
    // The catalog's count stays on the status line; the grid shows the table.
    const std::u16string said = Caption(u"StatusLabel");
    {
      // The inner block ends the blocker before ActivateObject runs, so that the list's signals
      // are back while the datasheet opens.
      QSignalBlocker quiet(list);
      list->setCurrentRow(0);
    }
    ActivateObject();
    SetStatus(said);
    return;
  }
  {
    QSignalBlocker quiet(list);
    // Row and selection are both dropped; ActivateObject then finds no selected item and opens
    // nothing.
    list->setCurrentRow(-1);
    list->clearSelection();
  }
  RefreshDatasheet();
}

void MainForm::FilterObjectList() {
  const QString filter = Q(rt::Trim(Caption(u"ObjectSearchBox"))).toLower();
  QListWidget* list = List(u"ObjectList");
  QSignalBlocker quiet(list);
  list->clear();
  if (!GetActiveDatabase(shell)) return;
  const ObjectNames n = FetchObjectNames(shell);
  // The filter sees the bare name without its prefix: cust finds [Form] Customers, while form does
  // not bring up the forms as a group. A blank box lets the names through unfiltered.
  for (const std::u16string& e : CategoryEntries(n, shell.objectCategoryIndex, [&](const std::u16string& name) {
         return filter.isEmpty() || Q(name).toLower().contains(filter);
       }))
    list->addItem(Q(e));
}

// Lists tables and queries whatever the category, and here a table does get a prefix, unlike in
// ObjectList.
void MainForm::FillNavigationItems() {
  QListWidget* list = List(u"SidePaneList");
  list->clear();
  if (!GetActiveDatabase(shell)) return;
  for (const std::u16string& t : ListTableNames(shell)) list->addItem(Q(u"[Table] " + t));
  for (const std::u16string& q : ListQueryNames(shell)) list->addItem(Q(u"[Query] " + q));
}

void MainForm::ActivateObject() {
  QListWidget* list = List(u"ObjectList");
  QListWidgetItem* item = list->currentItem();
  if (!item || !item->isSelected()) return;
  // Unsaved input is settled while the old object is still the active one; a refusal leaves the
  // workspace as it was.
  if (!SettlePendingWork()) return;
  const std::u16string entry = item->text().toStdU16String();
  ShellState& s = shell;
  std::u16string source, message;
  // The order of the prefix tests does not matter, as the prefixes differ, but the table branch
  // has to be last since it takes what is left. The numbers given to substr are the prefix
  // lengths: [Form] and its blank are 7 characters.
  if (StartsWithFolded(entry, u"[Form] ")) {
    const std::u16string name = entry.substr(7);
    s.activeFormName = name;
    CurrentFormName = name;
    // The definition returned is not used here; the call is made for source, which the status line
    // shows.
    vba::LoadObjectDefinition(shell.session.classicLink, shell.Database().get(), u"FORM", name, source, message);
    UpdateRibbon(u"FORM");
    if (services_.areas.openFormFromCatalog) services_.areas.openFormFromCatalog(name, u"");
    if (services_.areas.showFormView) services_.areas.showFormView(name);
    if (services_.areas.updateNavigationCaption) services_.areas.updateNavigationCaption();
    SetCaption(u"CompactViewButton", s.formButtonCaption.empty() ? u"Form Event [Run]" : s.formButtonCaption);
    SetStatus(u"Form View: " + name + u" | Record Source: " + source);
  } else if (StartsWithFolded(entry, u"[Report] ")) {
    const std::u16string name = entry.substr(9);
    vba::LoadObjectDefinition(shell.session.classicLink, shell.Database().get(), u"REPORT", name, source, message);
    UpdateRibbon(u"TABLE");
    LayoutWorkspace(0);
    // The summary is shown in the workspace list, where it can be read.
    ShowTableSummaryReport(*this, rt::Trim(source).empty() ? name : source);
    SetStatus(u"Report View: [" + name + u"]");
  } else if (StartsWithFolded(entry, u"[Macro] ")) {
    const std::u16string name = entry.substr(8);
    const std::u16string definition = vba::LoadObjectDefinition(shell.session.classicLink, shell.Database().get(), u"MACRO", name, source, message);
    if (!definition.empty()) RunSavedMacro(name, definition);
    SetStatus(u"Executed Macro: [" + name + u"]");
  } else if (StartsWithFolded(entry, u"[Module] ")) {
    const std::u16string name = entry.substr(9);
    s.activeFormName.clear();
    s.activeModuleName = name;
    UpdateRibbon(u"MODULE");
    LayoutWorkspace(4);
    SetCaption(u"CompactViewButton", u"Run [" + name + u"]");
    ShowModuleInCodeView(name);
    SetStatus(u"IDE Tools: [" + name + u"] | VBA Module Editor");
  } else if (StartsWithFolded(entry, u"[Query] ")) {
    const std::u16string name = entry.substr(8);
    s.activeFormName.clear();
    UpdateRibbon(u"QUERY");
    OpenQueryDatasheet(name);
  } else {
    s.activeFormName.clear();
    s.activeModuleName.clear();
    SetCaption(u"CompactViewButton", u"CALL MODULE");
    UpdateRibbon(u"TABLE");
    OpenTableDatasheet(entry);
    SetStatus(u"Table Tools: [" + entry + u"] | Datasheet View");
  }
  if (services_.areas.showCodeAndRecordPanel) services_.areas.showCodeAndRecordPanel();
}

void MainForm::ShowObjectContextMenu(int16_t button, int16_t, float x, float y) {
  if (button != 2 || !GetActiveDatabase(shell)) return;
  QListWidget* list = List(u"ObjectList");
  const QPoint at(static_cast<int>(x), static_cast<int>(y));
  const int32_t hit = ui::ListItemFromPoint(*list, at);
  // A right-click selects the entry under the pointer first, so the menu acts on what was clicked;
  // a click outside the rows keeps the current entry.
  if (hit >= 0 && hit < list->count() && list->currentRow() != hit) {
    QSignalBlocker quiet(list);
    list->setCurrentRow(hit);
  }
  QListWidgetItem* item = list->currentItem();
  if (!item) return;
  const std::u16string entry = rt::Trim(item->text().toStdU16String());
  if (entry.empty()) return;
  enum class Kind { Query, Table, Other } kind = Kind::Table;
  std::u16string name = entry;
  if (entry.starts_with(u"[Query] ")) {
    kind = Kind::Query;
    name = rt::Trim(entry.substr(8));
  } else if (entry.starts_with(u"[")) {
    kind = Kind::Other;
  }
  std::vector<ui::MenuItem> items;
  // Other has just Open Object in its menu, so the delete and design branches below see queries
  // and tables alone.
  if (kind == Kind::Other) {
    items = {{3, u"Open Object"}};
  } else {
    items = {{1, kind == Kind::Query ? u"Delete Query" : u"Delete Table"}, {2, u"Design View"}, {0, u""},
             {3, u"Open Datasheet View"}};
  }
  const int32_t command = services_.menus->ShowPopupMenu(this, list->viewport()->mapToGlobal(at), items);
  if (command == 1 && kind == Kind::Query) {
    if (Message(u"Do you want to permanently delete the query '" + name + u"'?", kYesNoQuestionNoDefault,
                kDeleteTitle) != ui::answer::kYes)
      return;
    auto db = shell.Database();
    db->GetQueryDefs()->Delete(name);
    if (db->GetQueryDefs()->Find(name)) {
      // The engine kept the query: say so rather than report a deletion.
      Message(u"The query '" + name + u"' could not be deleted.", kOkExclamation, kDeleteTitle);
      return;
    }
    FillObjectList();
    SetStatus(u"Deleted query [" + name + u"].");
  } else if (command == 1) {
    // Looked up before the question, so the user does not confirm a deletion that is then refused;
    // DeleteTableChecked repeats the test for itself.
    const std::u16string related = ListRelatedTables(shell, name);
    if (!related.empty()) {
      Message(u"You can't delete the table '" + name +
                  u"' because it is participating in one or more relationships with table(s): " + related +
                  u".\r\n\r\nDelete its relationships in the Relationships window first before you delete the table.",
              kOkExclamation, kDeleteTitle);
      return;
    }
    if (Message(u"Do you want to permanently delete the table '" + name + u"'?", kYesNoQuestionNoDefault,
                kDeleteTitle) != ui::answer::kYes)
      return;
    HideCellEditor();
    DesignGridEditActive = false;
    Hide(u"CellEditorBox");
    Hide(u"LookupPickerCombo");
    std::u16string errorText;
    if (DeleteTableChecked(name, errorText)) {
      RemoveDiagramTable(name);
      FillObjectList();
      SetStatus(u"Deleted table [" + name + u"].");
    } else if (!errorText.empty()) {
      Message(errorText, kOkExclamation, kDeleteTitle);
    }
  } else if (command == 2 && kind == Kind::Query) {
    if (services_.areas.showQueryDesigner) services_.areas.showQueryDesigner(name);
  } else if (command == 2) {
    if (!SettlePendingWork()) return;
    SetCurrentViewKind(shell, 1);
    SetCaption(u"DesignViewButton", u"Datasheet View");
    LayoutWorkspace(1);
    if (services_.areas.showTableDesignView) services_.areas.showTableDesignView(name);
  } else if (command == 3) {
    ActivateObject();
  }
}

// Returns false with a reason in errorText when there is no name, no database, a relationship or
// an engine error, and true with errorText empty. The caller is left to confirm with the user and
// refresh the list.
bool MainForm::DeleteTableChecked(const std::u16string& tableName, std::u16string& errorText) {
  errorText.clear();
  const std::u16string name = PlainName(tableName);
  auto db = shell.Database();
  if (name.empty() || !db) {
    errorText = u"No active database or table name.";
    return false;
  }
  const std::u16string related = ListRelatedTables(shell, name);
  if (!related.empty()) {
    errorText = u"You can't delete the table '" + name +
                u"' because it is participating in one or more relationships with table(s): " + related +
                u".\r\n\r\nDelete its relationships in the Relationships window first before you delete the table.";
    return false;
  }
  ShellState& s = shell;
  rt::ErrState ignored;
  // Closes the current recordset when it stands on this table, so that it is gone before the
  // delete. The ErrState is not looked at afterwards: a failed close does not show up in
  // errorText.
  rt::Step(ignored, [&] {
    if (rt::TextEquals(rt::Trim(s.activeRecordSource), name) && s.currentRecordset) {
      s.currentRecordset->Close();
      s.currentRecordset.reset();
    }
  });
  // An rt::Error from either call ends here, so the engine's description becomes the message and
  // the method returns false.
  try {
    db->TableDefs->Delete(name);
    db->TableDefs->Refresh();
  } catch (const rt::Error& e) {
    errorText = e.description;
    return false;
  }
  return true;
}

// Gives the partner tables as one text joined by comma and blank. It is empty when no partner was
// found, and also when there is no name or no database.
std::u16string ListRelatedTables(ShellState& shell, const std::u16string& tableName) {
  const std::u16string name = PlainName(tableName);
  std::u16string result;
  auto db = shell.Database();
  if (name.empty() || !db) return result;
  rt::ErrState ignored;
  rt::Step(ignored, [&] {
    auto relations = db->GetRelations();
    for (int32_t i = 0; i < relations->Count(); ++i) {
      auto r = relations->Item(rt::Variant(i));
      if (!r) continue;
      std::u16string other;
      // The table counts on either side: for a relation from Customers to Orders, asking for
      // Orders gives Customers and asking for Customers gives Orders. A table related to itself
      // gives its own name, which also blocks its deletion.
      if (rt::TextEquals(rt::Trim(r->Table), name)) other = rt::Trim(r->ForeignTable);
      else if (rt::TextEquals(rt::Trim(r->ForeignTable), name)) other = rt::Trim(r->Table);
      if (other.empty()) continue;
      if (rt::FoldText(u"," + result + u",").find(rt::FoldText(u"," + other + u",")) != std::u16string::npos)
        continue;
      if (!result.empty()) result += u", ";
      result += other;
    }
  });
  return result;
}

void MainForm::RemoveDiagramTable(const std::u16string& tableName) {
  std::vector<std::u16string> kept;
  // Copies the names to keep in their old order; a table that is not in the diagram leaves the
  // list as it was.
  for (const std::u16string& t : DiagramTableNames)
    if (!rt::TextEquals(rt::Trim(t), rt::Trim(tableName))) kept.push_back(t);
  DiagramTableNames = std::move(kept);
}

}  // namespace classic
