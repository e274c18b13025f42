// The painters of the query designer and the relationships window: the
// diagram (table boxes with their field rows, "[PK]" marks, join lines with
// "1" / "oo" end marks and arrowheads for outer joins, the two action
// buttons) and the query grid (six rows per column, drop-down arrows, Show
// check boxes). Line and box geometry is exact; texts are placed and fitted
// by the measuring seam (ui::MeasureTextWidth) and drawn in its font.
#pragma once

#include <QPainter>
#include <cstdint>
#include <string_view>
#include <vector>

#include "classic/querydesign/designer_schema.h"
#include "classic/querydesign/query_design.h"

namespace ui {
class DrawingSurface;
}

namespace classic {

// Geometry shared by the painters and the mouse handling.
inline constexpr int kBoxWidth = 150;
inline constexpr int kBoxRowHeight = 16;
inline constexpr int kBoxMaxRows = 10;
inline constexpr int kGridLabelWidth = 80;
inline constexpr int kGridColumnWidth = 120;
inline constexpr int kGridTop = 10;
inline constexpr int kGridRowHeight = 22;
inline constexpr int kGridBottom = 142;
// The close-box square of a table box at (left, top): from (left + 132,
// top + 3) to (left + 145, top + 16), both corners inside; painted and hit
// as the same square.
bool InCloseBox(int left, int top, int x, int y);

// The left edge of the second of the two buttons at the diagram's top right
// ("+ Add Table to Query" or "+ Add Selected Table"; the first stands 148 or
// 155 pixels before it), for a canvas of that width: 155 + 16 from the right
// edge, never so far left that the first button leaves the canvas.
inline int DiagramButtonsLeft(int canvasWidth) { return canvasWidth - 171 < 158 ? 158 : canvasWidth - 171; }

// One table box as the diagram draws and hits it: its names, fields, row
// text ("*" then a tab before each field), rows shown, place and height.
struct DiagramBox {
  std::u16string display, source, rowText;
  std::vector<std::u16string> fields;
  int rows = 1, left = 0, top = 0, height = 40;
  bool Contains(float x, float y) const { return x >= left && x <= left + kBoxWidth && y >= top && y <= top + height; }
};
DiagramBox MeasureDiagramBox(const objects::DatabasePtr& db, const DesignTable& table, int32_t index,
                             const DiagramPositions& positions, int canvasWidth);

// What the diagram shows besides the model.
struct DiagramView {
  bool relationshipsView = false;  // else the query designer's variant
  int32_t selectedJoin = -1;
  const DiagramPositions* positions = nullptr;
  objects::DatabasePtr database;  // whose fields and keys the boxes show
};

// The text at (x, y) in the painter's font, shortened with "..." to maxWidth.
void FitTextWithEllipsis(QPainter& p, int x, int y, int maxWidth, std::u16string_view text);
void DrawArrowHead(QPainter& p, int x, int y, int direction);

// Redraws the whole canvas from the model's tables and joins.
void PaintRelationshipDiagram(ui::DrawingSurface* canvas, const QueryDesignModel& model, const DiagramView& view);
// Redraws the whole grid pane from the model's columns.
void PaintQueryDesignGrid(ui::DrawingSurface* grid, const std::vector<DesignColumn>& columns);

}  // namespace classic
