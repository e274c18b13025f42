#include "classic/designers/designer_binding.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include "classic/designers/form_designer.h"
#include "classic/designers/table_designer.h"
#include "classic/shell/main_form.h"
#include "forms/save_form.h"
#include "ui/drawing_surface.h"
#include "ui/key_codes.h"

namespace classic {

namespace {

bool InFormDesign(const MainForm& form) { return form.ViewMode == 3 || form.ViewMode == 6; }

}  // namespace

DesignerBinding::DesignerBinding(MainForm& form)
    : table_(std::make_unique<TableDesigner>(form)), form_(std::make_unique<FormDesigner>(form)) {
  TableDesigner& t = *table_;
  FormDesigner& f = *form_;
  ClassicAreas& a = form.Services().areas;
  a.saveTableDesign = [&t] { t.SaveTableDesign(); };
  a.showTableDesignView = [&t](const std::u16string& name) { t.ShowTableDesignView(name); };
  a.editTableDesignGrid = [&t] { t.EditTableDesignGrid(); };
  a.refreshTableDesign = [&t] {
    t.BuildFieldPropertySheet(t.State().SelectedRow);
    t.PaintTableDesignGrid();
  };
  if (!a.validateObjectName)
    a.validateObjectName = [](const std::u16string& name, bool isQuery) {
      return ValidateObjectName(name, isQuery, ListTableNames(), ListQueryNames());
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
  QObject::connect(static_cast<QPushButton*>(form.Control(u"FormDesignButton")), &QPushButton::clicked, &form,
                   [&f] { f.ShowFormDesign(); });
  auto saveForm = a.saveFormCommand;
  a.saveFormCommand = [&form, &f, saveForm] {
    if (InFormDesign(form)) f.SaveFormDesign();
    else if (saveForm) saveForm();
    else form.SaveFormCommand({});
  };
  // The add-control wizard's bound-field choice.
  a.modifyTableSchema = [&t] { t.ModifyTableSchema(); };
  QObject::connect(static_cast<QPushButton*>(form.Control(u"NewTableButton")), &QPushButton::clicked, &form,
                   [&t] { t.StartNewTableDesign(); });
  QObject::connect(static_cast<QPushButton*>(form.Control(u"ModifySchemaButton")), &QPushButton::clicked, &form,
                   [&t] { t.ModifyTableSchema(); });
  // The Design View button switches a table's views; on the query and form
  // tabs it belongs to those designers.
  QObject::connect(static_cast<QPushButton*>(form.Control(u"DesignViewButton")), &QPushButton::clicked, &form,
                   [&form, &t] {
                     if (form.RibbonTab != u"QUERY" && form.RibbonTab != u"FORM" &&
                         (form.ViewMode == 0 || form.ViewMode == 1))
                       t.ToggleTableDesignView();
                   });
}

DesignerBinding::~DesignerBinding() = default;

}  // namespace classic
