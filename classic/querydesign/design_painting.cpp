/*
 * Paints the table diagram and the query grid into a drawing surface. Both painters take the same
 * path: clear the surface, open a painter on its backing image, draw, close the painter, then
 * present. The diagram needs two passes, boxes first and join lines after, because the lines take
 * their end points from the boxes just measured. The box and button helpers switch the font to
 * bold and back before they return, since the font is state of the one painter they share.
 */
#include "classic/querydesign/design_painting.h"

#include <algorithm>

#include "automation/text.h"
#include "classic/runtime/control_painting.h"
#include "ui/drawing_surface.h"
#include "ui/measured_font.h"
#include "ui/text_measure.h"

namespace classic {

namespace {

constexpr int kPoints = 10;

void SetBold(QPainter& p, bool bold) { p.setFont(ui::MeasuredFont(u"Calibri", kPoints, bold)); }

// Clears the surface to the colour and selects the designers' font, pen and text colour.
void PrepareDrawingCanvas(ui::DrawingSurface& canvas, const QColor& background, QPainter& p) {
  canvas.SetBackground(background);
  canvas.Clear();
  // The painter is still open on the backing image on return; the caller has to end it before
  // presenting.
  p.begin(&canvas.Backing());
  SetBold(p, false);
  p.setPen(QPen(Grey(32), 1));
  p.setBrush(Qt::NoBrush);
}

void Filled(QPainter& p, int x1, int y1, int x2, int y2, const QColor& fill, const QColor& outline) {
  FillBox(p, x1, y1, x2, y2, fill);
  OutlineBox(p, x1, y1, x2, y2, outline);
}

void PaintButtons(QPainter& p, int width, bool relationships) {
  // For a canvas 800 wide bx is 629, so "Delete Join [X]" spans 481 to 621 and the second button
  // 629 to 784. At the minimum bx of 158 the wider relationships button still starts at 3.
  const int bx = DiagramButtonsLeft(width);
  struct Button {
    int x1, x2, textX, textWidth;
    std::u16string_view caption;
    QColor fill, outline, text;
  };
  const Button buttons[2] = {
      relationships ? Button{bx - 155, bx - 7, bx - 145, 132, u"+ New Relationship", QColor(248, 232, 216),
                             QColor(144, 96, 64), QColor(64, 32, 16)}
                    : Button{bx - 148, bx - 8, bx - 138, 124, u"Delete Join [X]", QColor(228, 228, 244),
                             QColor(64, 64, 144), QColor(128, 16, 32)},
      relationships ? Button{bx, bx + 155, bx + 10, 139, u"+ Add Selected Table", Grey(230), Grey(112), Grey(16)}
                    : Button{bx, bx + 155, bx + 12, 135, u"+ Add Table to Query", Grey(230), Grey(112), Grey(16)}};
  for (const Button& b : buttons) {
    Filled(p, b.x1, 10, b.x2, 36, b.fill, b.outline);
    SetBold(p, true);
    p.setPen(b.text);
    FitTextWithEllipsis(p, b.textX, 14, b.textWidth, b.caption);
  }
  SetBold(p, false);
}

void PaintBox(QPainter& p, const objects::DatabasePtr& db, const DiagramBox& b) {
  const int L = b.left, T = b.top, H = b.height;
  FillBox(p, L, T, L + kBoxWidth - 1, T + H - 1, Qt::white);
  // The title band ends at T + 19 and the rows start at T + 22. With 24 + 16 * rows as the height,
  // the last of 10 rows ends near T + 182, just inside the bottom edge at T + 183.
  FillBox(p, L, T, L + kBoxWidth - 1, T + 19, QColor(198, 217, 240));
  DrawLine(p, L, T + 19, L + kBoxWidth - 1, T + 19, Grey(160));
  OutlineBox(p, L, T, L + kBoxWidth - 1, T + H - 1, Grey(128));
  SetBold(p, true);
  p.setPen(Grey(32));
  FitTextWithEllipsis(p, L + 6, T + 3, 124, b.display);
  Filled(p, L + 132, T + 3, L + 145, T + 16, QColor(192, 32, 32), Grey(128));
  DrawLine(p, L + 135, T + 6, L + 142, T + 13, Qt::white);
  DrawLine(p, L + 142, T + 6, L + 135, T + 13, Qt::white);
  SetBold(p, false);
  for (int r = 0; r < b.rows; ++r) {
    const int y = T + 22 + kBoxRowHeight * r;
    // Row 0 is the "*" row, so row r shows field r - 1. This stays in range because
    // MeasureDiagramBox limits rows to the field count plus one.
    const std::u16string text = r == 0 ? std::u16string(u"*") : b.fields[static_cast<size_t>(r - 1)];
    if (r > 0 && IsKeyField(db, b.source, text)) {
      SetBold(p, true);
      p.setPen(QColor(192, 96, 0));
      FitTextWithEllipsis(p, L + 6, y + 1, 28, u"[PK]");
      SetBold(p, false);
      p.setPen(Grey(32));
      FitTextWithEllipsis(p, L + 36, y + 1, 108, text);
    } else {
      p.setPen(Grey(32));
      FitTextWithEllipsis(p, L + 8, y + 1, 134, text);
    }
  }
  // Marks a box that can't show all its fields: 12 fields and "*" make 13 rows against 10 shown.
  // The strip is drawn after the rows and so covers text that reaches past L + 140. The darker
  // part keeps one size and place whatever the field count.
  if (static_cast<int>(b.fields.size()) + 1 > b.rows) {
    FillBox(p, L + 140, T + 20, L + 148, T + H - 2, Grey(230));
    FillBox(p, L + 140, T + 20, L + 148, T + 44, Grey(176));
  }
}

}  // namespace

DiagramBox MeasureDiagramBox(const objects::DatabasePtr& db, const DesignTable& table, int32_t index,
                             const DiagramPositions& positions, int canvasWidth) {
  DiagramBox b;
  b.display = table.Alias;
  // The title shows the alias, while the fields are read from the table behind it; without a table
  // name the alias serves as both.
  b.source = table.Name.empty() ? table.Alias : table.Name;
  const int32_t n = ListFieldsForDesigner(db, b.source, b.fields);
  b.rowText = u"*";
  for (const auto& f : b.fields) b.rowText += u"\t" + f;
  // The "*" row counts, so three fields give 4 rows and a height of 88. An object whose fields
  // can't be read still gets one row and a height of 40.
  b.rows = std::min(n + 1, kBoxMaxRows);
  b.left = positions.DiagramBoxLeft(index, canvasWidth);
  b.top = positions.DiagramBoxTop(index, canvasWidth);
  b.height = 24 + kBoxRowHeight * b.rows;
  return b;
}

bool InCloseBox(int left, int top, int x, int y) {
  return x >= left + 132 && x <= left + 145 && y >= top + 3 && y <= top + 16;
}

void FitTextWithEllipsis(QPainter& p, int x, int y, int maxWidth, std::u16string_view text) {
  constexpr int points = kPoints;
  std::u16string t(text);
  if (ui::MeasureTextWidth(t, points) > maxWidth) {
    // Drops one character at a time until the rest fits together with the dots. If even the dots
    // alone are too wide, the text runs empty and "..." is drawn anyway.
    while (!t.empty()) {
      t.pop_back();
      if (ui::MeasureTextWidth(t + u"...", points) <= maxWidth) break;
    }
    t += u"...";
  }
  PrintAt(p, x, y, t);
}

// The tip is at (x, y) and the body lies 7 pixels behind it: d = +1 points right, d = -1 points
// left.
void DrawArrowHead(QPainter& p, int x, int y, int d) {
  DrawLine(p, x, y, x - 7 * d, y - 4, Qt::black);
  DrawLine(p, x, y, x - 7 * d, y + 4, Qt::black);
  DrawLine(p, x - 7 * d, y - 4, x - 7 * d, y + 5, Qt::black);
}

void PaintRelationshipDiagram(ui::DrawingSurface* canvas, const QueryDesignModel& model, const DiagramView& view) {
  if (!canvas) return;
  QPainter p;
  PrepareDrawingCanvas(*canvas, Grey(243), p);
  const int width = canvas->width();
  PaintButtons(p, width, view.relationshipsView);
  // Stands in when the view brings no positions of its own.
  static const DiagramPositions kGrid;
  const DiagramPositions& at = view.positions ? *view.positions : kGrid;

  std::vector<DiagramBox> boxes;
  std::vector<std::u16string> names;
  // Tables, boxes and names are filled in step, so an index found in names is also the index of
  // the box. With two equal display names, joins attach to the first.
  for (size_t i = 0; i < model.QueryDesignTables.size(); ++i) {
    boxes.push_back(MeasureDiagramBox(view.database, model.QueryDesignTables[i], static_cast<int32_t>(i), at, width));
    PaintBox(p, view.database, boxes.back());
    names.push_back(boxes.back().display);
  }

  for (size_t j = 0; j < model.QueryDesignJoins.size(); ++j) {
    const DesignJoin& line = model.QueryDesignJoins[j];
    const int32_t a = FindNameInList(line.LeftTable, names), b = FindNameInList(line.RightTable, names);
    // A join is left out of the drawing when a table isn't on the diagram or both ends name the
    // same box.
    if (a < 0 || b < 0 || a == b) continue;
    const DiagramBox& A = boxes[static_cast<size_t>(a)];
    const DiagramBox& B = boxes[static_cast<size_t>(b)];
    const std::u16string kind = rt::UpperCase(line.JoinType);
    // The + 8 hits the middle of a 16-pixel row: with top 44 and row 2 the line meets the box at y
    // = 106.
    const int ya = A.top + 22 + kBoxRowHeight * FindFieldRow(A.rowText, line.LeftField, A.rows) + 8;
    const int yb = B.top + 22 + kBoxRowHeight * FindFieldRow(B.rowText, line.RightField, B.rows) + 8;
    // From here on (x1, y1) is the end at the left-hand box and (x2, y2) the end at the right-hand
    // one, whichever side of the join they are. With lefts of 20 and 206, x1 is 170 and x2 is 205.
    const bool aLeft = A.left <= B.left;
    const int x1 = aLeft ? A.left + kBoxWidth : B.left + kBoxWidth, y1 = aLeft ? ya : yb;
    const int x2 = aLeft ? B.left - 1 : A.left - 1, y2 = aLeft ? yb : ya;
    const bool selected = static_cast<int32_t>(j) == view.selectedJoin;
    p.setPen(QPen(selected ? QColor(208, 32, 0) : QColor(Qt::black), selected ? 2 : 1));
    p.drawLine(x1, y1, x1 + 8, y1);
    p.drawLine(x1 + 8, y1, x2 - 8, y2);
    p.drawLine(x2 - 8, y2, x2, y2);
    // ma belongs to the join's left table and mb to its right table, not to screen sides. The
    // relationships view keeps "1" on the left table. In the query view a join type that states no
    // cardinality is judged by the key fields, and the marks swap when just the right field is a
    // key.
    std::u16string ma = u"1", mb = u"oo";
    if (kind == u"ONE_TO_MANY" || view.relationshipsView) {
      if (kind == u"ONE_TO_ONE") mb = u"1";
    } else if (kind == u"ONE_TO_ONE") {
      mb = u"1";
    } else {
      const bool ka = IsKeyField(view.database, A.display, line.LeftField),
                 kb = IsKeyField(view.database, B.display, line.RightField);
      if (kb && !ka) {
        ma = u"oo";
        mb = u"1";
      }
    }
    SetBold(p, true);
    p.setPen(QColor(160, 0, 0));
    FitTextWithEllipsis(p, x1 + 4, y1 - 14, 18, aLeft ? ma : mb);
    FitTextWithEllipsis(p, x2 - 20, y2 - 14, 18, aLeft ? mb : ma);
    SetBold(p, false);
    p.setPen(QPen(Grey(32), 1));
    // The arrow points at the right table for LEFT and at the left table for RIGHT, so its screen
    // end depends on which box stands further left.
    if ((kind == u"LEFT" && aLeft) || (kind == u"RIGHT" && !aLeft)) DrawArrowHead(p, x2, y2, +1);
    else if ((kind == u"RIGHT" && aLeft) || (kind == u"LEFT" && !aLeft)) DrawArrowHead(p, x1, y1, -1);
  }
  p.end();
  canvas->Present();
}

void PaintQueryDesignGrid(ui::DrawingSurface* grid, const std::vector<DesignColumn>& columns) {
  if (!grid) return;
  QPainter p;
  PrepareDrawingCanvas(*grid, Qt::white, p);
  int w = grid->Backing().width();
  if (w <= 0) w = 970;
  const int n = static_cast<int>(columns.size());
  // Blank columns fill the rest of the pane, rounded up: 2 columns in a width of 970 give 8 slots,
  // the last one cut off at the edge.
  int columnSlots = n;
  if (kGridLabelWidth + kGridColumnWidth * n < w)
    columnSlots = n + (w - kGridLabelWidth - kGridColumnWidth * n + kGridColumnWidth - 1) / kGridColumnWidth;
  FillBox(p, 0, 0, kGridLabelWidth - 1, kGridBottom, Grey(243));
  SetBold(p, true);
  p.setPen(Grey(32));
  static constexpr std::u16string_view kCaptions[6] = {u"Field:", u"Table:", u"Sort:", u"Show:", u"Criteria:", u"or:"};
  for (int r = 0; r < 6; ++r) FitTextWithEllipsis(p, 6, 13 + kGridRowHeight * r, kGridLabelWidth - 8, kCaptions[r]);
  SetBold(p, false);
  for (int c = 0; c < columnSlots; ++c) {
    const int x = kGridLabelWidth + kGridColumnWidth * c;
    if (x >= w) break;
    const bool used = c < n;
    const DesignColumn empty;
    const DesignColumn& col = used ? columns[static_cast<size_t>(c)] : empty;
    // The order must match kCaptions, as the row numbers 3 and 0 to 2 below pick cells by
    // position.
    const std::u16string_view cells[6] = {col.Field, col.Table, col.Sort, col.Show, col.Criteria, col.Or};
    Filled(p, x, 0, x + kGridColumnWidth - 1, kGridTop - 1, Grey(230), Grey(160));
    if (used) {
      p.setPen(Grey(96));
      FitTextWithEllipsis(p, x + 102, 0, 16, u"[x]");
      p.setPen(Grey(32));
    }
    for (int r = 0; r < 6; ++r) {
      const int y = kGridTop + kGridRowHeight * r;
      OutlineBox(p, x, y, x + kGridColumnWidth - 1, y + kGridRowHeight - 1, Grey(200));
      p.setPen(Grey(32));
      // The Show row holds a check box instead of text, ticked for exactly "1". Unused slots get
      // the cell outline alone.
      if (r == 3) {
        if (!used) continue;
        const int bx = x + 54, by = y + 5;
        Filled(p, bx, by, bx + 11, by + 11, Qt::white, Grey(128));
        if (cells[3] == u"1") {
          DrawLine(p, bx + 2, by + 6, bx + 4, by + 9, Grey(32));
          DrawLine(p, bx + 4, by + 9, bx + 10, by + 2, Grey(32));
        }
        continue;
      }
      if (!cells[r].empty()) {
        p.setPen(Grey(32));
        FitTextWithEllipsis(p, x + 4, y + 3, 102, cells[r]);
      }
      // Field, Table and Sort get a drop-down arrow, in unused slots too. It starts at x + 108,
      // just right of the space the text is fitted to.
      if (r <= 2) {
        const int ax = x + 108, ay = y + 7;
        DrawLine(p, ax, ay, ax + 6, ay, Grey(128));
        DrawLine(p, ax + 1, ay + 1, ax + 5, ay + 1, Grey(128));
        DrawLine(p, ax + 2, ay + 2, ax + 4, ay + 2, Grey(128));
        DrawLine(p, ax + 3, ay + 3, ax + 3, ay + 3, Grey(128));
      }
    }
  }
  DrawLine(p, kGridLabelWidth - 1, 0, kGridLabelWidth - 1, kGridBottom, Grey(160));
  DrawLine(p, 0, kGridBottom, w, kGridBottom, Grey(160));
  p.end();
  grid->Present();
}

}  // namespace classic
