#include "classic/designers/designer_binding.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include "classic/designers/table_designer.h"
#include "classic/shell/main_form.h"
#include "ui/drawing_surface.h"

namespace classic {

DesignerBinding::DesignerBinding(MainForm& form) : table_(std::make_unique<TableDesigner>(form)) {
  TableDesigner& t = *table_;
  ClassicAreas& a = form.Services().areas;
  a.saveTableDesign = [&t] { t.SaveTableDesign(); };
  a.showTableDesignView = [&t](const std::u16string& name) { t.ShowTableDesignView(name); };
  a.editTableDesignGrid = [&t] { t.EditTableDesignGrid(); };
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
  QObject::connect(form.List(u"SidePaneList"), &QListWidget::itemDoubleClicked, &form,
                   [&form, &t](QListWidgetItem* item) {
                     if (form.ViewMode == 1 && item) t.EditFieldProperty(form.List(u"SidePaneList")->row(item));
                   });
  QObject::connect(static_cast<QPushButton*>(form.Control(u"NewTableButton")), &QPushButton::clicked, &form,
                   [&t] { t.StartNewTableDesign(); });
  QObject::connect(static_cast<QPushButton*>(form.Control(u"ModifySchemaButton")), &QPushButton::clicked, &form,
                   [&t] { t.ModifyTableSchema(); });
}

DesignerBinding::~DesignerBinding() = default;

}  // namespace classic
