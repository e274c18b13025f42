/*
 * Drives one set of controls that serves two dialogs: the properties of a join line in the query
 * design, and the editing of a relationship stored in the database. JoinPanelJoinMode tells the
 * two apart; OpenJoinProperties or ShowEditRelationshipsDialog sets it, fills the boxes and then
 * places and shows them. Picking a table or field refills the dependent field boxes through
 * GuessRelatedFieldName, and saving or deleting goes to the designer's join list or to the
 * database according to the mode. CloseJoinPanel resets the shared state, so whatever is needed
 * after closing must be copied before it.
 */
#include "classic/querydesign/join_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <tuple>

#include "automation/error.h"
#include "automation/text.h"
#include "classic/querydesign/designer_schema.h"
#include "classic/querydesign/query_designer.h"
#include "classic/runtime/control_painting.h"
#include "classic/runtime/qt_text.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/relations.h"
#include "ui/drawing_surface.h"
#include "ui/measured_font.h"

namespace classic {

namespace {

constexpr int32_t kOkExclamation = 0x30;
constexpr int32_t kOkInformation = 0x40;
constexpr int kPanelWidth = 536, kPanelHeight = 310;

// Makes names comparable whatever their case or underscores: "Customer_ID" and "customerid" both
// become "CUSTOMERID".
std::u16string Normalised(std::u16string_view text) {
  std::u16string s;
  for (char16_t c : text)
    if (c != u'_') s.push_back(c);
  return rt::UpperCase(rt::Trim(s));
}

bool StartsFolded(std::u16string_view text, std::u16string_view prefix) {
  return rt::UpperCase(text).starts_with(rt::UpperCase(prefix));
}

// Compares exactly, so callers pass text that went through Normalised. An empty part counts as
// contained.
bool Contains(std::u16string_view text, std::u16string_view part) { return text.find(part) != std::u16string_view::npos; }

// Selects the entry at index (when there is one) and makes it the box's text.
void Choose(QComboBox* box, int index) {
  // An index of -1, which is FindEntry's answer for no match, leaves the box as it was.
  if (index < 0 || index >= box->count()) return;
  box->setCurrentIndex(index);
  box->setEditText(box->itemText(index));
}

// A box with a selected item shows that item's text.
void TakeSelectedItem(QComboBox* box) {
  if (box->currentIndex() >= 0) box->setEditText(box->itemText(box->currentIndex()));
}

// With entries A, B, A, a search for A gives 2 when last is set and 0 otherwise; no match gives
// -1.
int FindEntry(const QComboBox* box, std::u16string_view name, bool last) {
  int found = -1;
  for (int i = 0; i < box->count(); ++i)
    if (rt::TextEquals(Us(box->itemText(i)), name)) {
      found = i;
      if (!last) break;
    }
  return found;
}

// Holds copies of a relationship's values, so a list of views stays valid while DeleteRelationship
// removes entries from the database. Only the first field pair is kept, and hasFields stays false
// when there is none.
struct RelationView {
  std::u16string name, table, foreignTable, field, foreignField;
  int32_t attributes = 0;
  bool hasFields = false;
};

// The relationships of the open database, in index order; one that cannot
// be read is left out.
std::vector<RelationView> ReadRelationViews(ShellState& shell) {
  std::vector<RelationView> out;
  auto db = shell.Database();
  if (!db) return out;
  rt::ErrState skipped;
  std::shared_ptr<objects::Relations> relations;
  rt::Step(skipped, [&] { relations = db->GetRelations(); });
  int32_t count = 0;
  rt::Step(skipped, [&] { count = relations ? relations->Count() : 0; });
  for (int32_t i = 0; i < count; ++i)
    rt::Step(skipped, [&] {
      auto r = relations->Item(rt::Variant(i));
      if (!r) return;
      RelationView v{r->Name, r->Table, r->ForeignTable, {}, {}, r->Attributes, false};
      if (r->Fields && r->Fields->Count() > 0)
        if (auto pair = r->Fields->Item(rt::Variant(int32_t{0}))) {
          v.field = pair->Name;
          v.foreignField = pair->ForeignName;
          v.hasFields = true;
        }
      // Added as the last action of the step, so a read that fails part-way leaves no half-filled
      // entry.
      out.push_back(std::move(v));
    });
  return out;
}

}  // namespace

// Typed text wins over the selected item. The item counts only when the edit text is blank, and
// with neither the result is empty.
std::u16string ComboValue(const QComboBox* box) {
  std::u16string text = rt::Trim(Us(box->currentText()));
  if (text.empty() && box->currentIndex() >= 0) text = rt::Trim(Us(box->itemText(box->currentIndex())));
  return text;
}

// Creates all controls hidden, as children of the form, which therefore deletes them. The
// connected lambdas hold this panel, so it must stay alive as long as the form can deliver their
// signals.
JoinPanel::JoinPanel(MainForm& form, QueryDesigner& designer) : form_(form), designer_(designer) {
  auto hidden = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    w->hide();
    return w;
  };
  Panel = static_cast<ui::DrawingSurface*>(hidden(new ui::DrawingSurface(&form), "JoinPanelCanvas"));
  auto combo = [&](const char* name) {
    auto* box = static_cast<QComboBox*>(hidden(new QComboBox(&form), name));
    box->setEditable(true);
    return box;
  };
  LeftTableBox = combo("JoinLeftTableBox");
  LeftFieldBox = combo("JoinLeftFieldBox");
  RightTableBox = combo("JoinRightTableBox");
  RightFieldBox = combo("JoinRightFieldBox");
  for (int i = 0; i < 3; ++i) {
    Options[i] = static_cast<QCheckBox*>(hidden(new QCheckBox(&form), "JoinOption"));
    Options[i]->setObjectName(QStringLiteral("JoinOption%1").arg(i + 1));
    Buttons[i] = static_cast<QPushButton*>(hidden(new QPushButton(&form), "JoinButton"));
    Buttons[i]->setObjectName(QStringLiteral("JoinButton%1").arg(i + 1));
    // clicked is not emitted by setChecked, so filling the options from code does not come back
    // here. The handler's numbers start at 1, the array's at 0.
    QObject::connect(Options[i], &QCheckBox::clicked, &form, [this, i] { PoolCheckBoxClick(i + 1); });
  }
  QObject::connect(Buttons[0], &QPushButton::clicked, &form, [this] { SaveJoinPanel(); });
  QObject::connect(Buttons[1], &QPushButton::clicked, &form, [this] { CloseJoinPanel(); });
  QObject::connect(Buttons[2], &QPushButton::clicked, &form, [this] { JoinPanelDelete(); });
  // activated reports choices made by the user, not index changes made by code. The right field
  // box has no handler because no other box depends on it.
  QObject::connect(LeftTableBox, &QComboBox::activated, &form, [this](int) { PoolComboBoxClick(3); });
  QObject::connect(RightTableBox, &QComboBox::activated, &form, [this](int) { PoolComboBoxClick(4); });
  QObject::connect(LeftFieldBox, &QComboBox::activated, &form, [this](int) { PoolComboBoxClick(5); });
}

// In join mode the table boxes hold aliases, while fields are listed by table or query name. An
// alias "Orders_1" whose Name is "Orders" gives "Orders"; text that matches no alias, and any text
// in relationship mode, comes back unchanged.
std::u16string JoinPanel::SourceOf(const std::u16string& boxText) const {
  if (JoinPanelJoinMode)
    for (const DesignTable& t : designer_.Model.QueryDesignTables)
      if (rt::TextEquals(t.Alias, boxText)) return t.Name.empty() ? t.Alias : t.Name;
  return boxText;
}

void JoinPanel::FillFieldBox(QComboBox* box, const std::u16string& table, bool preferKey,
                             const std::u16string& preferred) {
  GuessRelatedFieldName(box, SourceOf(rt::Trim(table)), preferKey, preferred);
}

// Called after a save or a deletion and before CloseJoinPanel, which redraws the view, so that the
// redraw does not start from the old lookup cache.
void JoinPanel::RelationshipsChanged() {
  if (clearLookupCache) clearLookupCache();
}

// ---- Join Properties ----

void JoinPanel::OpenJoinProperties(int32_t index) {
  auto& joins = designer_.Model.QueryDesignJoins;
  if (index < 0 || index >= static_cast<int32_t>(joins.size())) return;
  designer_.SelectedJoinIndex = index;
  designer_.Repaint();
  const DesignJoin j = joins[static_cast<size_t>(index)];
  // Folded so that " left " matches "LEFT". An empty type counts as INNER; one that is none of the
  // three leaves all options unchecked, and SaveJoinPanel then stores INNER.
  std::u16string type = rt::UpperCase(rt::Trim(j.JoinType));
  if (type.empty()) type = u"INNER";
  // Must be set before the field boxes are filled, since SourceOf resolves aliases only in this
  // mode.
  JoinPanelJoinMode = true;
  JoinPanelJoinIndex = index;
  JoinPanelRelationName = j.LeftTable + u"_" + j.RightTable;
  for (QComboBox* box : {LeftTableBox, RightTableBox}) {
    box->clear();
    for (const DesignTable& t : designer_.Model.QueryDesignTables) box->addItem(Qs(t.Alias));
  }
  // FindEntry gives -1 for a table no longer in the design, which max turns into the first entry.
  Choose(LeftTableBox, std::max(FindEntry(LeftTableBox, j.LeftTable, true), 0));
  Choose(RightTableBox, std::max(FindEntry(RightTableBox, j.RightTable, true), 0));
  // The line's own fields stay chosen even when they are keys (the guess
  // passes keys over, and saving the guess would re-point an unchanged join).
  for (auto [fieldBox, tableBox, field] : {std::tuple{LeftFieldBox, LeftTableBox, j.LeftField},
                                           std::tuple{RightFieldBox, RightTableBox, j.RightField}}) {
    FillFieldBox(fieldBox, Us(tableBox->currentText()), false, field);
    if (const int own = FindEntry(fieldBox, rt::Trim(field), false); own >= 0) Choose(fieldBox, own);
  }
  // While this flag is set, PoolCheckBoxClick accepts a click without acting on it, so the options
  // can be set here without side effects.
  JoinPanelLoading = true;
  JoinTypeChoices();
  const std::u16string_view types[3] = {u"INNER", u"LEFT", u"RIGHT"};
  for (int i = 0; i < 3; ++i) {
    // The relationship dialog may have left the second and third options disabled.
    Options[i]->setEnabled(true);
    Options[i]->setChecked(type == types[i]);
  }
  JoinPanelLoading = false;
  Buttons[0]->setText(ButtonText(u"Save Join"));
  Buttons[1]->setText(ButtonText(u"Cancel"));
  Buttons[2]->setText(ButtonText(u"Delete Join [X]"));
  // Has to come before the placing: ShowJoinDialogHost and DrawJoinDialogPanel return at once
  // while it is false.
  JoinPanelOpen = true;
  ShowJoinDialogHost();
  form_.SetStatus(u"Selected join [" + j.LeftTable + u"].[" + j.LeftField + u"] <---> [" + j.RightTable + u"].[" +
                  j.RightField + u"]. Click 'Delete Join [X]' or press Delete to remove.");
}

// The captions name the chosen tables, so they are rebuilt on opening and after each table choice
// in join mode.
void JoinPanel::JoinTypeChoices() {
  const std::u16string left = ComboValue(LeftTableBox), right = ComboValue(RightTableBox);
  Options[0]->setText(Qs(u"1: INNER JOIN (Only rows where joined fields are equal)"));
  Options[1]->setText(Qs(u"2: LEFT JOIN (Include ALL records from [" + left + u"])"));
  Options[2]->setText(Qs(u"3: RIGHT JOIN (Include ALL records from [" + right + u"])"));
}

// Returns true when the click belongs to the open panel, even if it is ignored during loading;
// false when the panel is closed or n is outside 1 to 3.
bool JoinPanel::PoolCheckBoxClick(int n) {
  if (!JoinPanelOpen || n < 1 || n > 3) return false;
  if (JoinPanelLoading) return true;
  if (JoinPanelJoinMode) {
    // The three join types act as option buttons.
    JoinPanelLoading = true;
    // Clicking the option that is already on would untick it as a plain check box; this puts the
    // tick back. A click with n = 2 leaves only Options[1] checked.
    for (int i = 0; i < 3; ++i) Options[i]->setChecked(i == n - 1);
    JoinPanelLoading = false;
    DrawJoinDialogPanel();
  } else if (n == 1) {
    // Without referential integrity there is nothing to cascade.
    const bool enforce = Options[0]->isChecked();
    JoinPanelLoading = true;
    // Turning enforcement off clears both cascades. Turning it on again only enables them, so they
    // have to be ticked anew.
    for (int i = 1; i < 3; ++i) {
      Options[i]->setEnabled(enforce);
      if (!enforce) Options[i]->setChecked(false);
    }
    JoinPanelLoading = false;
  }
  return true;
}

// Number 3 is the left table box, 4 the right table box and 5 the left field box. The result tells
// whether the panel took the choice.
bool JoinPanel::PoolComboBoxClick(int n) {
  if (!JoinPanelOpen || n < 3 || n > 5) return false;
  switch (n) {
    case 3: JoinPanelTableClick(); break;
    case 4: RelatedTableClick(); break;
    default: PrimaryFieldClick(); break;
  }
  return true;
}

// Checks the four boxes, then replaces the join line or stores the relationship, depending on the
// mode. A failed check or a refused creation leaves the panel open with its entries, so the user
// can correct them.
void JoinPanel::SaveJoinPanel() {
  if (!JoinPanelOpen) return;
  const std::u16string leftTable = ComboValue(LeftTableBox), leftField = ComboValue(LeftFieldBox),
                       rightTable = ComboValue(RightTableBox), rightField = ComboValue(RightFieldBox);
  const std::u16string_view title = JoinPanelJoinMode ? u"Join Properties" : u"Edit Relationships";
  if (leftTable.empty() || leftField.empty() || rightTable.empty() || rightField.empty()) {
    form_.Message(u"Please select both tables and fields from the dropdown lists.", kOkExclamation, title);
    return;
  }
  // In join mode these are aliases, so one table that stands in the query under two aliases can
  // still be joined to itself.
  if (rt::TextEquals(leftTable, rightTable)) {
    form_.Message(u"Left Table and Right Table must be two different tables.", kOkExclamation, title);
    return;
  }
  if (JoinPanelJoinMode) {
    const std::u16string type = Options[1]->isChecked()   ? u"LEFT"
                                : Options[2]->isChecked() ? u"RIGHT"
                                                          : u"INNER";
    auto& joins = designer_.Model.QueryDesignJoins;
    // The index is tested again because it was taken when the panel opened. If it no longer fits
    // the list, no line is written.
    if (JoinPanelJoinIndex >= 0 && JoinPanelJoinIndex < static_cast<int32_t>(joins.size()))
      joins[static_cast<size_t>(JoinPanelJoinIndex)] = DesignJoin{leftTable, leftField, rightTable, rightField, type};
    CloseJoinPanel();
    designer_.BuildSqlFromDesign();
    form_.SetStatus(u"Query relationship updated: [" + leftTable + u"].[" + leftField + u"] (" + type + u" JOIN) [" +
                    rightTable + u"].[" + rightField + u"].");
    return;
  }
  RelationshipRequest request;
  // "Customers" and "Orders" give "CustomersOrders". CreateRelationship replaces a relationship of
  // that name, so a second save for the same two tables in the same order takes the place of the
  // first.
  request.name = leftTable + rightTable;
  request.table = leftTable;
  request.foreignTable = rightTable;
  request.field = leftField;
  request.foreignField = rightField;
  request.enforce = Options[0]->isChecked();
  request.cascadeUpdate = request.enforce && Options[1]->isChecked();
  request.cascadeDelete = request.enforce && Options[2]->isChecked();
  // The new relationship is stored first (replacing one of its own name in
  // one step of the file); only then do the ones it stands in for go, so a
  // refused save keeps every relationship as it was.
  std::u16string errorText;
  if (!CreateRelationship(form_.shell, request, errorText)) {
    form_.Message(u"Failed to save relationship: " + errorText, kOkExclamation, u"Edit Relationships");
    return;
  }
  // Read after the creation, so the list holds the new relationship as well; the name test below
  // keeps it from being deleted.
  const std::vector<RelationView> relations = ReadRelationViews(form_.shell);
  for (auto r = relations.rbegin(); r != relations.rend(); ++r) {
    if (rt::TextEquals(r->name, request.name)) continue;
    // The primary field is not compared: an older relationship between these tables, in this
    // direction and on the same foreign field, gives way even if it pointed at another primary
    // field. One on a different foreign field stays.
    const bool samePair = rt::TextEquals(r->table, leftTable) && rt::TextEquals(r->foreignTable, rightTable) &&
                          r->hasFields && rt::TextEquals(r->foreignField, rightField);
    // The relationship the panel was opened on goes even when its tables were changed. Opened on
    // "CustomersOrders" and re-pointed to Customers and Invoices, the save stores
    // "CustomersInvoices" and removes the old one.
    const bool edited = !JoinPanelRelationName.empty() && rt::TextEquals(r->name, JoinPanelRelationName);
    std::u16string ignored;
    if (samePair || edited) DeleteRelationship(form_.shell, r->name, ignored);
  }
  RelationshipsChanged();
  CloseJoinPanel();
  form_.SetStatus(u"Relationship [" + leftTable + u"].[" + leftField + u"] (1) ---> [" + rightTable + u"].[" +
                  rightField + u"] (oo) saved.");
  // CloseJoinPanel only repaints the diagram in view mode 8, so it is shown anew here to take in
  // the changed relationships.
  if (form_.ViewMode == 8) designer_.ShowRelationshipsDiagram(true);
  else if (form_.ViewMode == 1 && refreshTableDesign) refreshTableDesign();
}

// ---- Edit Relationships ----

void JoinPanel::ShowEditRelationshipsDialog(const std::u16string& relatedTableIn, const std::u16string& relatedFieldIn,
                                            const std::u16string& primaryTableIn,
                                            const std::u16string& primaryFieldIn, const std::u16string& relationName) {
  // The names passed in may be empty. They are first matched against the stored relationships,
  // whose values take precedence, and what is still unknown is then guessed from the active record
  // source, the field name and the order of the list.
  if (!form_.shell.Database()) return;
  const std::vector<std::u16string> names = ListTableNames(form_.shell);
  if (names.empty()) return;
  if (names.size() < 2) {
    form_.Message(u"At least 2 tables are required in the database to create a relationship.", kOkInformation,
                  u"Edit Relationships");
    return;
  }
  // Both boxes get the same entries in the same order, so an index means the same table in either.
  // The search for the primary table below relies on this.
  for (QComboBox* box : {LeftTableBox, RightTableBox}) {
    box->clear();
    for (const auto& n : names)
      if (!StartsFolded(n, u"MSys") && !StartsFolded(n, u"~")) box->addItem(Qs(n));
  }
  // Names starting with "MSys" or "~" were left out, so fewer than two may remain although the
  // count above passed.
  if (LeftTableBox->count() < 2) return;
  std::u16string relatedTable = relatedTableIn, relatedField = relatedFieldIn, primaryTable = primaryTableIn,
                 primaryField = primaryFieldIn;
  bool enforce = true, cascadeUpdate = false, cascadeDelete = false;
  JoinPanelJoinMode = false;
  JoinPanelJoinIndex = -1;
  JoinPanelRelationName = rt::Trim(relationName);
  for (const RelationView& r : ReadRelationViews(form_.shell)) {
    const bool byName = !JoinPanelRelationName.empty() && rt::TextEquals(r.name, JoinPanelRelationName);
    // Matches the two tables in either direction; the stored direction then replaces the one
    // passed in. With Customers to Orders stored, a call with Orders as primary still shows
    // Customers on the left.
    const bool byTables =
        !relatedTable.empty() && !primaryTable.empty() &&
        ((rt::TextEquals(r.table, primaryTable) && rt::TextEquals(r.foreignTable, relatedTable)) ||
         (rt::TextEquals(r.table, relatedTable) && rt::TextEquals(r.foreignTable, primaryTable)));
    if (!byName && !byTables) continue;
    JoinPanelRelationName = r.name;
    primaryTable = r.table;
    relatedTable = r.foreignTable;
    // A relationship without a field pair keeps the field names that were passed in.
    if (r.hasFields) {
      primaryField = r.field;
      relatedField = r.foreignField;
    }
    // Attributes of 4352 (256 + 4096) mean enforced with both cascades, as bit 2 is not set;
    // attributes of 2 mean not enforced.
    enforce = (r.attributes & kRelationNotEnforced) == 0;
    cascadeUpdate = (r.attributes & kRelationCascadeUpdates) != 0;
    cascadeDelete = (r.attributes & kRelationCascadeDeletes) != 0;
    break;
  }
  if (relatedTable.empty()) relatedTable = form_.shell.activeRecordSource;
  // Falls back to the last entry when the table is not listed, so the index is valid for the rest
  // of the method.
  const int related = [&] {
    const int i = FindEntry(RightTableBox, relatedTable, false);
    return i >= 0 ? i : RightTableBox->count() - 1;
  }();
  Choose(RightTableBox, related);
  int primary = primaryTable.empty() ? -1 : FindEntry(LeftTableBox, primaryTable, false);
  if (primary < 0 && !relatedField.empty()) {
    // A field named like "CustomerID" points at a table named like "Customers".
    const std::u16string n = Normalised(relatedField);
    // "Category_ID" becomes "CATEGORYID" and then the base "CATEGORY", which fits a table
    // "Categories" through the IES form. The length test keeps a plain "ID" out, since its empty
    // base would be contained in every table name.
    if (n.size() > 2 && n.ends_with(u"ID")) {
      const std::u16string base = n.substr(0, n.size() - 2);
      for (int i = 0; i < LeftTableBox->count() && primary < 0; ++i) {
        // The related table is passed over, so that it is not proposed as its own primary table.
        if (i == related) continue;
        const std::u16string t = Normalised(Us(LeftTableBox->itemText(i)));
        const bool plural = t == base || t == base + u"S" || t == base + u"ES" ||
                            (base.ends_with(u'Y') && t == base.substr(0, base.size() - 1) + u"IES");
        // The first entry in list order that passes any of the tests is taken; an exact plural
        // further down does not override a partial match.
        if (plural || Contains(t, base) || Contains(base, t)) primary = i;
      }
    }
  }
  // No name led to a table, so the first one other than the related table is taken.
  if (primary < 0) {
    for (int i = 0; i < LeftTableBox->count() && primary < 0; ++i)
      if (i != related) primary = i;
    if (primary < 0) primary = 0;
  }
  Choose(LeftTableBox, primary);
  // The left box is filled first because its chosen field guides the guess for the right one when
  // no related field is known.
  FillFieldBox(LeftFieldBox, Us(LeftTableBox->currentText()), true, primaryField);
  FillFieldBox(RightFieldBox, Us(RightTableBox->currentText()), false,
               relatedField.empty() ? Us(LeftFieldBox->currentText()) : relatedField);
  JoinPanelLoading = true;
  Options[0]->setText(Qs(u"Enforce Referential Integrity"));
  Options[1]->setText(Qs(u"Cascade Update Related Fields"));
  Options[2]->setText(Qs(u"Cascade Delete Related Records"));
  Options[0]->setEnabled(true);
  Options[0]->setChecked(enforce);
  // Cascade bits stored on a relationship that is not enforced are shown unticked, in line with
  // PoolCheckBoxClick.
  Options[1]->setChecked(enforce && cascadeUpdate);
  Options[2]->setChecked(enforce && cascadeDelete);
  Options[1]->setEnabled(enforce);
  Options[2]->setEnabled(enforce);
  JoinPanelLoading = false;
  // The name is empty only when none was passed in and no stored relationship matched the tables,
  // so "Create" stands for a new one.
  Buttons[0]->setText(ButtonText(JoinPanelRelationName.empty() ? u"Create" : u"Save Changes"));
  Buttons[1]->setText(ButtonText(u"Cancel"));
  Buttons[2]->setText(ButtonText(u"Delete Rel [X]"));
  JoinPanelOpen = true;
  ShowJoinDialogHost();
}

// Fills the box and picks a field in falling order of certainty: the preferred name itself, then
// the first key if preferKey is set, otherwise a non-key field whose name contains the preferred
// one or is contained in it, and at last the final field. Without preferKey keys are passed over,
// since the foreign side rarely links through its own key. For fields OrderID, Customer_ID, Total
// and preferred "CustomerID", OrderID being the key, the partial match picks Customer_ID.
void JoinPanel::GuessRelatedFieldName(QComboBox* box, const std::u16string& tableName, bool preferKey,
                                      const std::u16string& preferredField) const {
  box->clear();
  const std::u16string table = rt::Trim(tableName);
  if (table.empty()) return;
  std::vector<std::u16string> fields;
  // A table without readable fields leaves the box empty, which SaveJoinPanel turns down.
  if (ListFieldsForDesigner(form_.shell.Database(), table, fields) == 0) return;
  const std::u16string preferred = rt::Trim(preferredField);
  std::vector<bool> keys;
  int chosen = -1;
  for (size_t i = 0; i < fields.size(); ++i) {
    box->addItem(Qs(fields[i]));
    // Has to precede the test below, which reads keys[i] for this same field.
    keys.push_back(IsKeyField(form_.shell.Database(), table, fields[i]));
    if (chosen < 0 && !preferred.empty() && rt::TextEquals(rt::Trim(fields[i]), preferred) && (preferKey || !keys[i]))
      chosen = static_cast<int>(i);
  }
  const int count = static_cast<int>(fields.size());
  if (chosen < 0 && preferKey) {
    const auto key = std::find(keys.begin(), keys.end(), true);
    // With no key at all the first field is taken. From here on a field is chosen whenever
    // preferKey is set, so the later steps serve only the other case.
    chosen = key == keys.end() ? 0 : static_cast<int>(key - keys.begin());
  }
  if (chosen < 0 && !preferred.empty()) {
    const std::u16string n = Normalised(preferred);
    for (int i = 0; i < count && chosen < 0; ++i) {
      const std::u16string f = Normalised(fields[static_cast<size_t>(i)]);
      if (!keys[static_cast<size_t>(i)] && (Contains(f, n) || Contains(n, f))) chosen = i;
    }
  }
  // The last resort is the last field: index 2 of three, or 0 when there is just one.
  if (chosen < 0) chosen = count > 1 ? count - 1 : 0;
  Choose(box, chosen);
}

// Refills the left fields for the new table, preferring its key in relationship mode. There the
// right field is guessed again from the new left field; in join mode the right field stays, and
// only the captions and the title follow.
void JoinPanel::JoinPanelTableClick() {
  if (!JoinPanelOpen) return;
  TakeSelectedItem(LeftTableBox);
  FillFieldBox(LeftFieldBox, ComboValue(LeftTableBox), !JoinPanelJoinMode, {});
  if (JoinPanelJoinMode) {
    JoinTypeChoices();
    DrawJoinDialogPanel();
  } else {
    FillFieldBox(RightFieldBox, ComboValue(RightTableBox), false, ComboValue(LeftFieldBox));
  }
}

// Looks in the new right table for a field like the current left one, in both modes.
void JoinPanel::RelatedTableClick() {
  if (!JoinPanelOpen) return;
  TakeSelectedItem(RightTableBox);
  FillFieldBox(RightFieldBox, ComboValue(RightTableBox), false, ComboValue(LeftFieldBox));
  if (JoinPanelJoinMode) {
    JoinTypeChoices();
    DrawJoinDialogPanel();
  }
}

// Only a relationship lets the right field follow the left one; in a join the user's right field
// is left alone.
void JoinPanel::PrimaryFieldClick() {
  if (!JoinPanelOpen) return;
  TakeSelectedItem(LeftFieldBox);
  if (!JoinPanelJoinMode) FillFieldBox(RightFieldBox, ComboValue(RightTableBox), false, ComboValue(LeftFieldBox));
}

// ---- Delete and Cancel ----

void JoinPanel::JoinPanelDelete() {
  if (!JoinPanelOpen) return;
  if (JoinPanelJoinMode) {
    // Copied first, because CloseJoinPanel sets JoinPanelJoinIndex back to -1.
    const int32_t index = JoinPanelJoinIndex;
    CloseJoinPanel();
    designer_.RemoveQueryJoinLine(index);
    return;
  }
  const std::u16string first = ComboValue(LeftTableBox), second = ComboValue(RightTableBox);
  std::u16string errorText;
  bool failed = false;
  if (!JoinPanelRelationName.empty()) {
    failed = !DeleteRelationship(form_.shell, JoinPanelRelationName, errorText);
  } else {
    const std::vector<RelationView> relations = ReadRelationViews(form_.shell);
    // Without a name, every relationship between the two tables goes, in either direction. The
    // deletion stands before "|| failed", so an earlier failure does not skip the remaining ones.
    for (auto r = relations.rbegin(); r != relations.rend(); ++r)
      if ((rt::TextEquals(r->table, first) && rt::TextEquals(r->foreignTable, second)) ||
          (rt::TextEquals(r->table, second) && rt::TextEquals(r->foreignTable, first)))
        failed = !DeleteRelationship(form_.shell, r->name, errorText) || failed;
  }
  RelationshipsChanged();
  CloseJoinPanel();
  // A refused deletion is told; the relationship stays.
  form_.SetStatus(failed ? errorText : u"Relationship deleted.");
  if (form_.ViewMode == 8) {
    // Showing the diagram may write its own status text, so the refusal is kept and put back
    // afterwards.
    const std::u16string status = form_.Caption(u"StatusLabel");
    designer_.ShowRelationshipsDiagram(true);
    if (failed) form_.SetStatus(status);
  } else if (form_.ViewMode == 1 && refreshTableDesign) {
    refreshTableDesign();
  }
}

// Ends the dialog for cancelling, saving and deleting alike. The state is cleared before the view
// beneath is redrawn, so the redraw already finds the panel closed; the view mode decides which
// view that is.
void JoinPanel::CloseJoinPanel() {
  JoinPanelOpen = false;
  JoinPanelJoinMode = false;
  JoinPanelJoinIndex = -1;
  JoinPanelRelationName.clear();
  Panel->hide();
  for (QWidget* w : std::initializer_list<QWidget*>{LeftTableBox, LeftFieldBox, RightTableBox, RightFieldBox,
                                                     Options[0], Options[1], Options[2], Buttons[0], Buttons[1],
                                                     Buttons[2]})
    w->hide();
  switch (form_.ViewMode) {
    case 8:
    case 12:
      designer_.Repaint();
      break;
    case 1:
      if (refreshTableDesign) refreshTableDesign();
      break;
    case 0:
    case 11:
      form_.RefreshDatasheet();
      break;
    default:
      break;
  }
}

// ---- Placement and drawing ----

void JoinPanel::ShowJoinDialogHost() {
  if (!JoinPanelOpen) return;
  const QRect client = form_.contentsRect();
  // A client area too small to be useful is replaced by a nominal size. A width of 1220 gives px =
  // 238 + (1220 - 250 - 536) / 2 = 455; a width of 780 gives 235, which max lifts to 248.
  const int W = client.width() < 780 ? 1220 : client.width();
  const int H = client.height() < 480 ? 730 : client.height();
  const int px = std::max(238 + (W - 250 - kPanelWidth) / 2, 248);
  const int py = std::max(104 + (H - 200 - kPanelHeight) / 2, 114);
  Panel->setGeometry(px, py, kPanelWidth, kPanelHeight);
  Panel->show();
  // The controls are children of the form, not of the panel. The panel is raised first and each
  // control after it, or the panel would cover them; for the same reason their positions are
  // offset by px and py.
  Panel->raise();
  DrawJoinDialogPanel();
  struct Place {
    QWidget* control;
    int left, top, width, height;  // height 0: unchanged
  };
  const bool join = JoinPanelJoinMode;
  // The cascade options are set in by 18 under the enforcement option and are narrower by as much,
  // so the right edge stays at 390 (24 + 366 or 42 + 348).
  const int indent = join ? 24 : 42, optionWidth = join ? 366 : 348;
  const Place places[] = {
      {LeftTableBox, 22, 62, 172, 0},          {LeftFieldBox, 22, 112, 172, 0},
      {RightTableBox, 220, 62, 172, 0},        {RightFieldBox, 220, 112, 172, 0},
      {Options[0], 24, 166, 366, 22},          {Options[1], indent, 196, optionWidth, 22},
      {Options[2], indent, 226, optionWidth, 22}, {Buttons[0], 410, 40, 112, 32},
      {Buttons[1], 410, 80, 112, 32},          {Buttons[2], 410, 128, 112, 32}};
  for (const Place& p : places) {
    p.control->setGeometry(px + p.left, py + p.top, p.width, p.height > 0 ? p.height : p.control->height());
    if (auto* box = qobject_cast<QCheckBox*>(p.control)) {
      // The check boxes lie over the drawing as separate widgets, so they fill their own
      // background with the panel's grey.
      QPalette palette = box->palette();
      palette.setColor(QPalette::Window, Grey(244));
      box->setPalette(palette);
      box->setAutoFillBackground(true);
    }
    if (p.control == Buttons[2]) {
      // Besides joins and named relationships, view mode 8 shows the button too; JoinPanelDelete
      // then works by the two table names.
      const bool shown = join || !JoinPanelRelationName.empty() || form_.ViewMode == 8;
      p.control->setVisible(shown);
      if (shown) p.control->raise();
      continue;
    }
    p.control->show();
    p.control->raise();
  }
}

// Draws the frame, title and captions behind the controls; the coordinates must match the places
// in ShowJoinDialogHost.
void JoinPanel::DrawJoinDialogPanel() {
  if (!JoinPanelOpen || !Panel) return;
  const int w = Panel->width() > 0 ? Panel->width() : 540, h = Panel->height() > 0 ? Panel->height() : 310;
  const bool join = JoinPanelJoinMode;
  Panel->SetBackground(Grey(244));
  Panel->Clear();
  QPainter p(&Panel->Backing());
  OutlineBox(p, 0, 0, w - 1, h - 1, Grey(64));
  OutlineBox(p, 1, 1, w - 2, h - 2, Grey(144));
  FillBox(p, 2, 2, w - 3, 28, QColor(30, 58, 107));
  p.setFont(ui::MeasuredFont(u"Segoe UI", 9, true));
  p.setPen(Qt::white);
  // In join mode the title names both tables, which is why a table choice redraws the panel.
  std::u16string title;
  if (join)
    title = u"Query Join Properties & Delete Relationship \u2014 [" + Us(LeftTableBox->currentText()) + u"] <---> [" +
            Us(RightTableBox->currentText()) + u"]";
  else if (!JoinPanelRelationName.empty())
    title = u"Edit Relationships \u2014 [" + JoinPanelRelationName + u"]";
  else
    title = u"Edit Relationships & Lookup Wizard (Visual Table/Field Selector)";
  PrintAt(p, 12, 6, title);
  const QColor header(213, 223, 232);
  // The two frames span 14 to 202 and 212 to 400, around boxes that reach from 22 to 194 and from
  // 220 to 392.
  auto group = [&](int x1, int x2, std::u16string_view caption, std::u16string_view fieldCaption) {
    OutlineBox(p, x1, 36, x2, 148, Grey(192));
    FillBox(p, x1 + 2, 38, x2 - 2, 56, header);
    p.setFont(ui::MeasuredFont(u"Segoe UI", 8, true));
    p.setPen(Grey(32));
    PrintAt(p, x1 + 8, 40, caption);
    p.setFont(ui::MeasuredFont(u"Segoe UI", 8, false));
    PrintAt(p, x1 + 8, 92, fieldCaption);
  };
  group(14, 202, join ? u"Left Table / Query:" : u"Table/Query (Primary - 1):",
        join ? u"Left Join Field:" : u"Primary Key Field (1):");
  group(212, 400, join ? u"Right Table / Query:" : u"Related Table (Foreign - oo):",
        join ? u"Right Join Field:" : u"Foreign Key Field (oo):");
  // Surrounds the three options, which stand between y 166 and 248.
  OutlineBox(p, 14, 156, 400, 260, Grey(192));
  FillBox(p, 14, 268, w - 14, 298, Grey(234));
  OutlineBox(p, 14, 268, w - 14, 298, Grey(192));
  p.setFont(ui::MeasuredFont(u"Segoe UI", 8, true));
  p.setPen(QColor(16, 48, 80));
  PrintAt(p, 22, 275,
          join ? u"Tip: Click 'Delete Join [X]' (or right-click any line / press Delete key) to remove this join."
               : u"Relationship Type:   One-To-Many (1 ---> oo)   |   Auto Lookup ComboBox");
  // The painter is ended before Present, so it is no longer active on the backing when that is
  // shown.
  p.end();
  Panel->Present();
}

}  // namespace classic
