// The join / relationship panel of the classic window: one panel laid over
// the workspace that edits either a join line of the query design (Join
// Properties: tables, fields, join type, removal) or a relationship of the
// database (Edit Relationships: primary and related table and field,
// referential integrity and its cascades, creation, replacement, deletion).
// The panel is a drawing surface with ten controls of its own placed over
// it; its buttons and boxes act only while it is open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace ui {
class DrawingSurface;
}

namespace classic {

class MainForm;
class QueryDesigner;

class JoinPanel {
 public:
  JoinPanel(MainForm& form, QueryDesigner& designer);

  bool JoinPanelOpen = false;
  bool JoinPanelJoinMode = false;     // true: a join line of the query design
  int32_t JoinPanelJoinIndex = -1;
  std::u16string JoinPanelRelationName;
  bool JoinPanelLoading = false;      // the option boxes are being written: their clicks are ignored

  // Join Properties.
  void OpenJoinProperties(int32_t index);
  void JoinTypeChoices();
  // While the panel is open, check boxes 1 to 3 of the window's control pool
  // stand for its three option boxes and combo boxes 3, 4 and 5 for its
  // primary table, related table and primary field boxes; the pool's
  // handlers and the panel's own boxes come here first. True when the panel
  // took the event (it is open and the number is one of its boxes).
  bool PoolCheckBoxClick(int n);
  bool PoolComboBoxClick(int n);
  // The OK action of both modes.
  void SaveJoinPanel();
  // Edit Relationships.
  void ShowEditRelationshipsDialog(const std::u16string& relatedTable, const std::u16string& relatedField,
                                   const std::u16string& primaryTable, const std::u16string& primaryField,
                                   const std::u16string& relationName);
  // Fills the box with the table's fields and selects one.
  void GuessRelatedFieldName(QComboBox* box, const std::u16string& table, bool preferKey,
                             const std::u16string& preferredField) const;
  void JoinPanelTableClick();         // a primary (left) table picked: combo box 3
  void RelatedTableClick();           // a related (right) table picked: combo box 4
  void PrimaryFieldClick();           // a primary (left) field picked: combo box 5
  // Delete and Cancel.
  void JoinPanelDelete();
  void CloseJoinPanel();
  // Placement over the workspace and the panel's drawing.
  void ShowJoinDialogHost();
  void DrawJoinDialogPanel();

  // The table designer's sheet and grid after a relationship changed in
  // table design; empty when the designer is not in the build.
  std::function<void()> refreshTableDesign;
  // The lookup cache and the datasheet's display texts emptied.
  std::function<void()> clearLookupCache;

  ui::DrawingSurface* Panel = nullptr;
  QComboBox *LeftTableBox = nullptr, *LeftFieldBox = nullptr, *RightTableBox = nullptr, *RightFieldBox = nullptr;
  QCheckBox* Options[3] = {};
  QPushButton* Buttons[3] = {};

 private:
  // What a table box's text stands for: a design alias's object in join
  // mode, else the text itself.
  std::u16string SourceOf(const std::u16string& boxText) const;
  void FillFieldBox(QComboBox* box, const std::u16string& table, bool preferKey, const std::u16string& preferred);
  void RelationshipsChanged();
  MainForm& form_;
  QueryDesigner& designer_;
};

// The value of a panel combo box: its trimmed text, else the selected item's.
std::u16string ComboValue(const QComboBox* box);

}  // namespace classic
