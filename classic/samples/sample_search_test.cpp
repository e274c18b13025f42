// The sample search form's drawn header controls: which click hits which
// control, what each changes of the search options, and which Click events
// it raises.
#include "classic/formview/form_view_test_support.h"
#include "forms/form_layout.h"

namespace classic::testing {
namespace {

forms::LayoutControl Header(std::u16string type, std::u16string name, std::u16string caption, int leftPx, int widthPx,
                            int section = 1, bool visible = true) {
  forms::LayoutControl c = forms::StandardLayoutControl();
  c.CtlType = std::move(type);
  c.CtlName = std::move(name);
  c.Caption = std::move(caption);
  c.Section = section;
  c.Visible = visible;
  c.LeftTw = leftPx * 15;
  c.TopTw = 10 * 15;
  c.WidthTw = widthPx * 15;
  c.HeightTw = 5 * 15;  // 14 pixels high for the hit test
  return c;
}

class SampleSearchTest : public BoundWindowTest {};

TEST_F(SampleSearchTest, HeaderClicksSetTheSearchOptionsAndRaiseClicks) {
  FormRuntime& rt = Area().Runtime();
  forms::ResetFormLayout(rt.FormViewLayout, u"frmSearch");
  rt.FormViewLayout.Controls = {
      Header(u"CheckBox", u"chkDetail", u"Product", 10, 20, 0),         // detail: never hit
      Header(u"OptionButton", u"OPTION16", u"", 10, 20),                // start
      Header(u"OptionGroup", u"grpMode", u"Many", 40, 20),              // "Any" inside a longer word
      Header(u"CheckBox", u"optionProducts", u"Supplier too", 80, 20),  // both tests: products only
      Header(u"CheckBox", u"chk2", u"Supplier", 120, 5),                // hit within 14 pixels
      Header(u"Label", u"lblGo", u"Go", 160, 30),                       // labels take no click
      Header(u"CommandButton", u"cmdGo", u"Go", 160, 30),
      Header(u"CommandButton", u"cmdHidden", u"", 200, 30, 1, false),
  };
  rt.FormViewLayoutLoaded = true;
  std::vector<std::u16string> clicks;
  Area().BuiltInEvents = [&](const std::u16string&, const std::u16string& control, const std::u16string& event,
                             bool&) {
    clicks.push_back(control + u"_" + event);
    return true;
  };
  FormViewRenderer& r = Area().Renderer();
  FormViewState& s = Area().State;
  struct Case {
    float x, y;
    int32_t mode;
    bool products, suppliers;
    std::u16string click;  // "" for none
  };
  const std::vector<Case> cases = {
      {30, 24, 1, true, false, u"OPTION16_Click"},  // the bottom-right corner is inside
      {45, 15, 0, true, false, u"grpMode_Click"},
      {80, 10, 0, false, false, u"optionProducts_Click"},
      {80, 10, 0, true, false, u"optionProducts_Click"},
      {133, 20, 0, true, true, u"chk2_Click"},
      {135, 20, 0, true, true, u""},  // beyond the 14 pixels
      {170, 15, 0, true, true, u"cmdGo_Click"},
      {210, 15, 0, true, true, u""},  // invisible
      {31, 24, 0, true, true, u""},
  };
  for (const Case& c : cases) {
    clicks.clear();
    Area().FormHeaderControlClick(c.x, c.y);
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(r.SearchMatchMode, c.mode);
    EXPECT_EQ(s.SearchProducts, c.products);
    EXPECT_EQ(s.SearchSuppliers, c.suppliers);
    EXPECT_EQ(clicks, c.click.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.click});
  }
  Area().BuiltInEvents = nullptr;
}

}  // namespace
}  // namespace classic::testing
