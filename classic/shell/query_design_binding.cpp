/*
 * Connects a query designer and a join panel, which know the window only through callbacks and
 * references, to the main window's widgets and its table of area functions. Calls run both ways:
 * the designer reaches captions, layout and the shared cell editors through its hooks, while
 * ribbon commands, mouse and key events and list clicks reach the designer or the panel through
 * lambdas set here. View mode 12 is query design and 8 the relationships view, and many handlers
 * check it because the widgets are shared. The constructor does all the wiring; the destructor
 * detaches what could still be called afterwards.
 */
#include "classic/shell/query_design_binding.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "automation/text.h"
#include "classic/querydesign/join_panel.h"
#include "classic/querydesign/query_designer.h"
#include "classic/runtime/qt_text.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "ui/drawing_surface.h"

namespace classic {

// The order matters: the hooks are filled first because they are moved into the designer, and the
// designer must exist before the panel, which takes a reference to it. The lambdas hold references
// to the form and to these two heap objects, so they are valid only while both the window and the
// binding live.
QueryDesignBinding::QueryDesignBinding(MainForm& form) : form_(form) {
  QueryDesignerHooks h;
  h.shell = &form.shell;
  h.viewMode = [&form] { return form.ViewMode; };
  h.layoutWorkspace = [&form](int32_t mode) { form.LayoutWorkspace(mode); };
  h.updateRibbon = [&form](std::u16string_view tab) { form.UpdateRibbon(tab); };
  h.setTitle = [&form](std::u16string_view text) { form.SetCaption(u"WorkspaceTitleLabel", text); };
  h.setStatus = [&form](std::u16string_view text) { form.SetStatus(text); };
  h.sqlText = [&form] { return form.Caption(u"SqlCommandBox"); };
  h.setSqlText = [&form](const std::u16string& text) { form.SetCaption(u"SqlCommandBox", text); };
  h.message = [&form](std::u16string_view prompt, int32_t style, std::u16string_view title) {
    return form.Message(prompt, style, title);
  };
  h.showSqlView = [&form](const std::u16string& name) { form.ShowQuerySqlView(name); };
  h.activeRecordSource = [&form] { return form.shell.activeRecordSource; };
  h.setRelationshipList = [&form](const std::vector<std::u16string>& lines) {
    QListWidget* list = form.List(u"WorkspaceList");
    list->clear();
    for (const auto& line : lines) list->addItem(Qs(line));
  };
  // The grid's in-place editors are the window's shared ones, laid over the cell.
  auto cellOrigin = [&form](int x, int y) { return form.Control(u"QueryGridCanvas")->geometry().topLeft() + QPoint(x, y); };
  h.showChoiceEditor = [&form, cellOrigin](const std::vector<std::u16string>& items, const std::u16string& text, int x,
                                           int y) {
    auto* box = static_cast<QComboBox*>(form.Control(u"LookupPickerCombo"));
    box->clear();
    for (const auto& item : items) box->addItem(Qs(item));
    box->setEditText(Qs(text));
    box->setGeometry(QRect(cellOrigin(x, y), QSize(120, 26)));
    box->show();
    // Without raise() the box could stay hidden behind the grid canvas it overlaps.
    box->raise();
    box->setFocus();
  };
  h.showTextEditor = [&form, cellOrigin](const std::u16string& text, int x, int y) {
    auto* box = static_cast<QLineEdit*>(form.Control(u"CellEditorBox"));
    box->setText(Qs(text));
    box->setGeometry(QRect(cellOrigin(x, y), QSize(120, 24)));
    box->show();
    box->raise();
    box->setFocus();
    // With the old text selected, the first key typed replaces it.
    box->selectAll();
  };
  h.hideEditors = [&form] {
    form.Control(u"LookupPickerCombo")->hide();
    form.Control(u"CellEditorBox")->hide();
  };
  h.editorText = [&form](bool choice) {
    return choice ? Us(static_cast<QComboBox*>(form.Control(u"LookupPickerCombo"))->currentText())
                  : Us(static_cast<QLineEdit*>(form.Control(u"CellEditorBox"))->text());
  };
  h.canvas = form.Canvas(u"DiagramCanvas");
  h.grid = form.Canvas(u"QueryGridCanvas");
  designer_ = std::make_unique<QueryDesigner>(std::move(h));
  QueryDesigner& d = *designer_;

  ClassicAreas& a = form.Services().areas;
  // Looked up once, here: the designer gets a validator only if the area function is already set
  // when the binding is built. The call itself goes through Services() each time, so a function
  // assigned later in its place is the one used.
  if (a.validateObjectName)
    d.validateObjectName = [&form](const std::u16string& name, bool isQuery) {
      return form.Services().areas.validateObjectName(name, isQuery);
    };
  a.showQueryDesigner = [&d, &form](const std::u16string& name) {
    d.ShowQueryDesigner(name);
    // OpenedQueryName stays empty when the design was refused or starts from a table.
    // CurrentQueryName is then left alone, so a save does not take the new design for an existing
    // query.
    if (form.ViewMode == 12 && !d.OpenedQueryName.empty()) form.CurrentQueryName = d.OpenedQueryName;
  };
  a.buildSqlFromDesign = [&d] { d.BuildSqlFromDesign(); };
  a.nextFreeQueryName = [&d] { return d.NextFreeQueryName(); };
  a.saveQueryDef = [&d](const std::u16string& name, const std::u16string& sql, std::u16string& errorText) {
    return d.SaveQueryDef(name, sql, errorText);
  };
  // Outside query design the name is reported as empty, since the designer may still remember a
  // query that is no longer on screen.
  a.openedQueryDesign = [&d, &form] { return form.ViewMode == 12 ? d.OpenedQueryName : std::u16string(); };
  a.paintQueryDesign = [&d] { d.Repaint(); };
  a.showRelationshipsWindow = [&d, &form] {
    if (!form.shell.Database()) {
      form.Message(u"Please open a database first.", 0x40);
      return;
    }
    // A cell edit still in progress is committed before the layout switches away from the view it
    // belongs to.
    if (form.CellEditActive && form.Services().areas.commitCellEdit) form.Services().areas.commitCellEdit();
    form.LayoutWorkspace(8);
    d.ShowRelationshipsDiagram(false);
  };
  a.showVisualQueryDesigner = [&d] { d.ShowVisualQueryDesigner(); };
  a.queryDesignTableCount = [&d] { return static_cast<int32_t>(d.Model.QueryDesignTables.size()); };
  // A new design on screen with tables in it is offered for saving before
  // the window leaves it; the open database going away drops the design.
  a.owned.push_back({this,
                     [&d, &form]() -> std::optional<UnsavedDesign> {
                       // Only a design with no name at all is offered: an opened query or a
                       // CurrentQueryName rules it out, and so does an empty canvas.
                       if (form.ViewMode != 12 || !d.OpenedQueryName.empty() || !form.CurrentQueryName.empty() ||
                           d.Model.QueryDesignTables.empty())
                         return std::nullopt;
                       return UnsavedDesign{u"the new query design",
                                            [&form] {
                                              form.SaveActiveObject();
                                              // SaveActiveObject's outcome is read from the name.
                                              // CurrentQueryName was empty when this offer was
                                              // made, so a name now means the design was saved,
                                              // and an empty one that it was not.
                                              return !form.CurrentQueryName.empty();
                                            },
                                            [&d] { d.ForgetDesign(); }};
                     },
                     [&d] { d.ForgetDesign(); }});
  // The join / relationship panel: Join Properties from the canvas's lines,
  // Edit Relationships from the relationships view and the table designer.
  panel_ = std::make_unique<JoinPanel>(form, d);
  JoinPanel& panel = *panel_;
  panel.refreshTableDesign = [&form] {
    if (form.Services().areas.refreshTableDesign) form.Services().areas.refreshTableDesign();
  };
  panel.clearLookupCache = [&form] {
    if (form.Services().areas.clearLookupCache) form.Services().areas.clearLookupCache();
  };
  a.placeJoinPanel = [&panel] { panel.ShowJoinDialogHost(); };
  a.joinPanelCheckBoxClick = [&panel](int32_t n) { return panel.PoolCheckBoxClick(n); };
  a.joinPanelComboBoxClick = [&panel](int32_t n) { return panel.PoolComboBoxClick(n); };
  a.showEditRelationshipsDialog = [&panel](const std::u16string& relatedTable, const std::u16string& relatedField,
                                           const std::u16string& primaryTable, const std::u16string& primaryField,
                                           const std::u16string& name) {
    panel.ShowEditRelationshipsDialog(relatedTable, relatedField, primaryTable, primaryField, name);
  };
  d.showEditRelationshipsDialog = a.showEditRelationshipsDialog;
  d.openJoinProperties = [&panel](int32_t index) { panel.OpenJoinProperties(index); };
  d.closeJoinPanel = [&panel] {
    if (panel.JoinPanelOpen) panel.CloseJoinPanel();
  };
  // A double-click on a row of the relationships listing edits that
  // relationship; any other row opens an empty dialog.
  QObject::connect(form.List(u"WorkspaceList"), &QListWidget::itemDoubleClicked, &form,
                   [&form, &panel](QListWidgetItem* item) {
                     if (form.ViewMode != 8 || !item) return;
                     const std::u16string row = Us(item->text());
                     std::u16string name;
                     // A relationship row such as "CustOrders | Customers(ID) ->
                     // Orders(CustomerID) | Enforced: No" yields "CustOrders", the text before the
                     // first bar. The heading row contains both separators too, so it is told
                     // apart by its leading "[". The dashed rule has neither and leaves the name
                     // empty.
                     if (row.find(u" -> ") != std::u16string::npos && row.find(u" | ") != std::u16string::npos &&
                         !row.starts_with(u"["))
                       name = rt::Trim(row.substr(0, row.find(u" | ")));
                     panel.ShowEditRelationshipsDialog({}, {}, {}, {}, name);
                   });
  a.queryDesignMacroCommand = [&d, &panel] {
    // The selection can be -1 or point past the end of the joins. False tells
    // HandleDesignerKeyDown that nothing was removed, so the key is not swallowed.
    if (d.SelectedJoinIndex < 0 || d.SelectedJoinIndex >= static_cast<int32_t>(d.Model.QueryDesignJoins.size()))
      return false;
    // Closed before the removal, so the panel does not stay open on a join that has left the
    // model.
    if (panel.JoinPanelOpen) panel.CloseJoinPanel();
    d.RemoveQueryJoinLine(d.SelectedJoinIndex);
    return true;
  };
  a.fillQueryGridLists = [&d] { d.CommitQueryGridEdit(); };
  // A chosen item or a finished text commits the grid's edit in query design.
  auto commitInDesign = [&d, &form] {
    // Both editors also serve other views, so their signals count only in query design and while a
    // grid cell is being edited; a column of -1 means none is.
    if (form.ViewMode == 12 && d.QueryGridEditColumn >= 0) d.CommitQueryGridEdit();
  };
  // activated fires only on a user's choice, so filling the box in showChoiceEditor does not
  // commit anything.
  QObject::connect(static_cast<QComboBox*>(form.Control(u"LookupPickerCombo")), &QComboBox::activated, &form,
                   [commitInDesign](int) { commitInDesign(); });
  QObject::connect(static_cast<QLineEdit*>(form.Control(u"CellEditorBox")), &QLineEdit::returnPressed, &form,
                   commitInDesign);
  if (ui::DrawingSurface* grid = form.Canvas(u"QueryGridCanvas"))
    grid->onMouseDown = [&d](int16_t button, int16_t shift, int x, int y) {
      d.QueryGridMouseDown(button, shift, static_cast<float>(x), static_cast<float>(y));
    };
  // The canvas's gestures and keys, and the Add Tables pane.
  if (ui::DrawingSurface* canvas = form.Canvas(u"DiagramCanvas")) {
    // keyCode is handed on by reference, so a 0 set by the handler gets back to the canvas.
    canvas->onKeyDown = [&form](int16_t& keyCode, int16_t shift) { form.HandleDesignerKeyDown(keyCode, shift); };
    canvas->onMouseDown = [&d](int16_t button, int16_t shift, int x, int y) {
      d.DesignCanvasMouseDown(button, shift, static_cast<float>(x), static_cast<float>(y));
    };
    canvas->onMouseMove = [&d](int16_t button, int16_t shift, int x, int y) {
      d.DesignCanvasMouseMove(button, shift, static_cast<float>(x), static_cast<float>(y));
    };
    canvas->onMouseUp = [&d](int16_t button, int16_t shift, int x, int y) {
      d.DesignCanvasMouseUp(button, shift, static_cast<float>(x), static_cast<float>(y));
    };
  }
  QListWidget* tables = form.List(u"SidePaneList");
  d.selectedAddTableItem = [tables] {
    // With no current row the first one is selected and used; an empty list gives an empty string.
    if (!tables->currentItem() && tables->count() > 0) tables->setCurrentRow(0);
    return tables->currentItem() ? Us(tables->currentItem()->text()) : std::u16string();
  };
  QObject::connect(tables, &QListWidget::itemDoubleClicked, &form, [&d, &form](QListWidgetItem* item) {
    // The side pane list adds tables only in the relationships view and query design; in other
    // modes a double-click does nothing here.
    if (item && (form.ViewMode == 8 || form.ViewMode == 12)) d.AddTableToDesignCanvas(Us(item->text()));
  });
  // Registered with this binding as owner, which is how DropCommands(this) finds it again in the
  // destructor.
  form.AddCommand(u"RelationsButton", [&form] { form.Services().areas.showRelationshipsWindow(); }, {}, {}, this);
}

// The control pool's handlers may outlive the binding: they no longer reach the panel.
QueryDesignBinding::~QueryDesignBinding() {
  // window_ turns null when the form is destroyed first. form_ then refers to a dead object, so
  // nothing below may run.
  if (!window_) return;
  ClassicAreas& a = form_.Services().areas;
  a.joinPanelCheckBoxClick = nullptr;
  a.joinPanelComboBoxClick = nullptr;
  a.placeJoinPanel = nullptr;
  a.showRelationshipsWindow = nullptr;
  // Removes the unsaved-design entry registered under this binding, whose lambdas refer to the
  // designer. It must go before the members are destroyed, which happens after this body ends.
  a.DropOwner(this);
  form_.DropCommands(this);
}

}  // namespace classic
