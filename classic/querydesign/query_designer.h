// The query design view and the relationships view of the classic window
// around the designer model: opening a saved query or a table in Design
// View (or refusing with the reason and offering SQL View), new designs and
// their default names, saving (an opened query is updated, a new one
// created), the relationships view's tables and lines, and the repaint of
// the canvas and the grid. What it needs of the window comes through
// QueryDesignerHooks, filled by the window's binder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "classic/querydesign/design_painting.h"
#include "classic/querydesign/designer_schema.h"
#include "classic/querydesign/query_design.h"

namespace ui {
class DrawingSurface;
}

namespace classic {

struct ShellState;

struct QueryDesignerHooks {
  std::function<int32_t()> viewMode;
  std::function<void(int32_t mode)> layoutWorkspace;
  std::function<void(std::u16string_view tab)> updateRibbon;
  std::function<void(std::u16string_view text)> setTitle;
  std::function<void(std::u16string_view text)> setStatus;
  std::function<std::u16string()> sqlText;                      // the query's SQL box
  std::function<void(const std::u16string& text)> setSqlText;
  std::function<int32_t(std::u16string_view prompt, int32_t style, std::u16string_view title)> message;
  std::function<void(const std::u16string& queryName)> showSqlView;
  std::function<std::u16string()> activeRecordSource;
  std::function<void(const std::vector<std::u16string>& lines)> setRelationshipList;
  std::function<void()> relationshipsChanged;                   // the lookup cache is emptied
  // The grid's in-place editors, placed at a point of the grid pane: the
  // choice box (with its items and text) and the text box; hidden both; the
  // text of one of them.
  std::function<void(const std::vector<std::u16string>& items, const std::u16string& text, int x, int y)>
      showChoiceEditor;
  std::function<void(const std::u16string& text, int x, int y)> showTextEditor;
  std::function<void()> hideEditors;
  std::function<std::u16string(bool choice)> editorText;
  ui::DrawingSurface* canvas = nullptr;
  ui::DrawingSurface* grid = nullptr;
  const ShellState* shell = nullptr;  // the window's state: its open database and design lock
};

class QueryDesigner {
 public:
  explicit QueryDesigner(QueryDesignerHooks hooks) : hooks_(std::move(hooks)) {}

  QueryDesignModel Model;             // QueryDesignTables, QueryDesignJoins, QueryDesignColumns
  int32_t QueryDesignColumnCount = 0;
  std::u16string QueryDesignName;
  // The saved query the design was loaded from; empty for a new design.
  std::u16string OpenedQueryName;
  DiagramPositions Positions;         // SavedBoxLeft, SavedBoxTop
  int32_t SelectedJoinIndex = -1;

  // Loads the saved query or table into model; false with errorText.
  bool OpenQueryInDesignView(const std::u16string& name, QueryDesignModel& model, std::u16string& errorText) const;
  // True when this designer's last OpenQueryInDesignView found a saved query
  // it cannot show.
  bool WasDesignRefused() const { return designRefused_; }
  static std::u16string DesignTableForSource(const std::vector<DesignTable>& tables, std::u16string_view source);

  void ShowQueryDesignView(const std::u16string& name);
  void ShowQueryDesigner(const std::u16string& name);
  void ShowVisualQueryDesigner();
  std::u16string NextFreeQueryName() const;
  // Stores the design's SQL: the opened query is updated in place, any other
  // name must be free and gets a new saved query.
  bool SaveQueryDef(const std::u16string& name, const std::u16string& sql, std::u16string& errorText);
  void BuildSqlFromDesign();
  void ShowRelationshipsDiagram(bool keepLayout);
  void RemoveQueryJoinLine(int32_t index);
  void Repaint();
  // The open database went away: the design of its objects is dropped.
  void ForgetDesign();

  // The name check of a new object ("" when free); without one, a name that
  // a table or a query has is taken.
  std::function<std::u16string(const std::u16string& name, bool isQuery)> validateObjectName;
  std::u16string NameClash(const std::u16string& name) const;

  // ---- Canvas editing (canvas_editing.cpp) ----
  // Proposes the join lines between the last table and the others.
  void BuildJoinModel(const std::u16string& addedName);
  void AddTableToDesignCanvas(const std::u16string& item);
  void DesignCanvasMouseDown(int16_t button, int16_t shift, float x, float y);
  void DesignCanvasMouseMove(int16_t button, int16_t shift, float x, float y);
  void DesignCanvasMouseUp(int16_t button, int16_t shift, float x, float y);
  int32_t HitTestJoinLine(float x, float y) const;
  void AddFieldToQueryGrid(const std::u16string& field, const std::u16string& table);
  void RemoveTableFromQuery(int32_t index);
  void RemoveQueryGridColumn(int32_t index);
  // The grid's clicks and the write-back of its in-place edit.
  void QueryGridMouseDown(int16_t button, int16_t shift, float x, float y);
  void CommitQueryGridEdit();
  int32_t QueryGridEditRow = -1, QueryGridEditColumn = -1;
  // The Add Tables pane's selected item, else its first; "" when empty.
  std::function<std::u16string()> selectedAddTableItem;
  // The Edit Relationships dialog (related table, field, primary table,
  // field, relationship name); left empty where the dialog is not built.
  std::function<void(const std::u16string&, const std::u16string&, const std::u16string&, const std::u16string&,
                     const std::u16string&)>
      showEditRelationshipsDialog;
  // Join Properties on a line of the query design, and the panel closed
  // when it is open; left empty where the panel is not built.
  std::function<void(int32_t index)> openJoinProperties;
  std::function<void()> closeJoinPanel;

  bool BoxDragActive = false;
  int32_t BoxDragIndex = -1;
  float BoxDragOffsetX = 0, BoxDragOffsetY = 0;
  bool FieldDragActive = false;
  int32_t FieldDragTableIndex = -1;
  std::u16string FieldDragTable, FieldDragField;
  float FieldDragStartX = 0, FieldDragStartY = 0;

 private:
  void ResetCanvas();
  int CanvasWidth() const;
  int CanvasHeight() const;
  void LoadNewDesign(const std::u16string& source);
  QueryDesignerHooks hooks_;
  // Set by an open that refused a saved query; the open is a const look-up
  // of the saved design, so the verdict it leaves is mutable.
  mutable bool designRefused_ = false;
};

}  // namespace classic
