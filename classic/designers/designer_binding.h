// Binds the designers to the main window: the table designer over
// DatasheetCanvas (view mode 1), its scroll bar, the in-place editors and
// the property sheet in SidePaneList, the New Table and Modify Schema
// commands; the form designer over FormSurfaceCanvas (view modes 3 and 6)
// with the Form Design command, Ctrl+Z and Ctrl+Y; and the designer
// entries of the window's ClassicAreas.
#pragma once

#include <memory>

#include <QPointer>

namespace classic {

class MainForm;
class TableDesigner;
class FormDesigner;

// Owns the designers; keep it alive as long as the window. Made after the
// datasheet's binding, whose canvas handlers it passes every event outside
// table design to.
class DesignerBinding {
 public:
  explicit DesignerBinding(MainForm& form);
  ~DesignerBinding();
  DesignerBinding(const DesignerBinding&) = delete;
  DesignerBinding& operator=(const DesignerBinding&) = delete;

  TableDesigner& Table() { return *table_; }
  FormDesigner& Form() { return *form_; }

 private:
  QPointer<MainForm> window_;
  std::unique_ptr<TableDesigner> table_;
  std::unique_ptr<FormDesigner> form_;
};

}  // namespace classic
