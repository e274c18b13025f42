// The sample products and suppliers search form: its header's option
// buttons, check boxes and command buttons are drawn, not live controls, so
// a click on the Form View surface above the record rows is turned into
// their behaviour here: the search options change and the search runs again.
#include <algorithm>

#include "automation/text.h"
#include "classic/formview/form_view_area.h"
#include "classic/runtime/screen.h"
#include "classic/shell/main_form.h"
#include "ui/drawing_surface.h"

namespace classic {

namespace {

bool ContainsFolded(std::u16string_view text, std::u16string_view part) {
  return rt::UpperCase(text).find(rt::UpperCase(part)) != std::u16string::npos;
}

}  // namespace

void FormViewArea::FormHeaderControlClick(float x, float y) {
  if (!runtime_.FormViewLayoutLoaded) return;
  for (const forms::LayoutControl& c : runtime_.FormViewLayout.Controls) {
    if (c.Section != 1 || !c.Visible) continue;
    const int32_t left = TwipsToPixelsX(c.LeftTw), top = TwipsToPixelsY(c.TopTw);
    const int32_t width = std::max(TwipsToPixelsX(c.WidthTw), 14), height = std::max(TwipsToPixelsY(c.HeightTw), 14);
    if (x < float(left) || x > float(left + width) || y < float(top) || y > float(top + height)) continue;
    bool cancel = false;
    if (c.CtlType == u"OptionButton" || c.CtlType.find(u"Option") != std::u16string::npos) {
      if (ContainsFolded(c.CtlName, u"Option16") || ContainsFolded(c.Caption, u"Start"))
        renderer_.SearchMatchMode = 1;
      else if (ContainsFolded(c.CtlName, u"Option18") || ContainsFolded(c.Caption, u"Any"))
        renderer_.SearchMatchMode = 0;
    } else if (c.CtlType == u"CheckBox") {
      if (ContainsFolded(c.CtlName, u"optionProducts") || ContainsFolded(c.Caption, u"Product"))
        State.SearchProducts = !State.SearchProducts;
      else if (ContainsFolded(c.CtlName, u"optionSupplier") || ContainsFolded(c.Caption, u"Supplier"))
        State.SearchSuppliers = !State.SearchSuppliers;
    } else if (c.CtlType == u"CommandButton") {
      DispatchFormControlEvent(State.FormViewFormName, c.CtlName, u"Click", cancel);
      return;
    } else {
      continue;
    }
    // The event code sees the options already changed; the search follows it.
    DispatchFormControlEvent(State.FormViewFormName, c.CtlName, u"Click", cancel);
    FilterFormBySearchText();
    return;
  }
}

void FormViewArea::FormSurfaceMouseDown(int16_t button, int x, int y) {
  if (button != 1 || form_.ViewMode != 10 || !runtime_.FormViewLayoutLoaded) return;
  const ui::DrawingSurface* canvas = form_.Canvas(u"FormSurfaceCanvas");
  const int detailTop = renderer_.RowGeometryValid
                            ? renderer_.FirstRowTop
                            : ComputeSectionBands(runtime_.FormViewLayout, canvas ? canvas->height() : 0).header;
  if (y < detailTop) {
    FormHeaderControlClick(float(x), float(y));
    return;
  }
  if (!renderer_.RowGeometryValid || renderer_.RowHeight <= 0) return;
  const int32_t row = (y - detailTop) / renderer_.RowHeight + renderer_.FormViewTopRow;
  TakeShellRecordset();
  const int32_t count = runtime_.GetRecordCount();
  if (row < renderer_.FormViewTopRow + renderer_.RowsShown && row < count) {
    if (row == runtime_.GetCurrentRecordPosition(count)) return;
    if (!SaveFormEdits()) return;
    SyncCounters();
    MoveActiveFirst();
    for (int32_t i = 0; i < row; ++i) MoveActiveNext();
    UpdateNavigationCaption();
    return;
  }
  if (row != count || !renderer_.NewRowShown) return;
  // The (New) row: the form view goes to its new record; should that change
  // the rows (another recordset, another count), the form is shown again.
  const rt::Variant before = runtime_.GetCurrentRecordset();
  FormViewNewRecord();
  TakeShellRecordset();
  if (State.FormViewFormName.empty()) return;
  const rt::Variant after = runtime_.GetCurrentRecordset();
  const int32_t newCount = runtime_.GetRecordCount();
  const bool sameRows = after.isObject() && before.isObject() && after.object() == before.object();
  if (sameRows && newCount == count) return;
  const std::u16string noted = form_.Caption(u"StatusLabel");
  ShowFormView(State.FormViewFormName);
  if (newCount > count) {
    MoveActiveLast();
    UpdateNavigationCaption();
  } else {
    const FlagScope quiet(State.SuppressFormRepaint);
    UpdateNavigationCaption();
  }
  Status(noted + u" | " + form_.Caption(u"StatusLabel"));
}

}  // namespace classic
