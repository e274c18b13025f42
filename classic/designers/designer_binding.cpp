#include "classic/designers/designer_binding.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include "classic/designers/form_designer.h"
#include "classic/designers/table_designer.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_services.h"
#include "forms/save_form.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"

namespace classic {

namespace {

bool InFormDesign(const MainForm& form) { return form.ViewMode == 3 || form.ViewMode == 6; }

}  // namespace

DesignerBinding::DesignerBinding(MainForm& form)
    : window_(&form), table_(std::make_unique<TableDesigner>(form)), form_(std::make_unique<FormDesigner>(form)) {
  TableDesigner& t = *table_;
  FormDesigner& f = *form_;
  ClassicAreas& a = form.Services().areas;
  a.saveTableDesign = [&t] { t.SaveTableDesign(); };
  a.moveTableDesignEditor = [&t](bool back) { t.MoveDesignEditor(back); };
  // The designs not saved yet are offered for saving before the window
  // leaves them; a closed database keeps no design of its objects.
  a.owned.push_back({this,
                     [&t]() -> std::optional<UnsavedDesign> {
                       if (!t.HasUnsavedDraft()) return std::nullopt;
                       return UnsavedDesign{u"the new table design [" + t.State().TableName + u"]",
                                            [&t] {
                                              t.SaveTableDesign();
                                              return !t.State().IsNewDraft;
                                            },
                                            [&t] { t.ForgetDesign(); }};
                     },
                     [&t] { t.ForgetDesign(); }});
  a.owned.push_back({this,
                     [&f]() -> std::optional<UnsavedDesign> {
                       if (!f.HasUnsavedChanges()) return std::nullopt;
                       return UnsavedDesign{u"the changes to the form design [" + f.UnsavedName() + u"]",
                                            [&f] { return f.SaveFormDesign(); }, [&f] { f.DiscardChanges(); }};
                     },
                     [&f] { f.DiscardChanges(); }});
  a.showTableDesignView = [&t](const std::u16string& name) { t.ShowTableDesignView(name); };
  a.editTableDesignGrid = [&t] { t.EditTableDesignGrid(); };
  a.refreshTableDesign = [&t] {
    t.BuildFieldPropertySheet(t.State().SelectedRow);
    t.PaintTableDesignGrid();
  };
  if (!a.validateObjectName)
    a.validateObjectName = [&form](const std::u16string& name, bool isQuery) {
      return ValidateObjectName(name, isQuery, ListTableNames(form.shell), ListQueryNames(form.shell));
    };

  // In table design the grid canvas belongs to the designer.
  ui::DrawingSurface* canvas = form.Canvas(u"DatasheetCanvas");
  auto passOn = canvas->onMouseDown;
  canvas->onMouseDown = [&form, &t, passOn](int16_t button, int16_t shift, int x, int y) {
    if (form.ViewMode == 1) t.TableDesignGridMouseDown(button, shift, x, y);
    else if (passOn) passOn(button, shift, x, y);
  };
  QObject::connect(static_cast<QScrollBar*>(form.Control(u"DatasheetScrollBar")), &QScrollBar::valueChanged, &form,
                   [&form, &t](int value) {
                     if (form.ViewMode == 1) t.ScrollTo(value);
                   });
  QObject::connect(static_cast<QComboBox*>(form.Control(u"LookupPickerCombo")), &QComboBox::activated, &form,
                   [&form, &t](int) {
                     if (form.ViewMode == 1) t.EditTableDesignGrid();
                   });
  QObject::connect(static_cast<QLineEdit*>(form.Control(u"CellEditorBox")), &QLineEdit::returnPressed, &form,
                   [&form, &t] {
                     if (form.ViewMode == 1) t.EditTableDesignGrid();
                   });
  QListWidget* sheet = form.List(u"SidePaneList");
  QObject::connect(sheet, &QListWidget::itemDoubleClicked, &form, [&form, &t, &f, sheet](QListWidgetItem* item) {
    if (!item) return;
    if (form.ViewMode == 1) t.EditFieldProperty(sheet->row(item));
    else if (InFormDesign(form)) f.PropertyListDblClick(sheet->row(item));
  });
  QObject::connect(sheet, &QListWidget::itemClicked, &form, [&form, &f, sheet](QListWidgetItem* item) {
    if (item && InFormDesign(form)) f.PropertyListClick(sheet->row(item));
  });

  // The form design surface; outside form design its events go on as before.
  ui::DrawingSurface* surface = form.Canvas(u"FormSurfaceCanvas");
  auto down = surface->onMouseDown, move = surface->onMouseMove, up = surface->onMouseUp;
  surface->onMouseDown = [&form, &f, down](int16_t button, int16_t shift, int x, int y) {
    if (!InFormDesign(form)) {
      if (down) down(button, shift, x, y);
    } else if (button == ui::button::kLeft) {
      f.DesignSurfaceMouseDown(x, y);
    }
  };
  surface->onMouseMove = [&form, &f, move](int16_t button, int16_t shift, int x, int y) {
    if (InFormDesign(form)) f.DesignSurfaceMouseMove(x, y);
    else if (move) move(button, shift, x, y);
  };
  surface->onMouseUp = [&form, &f, up](int16_t button, int16_t shift, int x, int y) {
    if (InFormDesign(form)) f.DesignSurfaceMouseUp(x, y);
    else if (up) up(button, shift, x, y);
  };
  // The query designer's and relationships view's Ctrl+Z / Ctrl+Y reach the
  // same history.
  a.undoDesignChange = [&f] { f.UndoDesignChangeWithStatus(); };
  a.redoDesignChange = [&f] { f.RedoDesignChangeWithStatus(); };
  // Ctrl+Z and Ctrl+Y (exactly Ctrl) undo and redo the last designer
  // command in every view.
  for (std::u16string_view name : {u"FormSurfaceCanvas", u"DatasheetCanvas"}) {
    ui::DrawingSurface* c = form.Canvas(name);
    auto keys = c->onKeyDown;
    c->onKeyDown = [&form, &t, &f, keys](int16_t& key, int16_t shift) {
      // Escape in table design drops the open edit, the data type list too.
      if (form.ViewMode == 1 && key == ui::key::kEscape) t.CancelTableDesignEdit();
      if (shift == ui::shift::kCtrlMask && (key == 90 || key == 89)) {
        if (key == 90) f.UndoDesignChangeWithStatus();
        else f.RedoDesignChangeWithStatus();
        key = 0;
        return;
      }
      if (keys) keys(key, shift);
    };
  }
  form.AddCommand(u"FormDesignButton", [&f] { f.ShowFormDesign(); }, {}, {}, this);
  auto saveForm = a.saveFormCommand;
  a.saveFormCommand = [&form, &f, saveForm] {
    if (InFormDesign(form)) f.SaveFormDesign();
    else if (saveForm) saveForm();
    else form.SaveFormCommand({});
  };
  // The add-control wizard's bound-field choice.
  a.modifyTableSchema = [&t] { t.ModifyTableSchema(); };
  form.AddCommand(u"NewTableButton", [&t] { t.StartNewTableDesign(); }, {}, {}, this);
  form.AddCommand(u"ModifySchemaButton", [&t] { t.ModifyTableSchema(); }, {}, {}, this);
  // The Design View button switches a table's views (from any view to the
  // design, from the design back to the rows); the query and module tabs
  // have rows of their own.
  form.AddCommand(
      u"DesignViewButton",
      [&form, &t] {
        if (form.ViewMode != 1 && !form.SettlePendingWork()) return;
        t.ToggleTableDesignView();
      },
      {}, {}, this);
}

// The window may outlive the binding: its entries no longer reach the designers.
DesignerBinding::~DesignerBinding() {
  if (!window_) return;
  ClassicAreas& a = window_->Services().areas;
  a.saveTableDesign = nullptr;
  a.moveTableDesignEditor = nullptr;
  a.showTableDesignView = nullptr;
  a.editTableDesignGrid = nullptr;
  a.refreshTableDesign = nullptr;
  a.undoDesignChange = nullptr;
  a.redoDesignChange = nullptr;
  a.saveFormCommand = nullptr;
  a.modifyTableSchema = nullptr;
  a.DropOwner(this);
  window_->DropCommands(this);
}

}  // namespace classic
