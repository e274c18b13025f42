// What the user does on the diagram canvas of the query designer and the
// relationships window: adding tables (with the join lines proposed for
// them), moving boxes, dragging a field onto another box, clicking lines
// and boxes and the canvas's buttons; and the grid column operations those
// gestures use.
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>

#include "automation/text.h"
#include "classic/querydesign/query_designer.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "shell_core/shell_state.h"
#include "ui/drawing_surface.h"

namespace classic {

namespace {

// Turns mouse events on the diagram canvas into changes to a shared design: tables, join lines and
// grid columns in Model, box corners in Positions. View mode 8 is the relationships canvas and 12
// the query canvas; the mouse handlers ignore other modes. A press either acts at once or starts a
// box drag or field drag, whose state the move and release handlers then read. Query edits update
// Model first, then repaint and rebuild the SQL from it. Positions and the drag state refer to
// tables by index, while joins and columns refer to them by alias.
constexpr int16_t kLeftButton = 1, kRightButton = 2;

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int Round(float v) { return static_cast<int>(std::nearbyint(v)); }

// Ignores case but not spaces or brackets, so callers trim or strip first where that matters.
bool Same(std::u16string_view a, std::u16string_view b) { return rt::UpperCase(a) == rt::UpperCase(b); }

// The database name behind a box. Name is filled just for a repeated table, whose alias differs
// from its source; otherwise the alias is the source. The result refers into t and must not
// outlive it.
const std::u16string& SourceOf(const DesignTable& t) { return t.Name.empty() ? t.Alias : t.Name; }

// Projects the point onto the segment, clamps the projection to the two ends and compares squared
// distances, which needs no root. Point (5, 3) against (0, 0)-(10, 0) gives t = 0.5, nearest point
// (5, 0) and 9 <= 36 at tolerance 6, a hit.
bool IsPointNearSegment(float px, float py, int x1, int y1, int x2, int y2, int tolerance) {
  const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
  double cx = x1, cy = y1;
  // A segment of no length would divide by zero below; its nearest point stays the first end.
  if (len2 >= 0.0001) {
    const double t = std::clamp(((px - x1) * dx + (py - y1) * dy) / len2, 0.0, 1.0);
    cx = x1 + t * dx;
    cy = y1 + t * dy;
  }
  const double ex = px - cx, ey = py - cy;
  return ex * ex + ey * ey <= static_cast<double>(tolerance) * tolerance;
}

// The first field of the table that the key test accepts ("ID" when none).
std::u16string FirstKey(const objects::DatabasePtr& db, const std::vector<std::u16string>& fields,
                        const std::u16string& table) {
  for (const auto& f : fields)
    if (IsKeyField(db, table, f)) return f;
  return u"ID";
}

// The upper-cased RowSource of the table's field ("" when it has none).
std::u16string RowSourceOf(const objects::DatabasePtr& db, const std::u16string& table, const std::u16string& field) {
  if (!db) return {};
  rt::ErrState ignored;
  std::u16string source;
  // source is assigned at the end of the whole chain of lookups, so a field without the property
  // reads the same as one with an empty RowSource.
  rt::Step(ignored, [&] {
    auto f = db->GetTableDefs()->Item(rt::Variant(table))->GetFields()->Item(rt::Variant(field));
    source = rt::ToText(f->GetProperties()->Item(rt::Variant(u"RowSource"))->Value());
  });
  return rt::UpperCase(source);
}

}  // namespace

// The width the canvas shows (its drawing surface may be wider, kept from a
// larger window): the buttons stand at its right edge.
int QueryDesigner::CanvasWidth() const { return hooks_.canvas ? hooks_.canvas->width() : 0; }
// Unlike the width, this is the height of the drawing surface, not of the widget. Without a canvas
// it is 0.
int QueryDesigner::CanvasHeight() const { return hooks_.canvas ? hooks_.canvas->Backing().height() : 0; }

// Proposes at most one join line between the newest table and each earlier one, so the new table
// must already be last in the list. Rules run from strongest to weakest (declared relationship,
// known foreign key name, lookup source, key name) and the first match wins. The earlier table is
// the left side of the line and the new one the right, whichever holds the key.
void QueryDesigner::BuildJoinModel(const std::u16string& addedName) {
  auto& tables = Model.QueryDesignTables;
  if (tables.size() < 2) return;
  const bool relationships = hooks_.viewMode && hooks_.viewMode() == 8;
  const DesignTable& last = tables.back();
  const std::u16string n1 = last.Alias, s1 = last.Name.empty() ? addedName : last.Name;
  std::vector<std::u16string> f1;
  const objects::DatabasePtr& db = hooks_.shell->Database();
  if (ListFieldsForDesigner(db, s1, f1) == 0) return;
  std::vector<std::shared_ptr<objects::Relation>> relations;
  if (db) {
    rt::ErrState ignored;
    rt::Step(ignored, [&] {
      auto all = db->GetRelations();
      // Relations without fields are dropped here because firstPair reads item 0 unconditionally.
      // For a relation over several fields, just that first pair is used for the line.
      for (int32_t i = 0; all && i < all->Count(); ++i)
        if (auto r = all->Item(rt::Variant(i)); r && r->Fields && r->Fields->Count() > 0) relations.push_back(r);
    });
  }
  auto firstPair = [](const objects::Relation& r) { return r.Fields->Item(rt::Variant(int32_t{0})); };
  for (size_t i = 0; i + 1 < tables.size(); ++i) {
    const std::u16string n2 = tables[i].Alias, s2 = SourceOf(tables[i]);
    if (Same(n2, n1)) continue;
    std::vector<std::u16string> f2;
    ListFieldsForDesigner(db, s2, f2);
    std::optional<DesignJoin> line;
    auto join = [&](const std::u16string& leftField, const std::u16string& rightField) {
      line = DesignJoin{n2, leftField, n1, rightField, u"INNER"};
    };
    // Declared relationships.
    for (const auto& r : relations) {
      auto pair = firstPair(*r);
      // A relation is stored from primary to foreign table, but join wants the earlier table's
      // field first. With Customers.ID to Orders.Customer_ID declared, adding Orders after
      // Customers gives join(ID, Customer_ID); adding them the other way round takes the second
      // branch and gives join(Customer_ID, ID).
      if (Same(r->Table, s2) && Same(r->ForeignTable, s1)) join(pair->Name, pair->ForeignName);
      else if (Same(r->Table, s1) && Same(r->ForeignTable, s2)) join(pair->ForeignName, pair->Name);
      if (line) break;
    }
    // The relationships canvas shows declared relationships alone; the guesses from names and
    // lookups below are for queries.
    if (!relationships) {
      // A foreign key name that a declared relationship uses.
      for (size_t k = 0; !line && k < relations.size(); ++k) {
        auto pair = firstPair(*relations[k]);
        const std::u16string t = rt::Trim(relations[k]->Table), p = rt::Trim(pair->Name),
                             key = rt::Trim(pair->ForeignName);
        // Names as general as these could match unrelated tables, so they prove no link.
        if (Same(key, u"ID") || Same(key, u"PK")) continue;
        // Exactly one of the two tables must be the relation's primary table; the other is
        // searched for a non-key field named like the foreign key. If Orders.Customer_ID refers to
        // Customers.ID and Invoices also has a Customer_ID, adding Customers beside Invoices joins
        // Invoices.Customer_ID to Customers.ID.
        if (Same(t, s1) && !Same(t, s2)) {
          for (const auto& f : f2)
            if (Same(f, key) && !IsKeyField(db, s2, f)) {
              join(f, p);
              break;
            }
        } else if (Same(t, s2) && !Same(t, s1)) {
          for (const auto& f : f1)
            if (Same(f, key) && !IsKeyField(db, s1, f)) {
              join(p, f);
              break;
            }
        }
      }
      // Lookup fields whose row source names the other table.
      auto lookups = [&](const std::vector<std::u16string>& fields, const std::u16string& table,
                         const std::vector<std::u16string>& otherFields, const std::u16string& other, bool newSide) {
        for (const auto& f : fields) {
          if (line) return;
          if (IsKeyField(db, table, f)) continue;
          const std::u16string source = RowSourceOf(db, table, f);
          // The row source is already upper-cased, so the table name must be too before the
          // search.
          if (source.empty() || source.find(rt::UpperCase(other)) == std::u16string::npos) continue;
          const std::u16string key = FirstKey(db, otherFields, other);
          // newSide says that the lookup field belongs to the new table. It decides the argument
          // order, since join takes the earlier table's field first.
          if (newSide) join(key, f);
          else join(f, key);
        }
      };
      if (!line) lookups(f1, s1, f2, s2, true);
      if (!line) lookups(f2, s2, f1, s1, false);
      // Key names.
      auto keyNames = [&](const std::vector<std::u16string>& keys, const std::u16string& keyTable,
                          const std::vector<std::u16string>& fields, const std::u16string& fieldTable, bool newSide) {
        const std::u16string kt = rt::UpperCase(rt::Trim(keyTable));
        for (const auto& k : keys) {
          if (line) return;
          if (!IsKeyField(db, keyTable, k)) continue;
          const std::u16string ku = rt::UpperCase(rt::Trim(k));
          for (const auto& f : fields) {
            const std::u16string fu = rt::UpperCase(rt::Trim(f));
            // The candidate must be a plain field: a key of its own table, or one called just ID
            // or PK, is not taken as a reference to the other table.
            if (IsKeyField(db, fieldTable, f) || fu == u"ID" || fu == u"PK") continue;
            // For key table Customer, the fields Customer, CustomerID and Customer_ID match
            // whatever its key is called. A field with the key's own name matches too, unless that
            // name is ID or PK.
            if (fu == kt || fu == kt + u"ID" || fu == kt + u"_ID" || (fu == ku && ku != u"ID" && ku != u"PK")) {
              if (newSide) join(k, f);
              else join(f, k);
              break;
            }
          }
        }
      };
      // Tries the new table as the one that refers to the earlier table's key first, then the
      // reverse.
      if (!line) keyNames(f2, s2, f1, s1, true);
      if (!line) keyNames(f1, s1, f2, s2, false);
    }
    if (!line) continue;
    bool present = false;
    // In a query, a line equal in both tables, both fields and join type is not added again.
    if (!relationships)
      for (const DesignJoin& j : Model.QueryDesignJoins)
        present = present || (Same(j.LeftTable, line->LeftTable) && Same(j.LeftField, line->LeftField) &&
                              Same(j.RightTable, line->RightTable) && Same(j.RightField, line->RightField) &&
                              Same(j.JoinType, line->JoinType));
    if (!present) Model.QueryDesignJoins.push_back(*line);
  }
}

void QueryDesigner::AddTableToDesignCanvas(const std::u16string& item) {
  std::u16string name = rt::Trim(item);
  // Both prefixes are 8 characters long with their space: "[Table] Orders" becomes "Orders". This
  // must come before the brackets are stripped, which would leave "Table Orders".
  if (name.size() >= 8 && (Same(name.substr(0, 8), u"[Table] ") || Same(name.substr(0, 8), u"[Query] ")))
    name = name.substr(8);
  std::u16string bare;
  for (char16_t c : name)
    if (c != u'[' && c != u']') bare += c;
  name = bare;
  if (name.empty()) return;
  const bool relationships = hooks_.viewMode && hooks_.viewMode() == 8;
  int count = 0;
  // Counts by source, not alias, so copies shown under another alias count too.
  for (const DesignTable& t : Model.QueryDesignTables) count += Same(SourceOf(t), name) ? 1 : 0;
  if (count > 0 && relationships) {
    if (hooks_.setStatus) hooks_.setStatus(u"Table [" + name + u"] is already shown on the Relationships canvas.");
    return;
  }
  const bool wasEmpty = Model.QueryDesignTables.empty();
  // With Orders already present once, the next copy gets alias Orders_1 and keeps Orders in Name,
  // so its fields can still be found. The first copy leaves Name empty.
  Model.QueryDesignTables.push_back(count > 0 ? DesignTable{name + u"_" + rt::IntToText(count), name}
                                              : DesignTable{name, {}});
  const size_t index = Model.QueryDesignTables.size() - 1;
  // Clears what the slot may still hold from an earlier table. Positions are saved for the first
  // 64 tables; later ones have no slot.
  if (index < 64) Positions.SavedBoxLeft[index] = Positions.SavedBoxTop[index] = 0;
  // Must follow the push_back above, as the last table is taken to be the new one.
  BuildJoinModel(name);
  // The first table of an empty design fills the grid with its fields, or with a single "*" when
  // none can be listed. Later tables leave the grid alone.
  if (wasEmpty && QueryDesignColumnCount == 0) {
    std::vector<std::u16string> fields;
    ListFieldsForDesigner(hooks_.shell->Database(), name, fields);
    Model.QueryDesignColumns.clear();
    for (const auto& f : fields) Model.QueryDesignColumns.push_back(DesignColumn{f, name, {}, u"1", {}, {}});
    if (fields.empty()) Model.QueryDesignColumns.push_back(DesignColumn{u"*", name, {}, u"1", {}, {}});
    QueryDesignColumnCount = static_cast<int32_t>(Model.QueryDesignColumns.size());
  }
  Repaint();
  if (relationships) {
    if (hooks_.setStatus)
      hooks_.setStatus(u"Added table [" + name +
                       u"] to Relationships canvas. Drag its title bar to move, or drag a field to link.");
    return;
  }
  BuildSqlFromDesign();
  if (hooks_.setStatus) hooks_.setStatus(u"Added table [" + name + u"] to Query Designer.");
}

// Measures the boxes afresh and tests the point against each join's path: an 8 pixel stub out of
// one box, a slanting middle part and an 8 pixel stub into the other. Returns the index of the
// first join within 6 pixels, or -1.
int32_t QueryDesigner::HitTestJoinLine(float x, float y) const {
  const auto& tables = Model.QueryDesignTables;
  if (tables.empty() || Model.QueryDesignJoins.empty()) return -1;
  const int width = CanvasWidth();
  std::vector<std::u16string> names;
  std::vector<DiagramBox> boxes;
  for (size_t i = 0; i < tables.size(); ++i) {
    boxes.push_back(MeasureDiagramBox(hooks_.shell->Database(), tables[i], static_cast<int32_t>(i), Positions, width));
    names.push_back(tables[i].Alias);
  }
  for (size_t j = 0; j < Model.QueryDesignJoins.size(); ++j) {
    const DesignJoin& line = Model.QueryDesignJoins[j];
    const int32_t a = FindNameInList(line.LeftTable, names), b = FindNameInList(line.RightTable, names);
    // A join that names a table not on the canvas, or the same box at both ends, has no line to
    // hit.
    if (a < 0 || b < 0 || a == b) continue;
    const DiagramBox& L = boxes[static_cast<size_t>(a)];
    const DiagramBox& R = boxes[static_cast<size_t>(b)];
    const int ya = L.top + 30 + kBoxRowHeight * FindFieldRow(L.rowText, line.LeftField, L.rows);
    const int yb = R.top + 30 + kBoxRowHeight * FindFieldRow(R.rowText, line.RightField, R.rows);
    // The path runs from the right edge of the box further left to the left edge of the other,
    // whatever side of the join each is. With L at 200 and R at 20, x1 is 20 + kBoxWidth and x2 is
    // 199, and the two heights swap along with them.
    const bool lLeft = L.left <= R.left;
    const int x1 = lLeft ? L.left + kBoxWidth : R.left + kBoxWidth, y1 = lLeft ? ya : yb;
    const int x2 = lLeft ? R.left - 1 : L.left - 1, y2 = lLeft ? yb : ya;
    if (IsPointNearSegment(x, y, x1, y1, x1 + 8, y1, 6) || IsPointNearSegment(x, y, x1 + 8, y1, x2 - 8, y2, 6) ||
        IsPointNearSegment(x, y, x2 - 8, y2, x2, y2, 6))
      return static_cast<int32_t>(j);
  }
  return -1;
}

// Tests buttons first, then join lines, then boxes, and stops at the first hit. Lines come before
// boxes so that one crossing a box can still be clicked.
void QueryDesigner::DesignCanvasMouseDown(int16_t button, int16_t /*shift*/, float x, float y) {
  const int32_t mode = hooks_.viewMode ? hooks_.viewMode() : 0;
  if (mode != 8 && mode != 12) return;
  const bool relationships = mode == 8;
  // W is the left edge of the add button, and the other button ends just left of it. For W = 600
  // the add button takes x from 600 to 755, the relationships button 445 to 593 and the delete
  // button 452 to 592.
  const int W = DiagramButtonsLeft(CanvasWidth());
  const bool buttonRow = y >= 10 && y <= 36;
  if (buttonRow && relationships && x >= W - 155 && x <= W - 7) {
    if (showEditRelationshipsDialog) showEditRelationshipsDialog({}, {}, {}, {}, {});
    return;
  }
  if (buttonRow && !relationships && x >= W - 148 && x <= W - 8) {
    if (Model.QueryDesignJoins.empty()) {
      if (hooks_.setStatus) hooks_.setStatus(u"No relationship join lines in this query to delete.");
      return;
    }
    const auto last = static_cast<int32_t>(Model.QueryDesignJoins.size()) - 1;
    // The panel is opened on a join by index, and a removal changes which join an index means, so
    // it is closed first.
    if (closeJoinPanel) closeJoinPanel();
    // Falls back to the last join when the selection is out of range: with 3 joins, a selection of
    // -1 or 5 removes join 2.
    RemoveQueryJoinLine(SelectedJoinIndex >= 0 && SelectedJoinIndex <= last ? SelectedJoinIndex : last);
    return;
  }
  if (buttonRow && x >= W && x <= W + 155) {
    const std::u16string item = selectedAddTableItem ? selectedAddTableItem() : std::u16string();
    if (!item.empty()) AddTableToDesignCanvas(item);
    return;
  }
  if (Model.QueryDesignTables.empty()) return;
  if (const int32_t line = HitTestJoinLine(x, y); line >= 0) {
    SelectedJoinIndex = line;
    if (relationships) {
      const DesignJoin& j = Model.QueryDesignJoins[static_cast<size_t>(line)];
      if (showEditRelationshipsDialog)
        showEditRelationshipsDialog(j.RightTable, j.RightField, j.LeftTable, j.LeftField, {});
    } else if (button == kRightButton) {
      if (closeJoinPanel) closeJoinPanel();
      RemoveQueryJoinLine(line);
    } else if (openJoinProperties) {
      openJoinProperties(line);
    } else {
      Repaint();
    }
    return;
  }
  const int width = CanvasWidth();
  // Runs from last to first, so where boxes overlap the table added later gets the click.
  for (auto i = static_cast<int32_t>(Model.QueryDesignTables.size()) - 1; i >= 0; --i) {
    const DesignTable& t = Model.QueryDesignTables[static_cast<size_t>(i)];
    const DiagramBox box = MeasureDiagramBox(hooks_.shell->Database(), t, i, Positions, width);
    const std::vector<std::u16string>& fields = box.fields;
    const auto n = static_cast<int32_t>(fields.size());
    const int left = box.left, top = box.top, height = box.height;
    const bool inBox = box.Contains(x, y);
    // The close box reacts to either button, and a right click anywhere in the box also removes
    // the table.
    if (InCloseBox(left, top, Round(x), Round(y)) || (button == kRightButton && inBox)) {
      RemoveTableFromQuery(i);
      return;
    }
    if (button == kLeftButton && x >= left && x <= left + kBoxWidth && y >= top && y < top + 20) {
      BoxDragActive = true;
      BoxDragIndex = i;
      // Keeps the grip point, so the box does not jump to the pointer: pressed at 130 on a box at
      // 100, the offset is 30, and moving to 180 puts the box at 150.
      BoxDragOffsetX = x - static_cast<float>(left);
      BoxDragOffsetY = y - static_cast<float>(top);
      return;
    }
    if (x >= left && x <= left + kBoxWidth && y >= top + 20 && y <= top + height) {
      // Row 0 is the "*" row, so row 3 is fields[2]. On the relationships canvas row 0 stands for
      // the first field instead, and a click below the last row takes the last field.
      const int row = (Round(y) - (top + 22)) / kBoxRowHeight;
      std::u16string field;
      if (row <= 0) field = relationships && n > 0 ? fields[0] : u"*";
      else if (row <= n) field = fields[static_cast<size_t>(row - 1)];
      else if (n > 0) field = fields.back();
      if (field.empty()) return;
      // A join needs a real field, so "*" can be added to the grid but not dragged.
      if (field != u"*") {
        FieldDragActive = true;
        FieldDragTableIndex = i;
        FieldDragTable = t.Alias;
        FieldDragField = field;
        FieldDragStartX = x;
        FieldDragStartY = y;
      }
      // The column is added on the press, not on the release, so a press that begins a field drag
      // adds it as well.
      if (!relationships) AddFieldToQueryGrid(field, t.Alias);
      return;
    }
  }
}

void QueryDesigner::DesignCanvasMouseMove(int16_t button, int16_t /*shift*/, float x, float y) {
  const int32_t mode = hooks_.viewMode ? hooks_.viewMode() : 0;
  if ((mode != 8 && mode != 12) || button != kLeftButton) return;
  if (BoxDragActive) {
    int left = std::max(6, Round(x - BoxDragOffsetX)), top = std::max(6, Round(y - BoxDragOffsetY));
    // The upper limits are applied last and win over the minimum of 6 on a very small canvas.
    // Sideways the whole box stays visible; downwards at least 36 pixels do, so at height 500 the
    // top stops at 464.
    left = std::min(left, CanvasWidth() - kBoxWidth - 6);
    top = std::min(top, CanvasHeight() - 36);
    if (BoxDragIndex >= 0 && BoxDragIndex < 64) {
      Positions.SavedBoxLeft[static_cast<size_t>(BoxDragIndex)] = left;
      Positions.SavedBoxTop[static_cast<size_t>(BoxDragIndex)] = top;
    }
    Repaint();
    return;
  }
  if (!FieldDragActive || !hooks_.canvas) return;
  // Redraws the diagram to wipe the line of the previous move before the new one is drawn over it.
  Repaint();
  QPainter p(&hooks_.canvas->Backing());
  p.setPen(QPen(QColor(255, 0, 0), 1));
  p.drawLine(QPointF(FieldDragStartX, FieldDragStartY), QPointF(x, y));
  p.drawEllipse(QPointF(x, y), 4, 4);
  // Painting on the surface has to be finished before it is presented.
  p.end();
  hooks_.canvas->Present();
}

void QueryDesigner::DesignCanvasMouseUp(int16_t /*button*/, int16_t /*shift*/, float x, float y) {
  const int32_t mode = hooks_.viewMode ? hooks_.viewMode() : 0;
  if (mode != 8 && mode != 12) return;
  if (BoxDragActive) {
    // The moves have already saved the position, so the release just ends the drag.
    BoxDragActive = false;
    Repaint();
    return;
  }
  if (!FieldDragActive) return;
  // Cleared before the search, so a drop on empty canvas ends the drag too.
  FieldDragActive = false;
  if (Model.QueryDesignTables.empty()) return;
  const int width = CanvasWidth();
  for (auto i = static_cast<int32_t>(Model.QueryDesignTables.size()) - 1; i >= 0; --i) {
    // A field cannot be linked within its own box; a second copy of the table is a different box
    // and can be a target.
    if (i == FieldDragTableIndex) continue;
    const DesignTable& t = Model.QueryDesignTables[static_cast<size_t>(i)];
    const DiagramBox box = MeasureDiagramBox(hooks_.shell->Database(), t, i, Positions, width);
    const std::vector<std::u16string>& fields = box.fields;
    const auto n = static_cast<int32_t>(fields.size());
    const int top = box.top;
    if (!box.Contains(x, y)) continue;
    int row = y < top + 22 ? 0 : (Round(y) - (top + 22)) / kBoxRowHeight;
    // A drop on the title bar or the "*" row names no field, so the field with the dragged field's
    // name is taken, or the first one when there is none.
    if (row == 0) {
      row = 1;
      for (int32_t k = 0; k < n; ++k)
        if (rt::Trim(fields[static_cast<size_t>(k)]) == rt::Trim(FieldDragField)) {
          row = k + 1;
          break;
        }
    }
    // A drop below the last row counts as the last field. A box without fields gives 0 and is
    // passed over for one beneath it.
    row = std::min(row, n);
    if (row < 1) continue;
    const std::u16string target = fields[static_cast<size_t>(row - 1)];
    if (mode == 8) {
      const DesignTable& from = Model.QueryDesignTables[static_cast<size_t>(FieldDragTableIndex)];
      const std::u16string fromSource = SourceOf(from), toSource = SourceOf(t);
      const objects::DatabasePtr& db = hooks_.shell->Database();
      // The dialog takes the related field first and the primary key second. Dragging
      // Orders.Customer_ID onto Customers.ID passes them as dragged; dragging ID onto Customer_ID
      // takes the other branch and passes the same order. When neither or both are keys, the
      // dragged field counts as the primary one.
      if (IsKeyField(db, toSource, target) && !IsKeyField(db, fromSource, FieldDragField)) {
        if (showEditRelationshipsDialog) showEditRelationshipsDialog(FieldDragTable, FieldDragField, t.Alias, target, {});
      } else if (showEditRelationshipsDialog) {
        showEditRelationshipsDialog(t.Alias, target, FieldDragTable, FieldDragField, {});
      }
      return;
    }
    Model.QueryDesignJoins.push_back(DesignJoin{FieldDragTable, FieldDragField, t.Alias, target, u"INNER"});
    Repaint();
    BuildSqlFromDesign();
    if (hooks_.setStatus)
      hooks_.setStatus(u"Relationship created: [" + FieldDragTable + u"].[" + FieldDragField + u"] <---> [" +
                       t.Alias + u"].[" + target + u"]");
    return;
  }
  // No box took the drop; this removes the red drag line.
  Repaint();
}

void QueryDesigner::AddFieldToQueryGrid(const std::u16string& field, const std::u16string& table) {
  auto& columns = Model.QueryDesignColumns;
  const DesignColumn column{field, table, {}, u"1", {}, {}};
  if (columns.empty()) columns.push_back(column);
  else if (QueryDesignColumnCount == 1 && columns[0].Field == u"*" && field != u"*") columns[0] = column;
  else columns.push_back(column);
  QueryDesignColumnCount = static_cast<int32_t>(columns.size());
  PaintQueryDesignGrid(hooks_.grid, columns);
  BuildSqlFromDesign();
  if (hooks_.setStatus) hooks_.setStatus(u"Added [" + table + u"].[" + field + u"] to Query Design grid.");
}

void QueryDesigner::RemoveTableFromQuery(int32_t index) {
  auto& tables = Model.QueryDesignTables;
  if (index < 0 || index >= static_cast<int32_t>(tables.size())) return;
  // Copied, not referenced, because the erase below destroys the entry and the name is still
  // needed.
  const std::u16string name = tables[static_cast<size_t>(index)].Alias;
  const size_t last = tables.size() - 1;
  tables.erase(tables.begin() + index);
  // Positions go by table index, so they move down with the tables. Removing index 1 of 4 copies
  // slot 2 to 1 and slot 3 to 2, then slot 3 is cleared.
  for (size_t i = static_cast<size_t>(index); i < last && i + 1 < 64; ++i) {
    Positions.SavedBoxLeft[i] = Positions.SavedBoxLeft[i + 1];
    Positions.SavedBoxTop[i] = Positions.SavedBoxTop[i + 1];
  }
  if (last < 64) Positions.SavedBoxLeft[last] = Positions.SavedBoxTop[last] = 0;
  // Matches on the alias, so another copy of the same table keeps its joins and columns.
  std::erase_if(Model.QueryDesignJoins,
                [&](const DesignJoin& j) { return Same(j.LeftTable, name) || Same(j.RightTable, name); });
  std::erase_if(Model.QueryDesignColumns, [&](const DesignColumn& c) { return Same(c.Table, name); });
  QueryDesignColumnCount = static_cast<int32_t>(Model.QueryDesignColumns.size());
  Repaint();
  BuildSqlFromDesign();
  if (hooks_.setStatus) hooks_.setStatus(u"Removed table [" + name + u"] from query.");
}

void QueryDesigner::RemoveQueryGridColumn(int32_t index) {
  auto& columns = Model.QueryDesignColumns;
  if (index < 0 || index >= static_cast<int32_t>(columns.size())) return;
  columns.erase(columns.begin() + index);
  QueryDesignColumnCount = static_cast<int32_t>(columns.size());
  // The editors and the edit cell refer to a column by position, which the erase has shifted, so
  // both are reset before the grid is painted again.
  if (hooks_.hideEditors) hooks_.hideEditors();
  QueryGridEditRow = QueryGridEditColumn = -1;
  PaintQueryDesignGrid(hooks_.grid, columns);
  BuildSqlFromDesign();
  if (hooks_.setStatus) hooks_.setStatus(u"Column removed from query design grid.");
}

}  // namespace classic
