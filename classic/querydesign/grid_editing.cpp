// The query grid's clicks: a column's header strip or a right click removes
// it, the Field, Table and Sort rows open the choice box, the Show row
// toggles, the Criteria and or rows open the text box; and the write-back of
// an in-place edit into the column.
#include <cmath>

#include "automation/text.h"
#include "classic/querydesign/query_designer.h"
#include "shell_core/shell_state.h"

namespace classic {

namespace {
constexpr int16_t kRightButton = 2;
constexpr std::u16string_view kNotSorted = u"(not sorted)";
}  // namespace

// Acts only in view mode 12 and right of the row labels, so col cannot be negative. Integer
// division finds the cell: x = kGridLabelWidth + 2 * kGridColumnWidth gives col 2.
void QueryDesigner::QueryGridMouseDown(int16_t button, int16_t /*shift*/, float x, float y) {
  if (!hooks_.viewMode || hooks_.viewMode() != 12 || x < kGridLabelWidth) return;
  const int col = (static_cast<int>(std::nearbyint(x)) - kGridLabelWidth) / kGridColumnWidth;
  auto& columns = Model.QueryDesignColumns;
  const auto count = static_cast<int>(columns.size());
  // Tested before the bottom edge, so a right click removes its column at any height.
  if (y < kGridTop || button == kRightButton) {
    if (col < count) RemoveQueryGridColumn(col);
    return;
  }
  if (y >= kGridBottom) return;
  const int row = (static_cast<int>(std::nearbyint(y)) - kGridTop) / kGridRowHeight;
  // Only the Field row of the first free column starts a new one, which keeps the columns
  // contiguous. With 3 columns, col 3 in row 0 adds one, while col 4 or row 1 is ignored.
  if (col >= count) {
    if (col != count || row != 0) return;
    const std::u16string table = Model.QueryDesignTables.empty() ? std::u16string() : Model.QueryDesignTables[0].Alias;
    columns.push_back(DesignColumn{{}, table, {}, u"1", {}, {}});
    QueryDesignColumnCount = col + 1;
  }
  // Bound after push_back, which may move the elements and would leave an earlier reference
  // dangling.
  DesignColumn& c = columns[static_cast<size_t>(col)];
  const int left = kGridLabelWidth + col * kGridColumnWidth, top = kGridTop + row * kGridRowHeight;
  // CommitQueryGridEdit reads this pair to know which cell takes the editor's text.
  QueryGridEditColumn = col;
  QueryGridEditRow = row;
  if (hooks_.hideEditors) hooks_.hideEditors();
  std::vector<std::u16string> items;
  switch (row) {
    case 0:
      for (const DesignTable& t : Model.QueryDesignTables) {
        // Offered before the fields are read, so a table without readable fields still has one
        // entry.
        items.push_back(t.Alias + u".*");
        std::vector<std::u16string> fields;
        ListFieldsForDesigner(hooks_.shell->Database(), t.Name.empty() ? t.Alias : t.Name, fields);
        for (const auto& f : fields) items.push_back(t.Alias + u"." + f);
      }
      if (hooks_.showChoiceEditor)
        hooks_.showChoiceEditor(items, !c.Table.empty() && !c.Field.empty() ? c.Table + u"." + c.Field : c.Field, left,
                                top);
      break;
    case 1:
      for (const DesignTable& t : Model.QueryDesignTables) items.push_back(t.Alias);
      if (hooks_.showChoiceEditor) hooks_.showChoiceEditor(items, c.Table, left, top);
      break;
    case 2:
      if (hooks_.showChoiceEditor)
        hooks_.showChoiceEditor({std::u16string(kNotSorted), u"Ascending", u"Descending"},
                                c.Sort.empty() ? std::u16string(kNotSorted) : c.Sort, left, top);
      break;
    case 3:
      // Any value other than "1", the empty one included, turns into "1".
      c.Show = c.Show == u"1" ? u"0" : u"1";
      PaintQueryDesignGrid(hooks_.grid, columns);
      BuildSqlFromDesign();
      break;
    default:
      if (hooks_.showTextEditor) hooks_.showTextEditor(row == 4 ? c.Criteria : c.Or, left, top);
      break;
  }
}

// Writes the editor's text into the cell noted by QueryGridMouseDown. An empty Field or Table
// entry keeps the old value, while empty Criteria and Or texts clear theirs.
void QueryDesigner::CommitQueryGridEdit() {
  auto& columns = Model.QueryDesignColumns;
  if (!hooks_.viewMode || hooks_.viewMode() != 12 || QueryGridEditColumn < 0 ||
      QueryGridEditColumn >= static_cast<int32_t>(columns.size()))
    return;
  DesignColumn& c = columns[static_cast<size_t>(QueryGridEditColumn)];
  // Rows 0 to 2 were opened in the choice box, the others in the text box.
  const bool choice = QueryGridEditRow <= 2;
  const std::u16string v = hooks_.editorText ? rt::Trim(hooks_.editorText(choice)) : std::u16string();
  switch (QueryGridEditRow) {
    case 0:
      if (v.empty()) break;
      // Splits at the first dot: "Orders.*" gives table "Orders" and field "*". Without a dot the
      // column keeps its table, or takes the first one if it has none.
      if (const size_t dot = v.find(u'.'); dot != std::u16string::npos) {
        c.Table = v.substr(0, dot);
        c.Field = v.substr(dot + 1);
      } else {
        c.Field = v;
        if (c.Table.empty() && !Model.QueryDesignTables.empty()) c.Table = Model.QueryDesignTables[0].Alias;
      }
      if (c.Show.empty()) c.Show = u"1";
      break;
    case 1:
      if (!v.empty()) c.Table = v;
      break;
    case 2:
      // The model holds an empty string for no sorting, so the display text stays out of it.
      c.Sort = rt::TextEquals(v, kNotSorted) || rt::TextEquals(v, u"(none)") ? std::u16string() : v;
      break;
    case 4:
      c.Criteria = v;
      break;
    case 5:
      c.Or = v;
      break;
    default:
      break;
  }
  if (hooks_.hideEditors) hooks_.hideEditors();
  // With the column at -1, a second commit returns at the guard above.
  QueryGridEditRow = QueryGridEditColumn = -1;
  PaintQueryDesignGrid(hooks_.grid, columns);
  BuildSqlFromDesign();
}

}  // namespace classic
