// Binds the designers to the main window: the table designer over
// DatasheetCanvas (view mode 1), its scroll bar, the in-place editors and
// the property sheet in SidePaneList, the New Table and Modify Schema
// commands, and the designer entries of the window's ClassicAreas.
#pragma once

#include <memory>

namespace classic {

class MainForm;
class TableDesigner;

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

 private:
  std::unique_ptr<TableDesigner> table_;
};

}  // namespace classic
