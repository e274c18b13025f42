/*
 * Checks the pooled widgets and the control painters without a visible screen. The pool tests put
 * layout controls under chosen pool numbers, let the renderer fill the widgets and compare what
 * these then show, partly with records from a scratch database. The combo test calls the list
 * filling and the row selection directly, one after the other, because the selection works on the
 * values the filling has stored. The painting test draws into images and reads single pixels back,
 * so its coordinates follow from the offsets in the painters.
 */
#include <stdlib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "automation/conv.h"
#include "classic/runtime/control_painting.h"
#include "classic/runtime/form_view.h"
#include "classic/runtime/form_view_members.h"
#include "classic/runtime/runtime_test_util.h"
#include "ui/browser_window.h"

namespace classic {
namespace {

using testing::ScratchDb;
using testing::Utf8;

// Qt picks its platform when the application is created, so the variable has to be set before
// EnsureApplication. The last argument 0 keeps a platform already chosen in the environment.
struct QtStarted {
  QtStarted() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::EnsureApplication();
  }
};

// Members are built in the order they stand in: the application has to exist before the first
// widget, the window before its child widgets, and the runtime and widgets before the renderer
// that refers to them.
struct Pool {
  QtStarted qt;
  QWidget window;
  FormViewWidgets widgets{&window};
  FormRuntime runtime;
  FormViewRenderer renderer{runtime, widgets};
  // Gives pool number n to a new layout control and fills it.
  int32_t Hold(int32_t n, forms::LayoutControl ctl) {
    runtime.FormViewLayout.Controls.push_back(std::move(ctl));
    // The new control is the last of the layout, so its index is the size less 1. The owner has to
    // be stored before ApplyControlProperties, which skips numbers without one.
    renderer.PoolOwner[size_t(n)] = int32_t(runtime.FormViewLayout.Controls.size() - 1);
    renderer.ApplyControlProperties(n);
    return n;
  }
};

// An empty source makes an unbound control.
forms::LayoutControl Ctl(std::u16string_view type, std::u16string_view name, std::u16string_view source = u"") {
  forms::LayoutControl c = forms::StandardLayoutControl();
  c.CtlType = std::u16string(type);
  c.CtlName = std::u16string(name);
  c.ControlSource = std::u16string(source);
  return c;
}

// Covers how types map to pool numbers and numbers to widgets, then how names find their control
// through the members that forms call.
TEST(ControlPool, KindsNumbersAndNames) {
  Pool p;
  // The first free number of each kind is the start of its run; types without a pool give 0. The
  // odd letter case shows that type names match regardless of it.
  struct Case {
    std::u16string type;
    int32_t number;
  } cases[] = {{u"textbox", 1},   {u"ComboBox", 25}, {u"LISTBOX", 33},    {u"CommandButton", 37},
               {u"CheckBox", 45}, {u"Label", 0},     {u"OptionButton", 0}};
  for (const Case& c : cases) EXPECT_EQ(p.renderer.AcquirePooledControl(c.type), c.number) << Utf8(c.type);
  // The layout is still empty, but any owner from 0 up marks a number as taken, so the text boxes
  // are used up.
  for (int n = 1; n <= 24; ++n) p.renderer.PoolOwner[size_t(n)] = 0;
  EXPECT_EQ(p.renderer.AcquirePooledControl(u"TextBox"), 0);
  // Both ends of the range: 25 is the first combo box and 52 the eighth and last check box, while
  // 0 and 53 lie outside the pool.
  EXPECT_EQ(p.renderer.GetPooledControl(25), p.widgets.comboBoxes[0]);
  EXPECT_EQ(p.renderer.GetPooledControl(52), p.widgets.checkBoxes[7]);
  EXPECT_EQ(p.renderer.GetPooledControl(0), nullptr);
  EXPECT_EQ(p.renderer.GetPooledControl(53), nullptr);
  // List boxes start at 33, so the second one is 34.
  EXPECT_EQ(p.renderer.PoolNumberOf(p.widgets.listBoxes[1]), 34);
  EXPECT_EQ(p.renderer.PoolNumberOf(&p.window), 0);
  // Frees the numbers again; otherwise 3 to 24 would still point at layout control 0 and answer to
  // txtName as well.
  p.renderer.PoolOwner.fill(-1);

  // By name, through the members the sample forms call.
  p.Hold(1, Ctl(u"TextBox", u"txtName"));
  p.Hold(2, Ctl(u"TextBox", u"txtName"));
  p.Hold(33, Ctl(u"ListBox", u"lstItems"));
  // This label and the text box after it become layout controls 3 and 4 without a pool number, one
  // to be reached through its caption and the other not at all.
  p.runtime.FormViewLayout.Controls.push_back(Ctl(u"Label", u"lblTitle"));
  p.runtime.FormViewLayout.Controls.push_back(Ctl(u"TextBox", u"txtLoose"));
  // Wraps the renderer in an object whose members are called by name, so the calls below also
  // cover the conversion of arguments and results.
  const rt::Variant form{rt::ObjectPtr(std::make_shared<FormViewMembers>(p.renderer))};
  auto call = [&](std::u16string_view member, std::initializer_list<rt::Variant> args) {
    return rt::CallMember(form, member, rt::CallKind::Method, args);
  };
  // Blanks and capitals in the name must not keep it from matching txtName.
  call(u"SetControlText", {rt::Variant(u"  TXTNAME "), rt::Variant(u"Ann")});
  EXPECT_EQ(p.widgets.textBoxes[0]->text(), QStringLiteral("Ann"));
  EXPECT_EQ(p.widgets.textBoxes[1]->text(), QString());  // only the lower pool number
  EXPECT_EQ(Utf8(rt::CStr(call(u"GetControlText", {rt::Variant(u"txtname")}))), "Ann");
  call(u"SetControlText", {rt::Variant(u"lblTitle"), rt::Variant(u"Orders")});
  EXPECT_EQ(Utf8(p.runtime.FormViewLayout.Controls[3].Caption), "Orders");
  call(u"SetControlText", {rt::Variant(u"txtLoose"), rt::Variant(u"x")});  // no pool control: nothing
  EXPECT_EQ(p.runtime.FormViewLayout.Controls[4].Caption, u"");

  rt::Array items = rt::Array::FromList({rt::Variant(u"a"), rt::Variant(u"b"), rt::Variant(u"c")});
  call(u"PopulateListBox", {rt::Variant(u"lstItems"), rt::Variant(items), rt::Variant(int32_t{0}), rt::Variant(u"")});
  EXPECT_EQ(p.widgets.listBoxes[0]->count(), 3);
  call(u"SelectListBoxItem", {rt::Variant(u"lstItems"), rt::Variant(int32_t{2})});
  EXPECT_EQ(rt::ToLong(call(u"GetListBoxSelectedIndex", {rt::Variant(u"lstItems")})), 2);
  EXPECT_EQ(rt::ToLong(call(u"GetListBoxSelectedIndex", {rt::Variant(u"txtName")})), -1);  // list boxes only
  call(u"SetControlEnabled", {rt::Variant(u"txtName"), rt::Variant(false)});
  EXPECT_FALSE(p.widgets.textBoxes[0]->isEnabled());
}

// Fills one control after another from a single record and checks text, colours, font and ticks,
// then that filling is not mistaken for editing.
TEST(ControlPool, PropertiesFromTheLayoutAndTheRecord) {
  // The one row holds a true bit, a number other than 0 and 1, and a Null, for the check boxes
  // further down.
  ScratchDb s(
      {u"CREATE TABLE T (Id LONG, Done BIT, Flag LONG, Note TEXT(10))", u"INSERT INTO T VALUES (1, True, 5, Null)"});
  Pool p;
  // The database is declared before the pool and so outlives the runtime that points to its
  // session.
  p.runtime.session = &s.session;
  p.runtime.FormViewLayoutLoaded = true;
  p.runtime.SetCurrentRecordset(s.Open(u"SELECT * FROM T"));
  // Set before the first Hold, because a search box copies this text when it is filled.
  p.renderer.FormViewSearchText = u"ab";

  // Unbound and with Search in its name, so it takes the search text, with the cursor behind its
  // two characters.
  p.Hold(1, Ctl(u"TextBox", u"txtSearch"));
  EXPECT_EQ(p.widgets.textBoxes[0]->text(), QStringLiteral("ab"));
  EXPECT_EQ(p.widgets.textBoxes[0]->cursorPosition(), 2);
  p.Hold(2, Ctl(u"TextBox", u"txtSearch", u"Id"));  // bound: shows its field
  EXPECT_EQ(p.widgets.textBoxes[1]->text(), QStringLiteral("1"));
  p.Hold(3, Ctl(u"TextBox", u"txtNote", u"Note"));
  EXPECT_EQ(p.widgets.textBoxes[2]->text(), QString());
  // The source names no field of the record, which shows as an error text. Both colours are
  // negative and so outside the colour range, which gives black on white.
  forms::LayoutControl missing = Ctl(u"TextBox", u"x", u"Nope");
  missing.ForeColor = -2147483640;
  missing.BackColor = -1;
  p.Hold(4, missing);
  EXPECT_EQ(p.widgets.textBoxes[3]->text(), QStringLiteral("#Name?"));
  EXPECT_EQ(p.widgets.textBoxes[3]->palette().color(QPalette::Text), QColor(0, 0, 0));
  EXPECT_EQ(p.widgets.textBoxes[3]->palette().color(QPalette::Base), QColor(255, 255, 255));

  QFont kept = p.widgets.textBoxes[4]->font();
  kept.setFamily(QStringLiteral("Serif"));
  kept.setPointSize(17);
  p.widgets.textBoxes[4]->setFont(kept);
  // With no font name and a size of 0 the layout has nothing to apply, so the 17 points set above
  // must remain.
  forms::LayoutControl plain = Ctl(u"TextBox", u"y");
  plain.FontName.clear();
  plain.FontSize = 0;
  p.Hold(5, plain);
  EXPECT_EQ(p.widgets.textBoxes[4]->font().pointSize(), 17);  // keeps the font of its last use

  // The button has no caption, so its name is shown instead.
  p.Hold(37, Ctl(u"CommandButton", u"cmdSave"));
  EXPECT_EQ(p.widgets.buttons[0]->text(), QStringLiteral("cmdSave"));
  struct Check {
    std::u16string source;
    bool checked;
  } checks[] = {{u"Done", true}, {u"Flag", true}, {u"Note", false}, {u"Missing", false}};
  int n = 45;
  for (const Check& c : checks) {
    // Starts from the opposite state, so the expected one can only come from the filling.
    p.widgets.checkBoxes[size_t(n - 45)]->setChecked(!c.checked);
    p.Hold(n, Ctl(u"CheckBox", u"chk", c.source));
    EXPECT_EQ(p.widgets.checkBoxes[size_t(n - 45)]->isChecked(), c.checked) << Utf8(c.source);
    EXPECT_EQ(p.widgets.checkBoxes[size_t(n - 45)]->text(), QString());
    ++n;
  }

  // Filling raises no user events and leaves no edit flag.
  int changes = 0;
  // Connected after the earlier fills, so only the refill below could be counted.
  QObject::connect(p.widgets.textBoxes[2], &QLineEdit::textChanged, [&] { ++changes; });
  // Raised by hand to see that the refill takes it down.
  p.renderer.PoolEdited[3] = true;
  // Pool number 3 was the third Hold and so belongs to layout control 2. The new source changes
  // the text from empty to 1, a change that would be signalled if signals were not blocked.
  p.runtime.FormViewLayout.Controls[2].ControlSource = u"Id";
  p.renderer.ApplyControlProperties(3);
  EXPECT_EQ(p.widgets.textBoxes[2]->text(), QStringLiteral("1"));
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(p.renderer.PoolEdited[3]);
  EXPECT_FALSE(p.renderer.ApplyingControlProperties);
}

// Covers the choice of the shown column, then lists from tables, SQL, an unknown name and an empty
// table, together with the row selected for a value.
TEST(ControlPool, ComboListsFromRowSources) {
  ScratchDb s({u"CREATE TABLE Shippers (ShipperID LONG, CompanyName TEXT(20), Phone TEXT(20))",
               u"INSERT INTO Shippers VALUES (1, 'Speedy', '1')", u"INSERT INTO Shippers VALUES (2, ' abc ', '2')",
               u"INSERT INTO Shippers VALUES (3, 'Federal', '3')", u"CREATE TABLE Empty (A LONG)"});
  // A blank first entry counts as visible (";0" gives 0), columns past the end of the list do too
  // ("0" with 3 gives 1), and if nothing is visible the first column is used ("0;0;0" gives 0).
  struct Width {
    std::u16string widths;
    int32_t n, column;
  } widths[] = {{u"0;1440", 2, 1}, {u"0cm;2cm", 2, 1}, {u"1,5cm", 1, 0}, {u";0", 2, 0},
                {u"0;0;0", 3, 0},  {u"0", 3, 1},       {u"", 2, 0}};
  for (const Width& w : widths) EXPECT_EQ(FirstVisibleColumn(w.widths, w.n), w.column) << Utf8(w.widths);

  Pool p;
  p.runtime.session = &s.session;
  // Among the cases, a bound column of 0 stores row numbers, so value 1 selects the second row; 7
  // falls back to the third and last field, where "3" is the third row. A count of 5 is more than
  // the fields there are and uses all three. Blanks around abc stay in the list, yet ABC finds it.
  struct Case {
    std::u16string rowSource;
    int32_t bound, count;
    std::u16string widths;
    rt::Variant value;
    std::vector<std::string> items;
    std::vector<std::string> values;
    // The expected row, counted from 0, or -1 when no stored value matches.
    int selected;
  } cases[] = {
      {u"Shippers", 1, 2, u"0;2880", rt::Variant(int32_t{2}), {"Speedy", " abc ", "Federal"}, {"1", "2", "3"}, 1},
      {u"Shippers", 1, 5, u"", rt::Variant(int32_t{3}), {"1", "2", "3"}, {"1", "2", "3"}, 2},
      {u"Shippers", 0, 2, u"0;1", rt::Variant(int32_t{1}), {"Speedy", " abc ", "Federal"}, {"0", "1", "2"}, 1},
      {u"Shippers", 7, 3, u"0;1", rt::Variant(u"3"), {"Speedy", " abc ", "Federal"}, {"1", "2", "3"}, 2},
      {u"Shippers",
       2,
       2,
       u"0;1",
       rt::Variant(u"ABC"),
       {"Speedy", " abc ", "Federal"},
       {"Speedy", " abc ", "Federal"},
       1},
      {u"SELECT ShipperID, CompanyName FROM Shippers WHERE ShipperID > 2",
       1,
       2,
       u"0;1",
       rt::Variant(int32_t{9}),
       {"Federal"},
       {"3"},
       -1},
      {u"Nowhere", 1, 2, u"", rt::Variant(int32_t{1}), {}, {}, -1},
      {u"Empty", 1, 1, u"", rt::Variant(int32_t{1}), {}, {}, -1},
  };
  for (const Case& c : cases) {
    forms::LayoutControl combo = Ctl(u"ComboBox", u"cbo");
    combo.RowSource = c.rowSource;
    combo.BoundColumn = c.bound;
    combo.ColumnCount = c.count;
    combo.ColumnWidths = c.widths;
    p.runtime.FormViewLayout.Controls = {combo};
    QComboBox& box = *p.widgets.comboBoxes[0];
    // Called directly, so the list is read anew for each case; through ApplyControlProperties the
    // slot would count as filled, since its layout index stays 0.
    p.renderer.FillListFromRowSource(1, 0, box);
    std::vector<std::string> items, values;
    for (int i = 0; i < box.count(); ++i) items.push_back(box.itemText(i).toStdString());
    for (const auto& v : p.renderer.ComboSlots[0].values) values.push_back(Utf8(v));
    EXPECT_EQ(items, c.items) << Utf8(c.rowSource);
    EXPECT_EQ(values, c.values) << Utf8(c.rowSource);
    p.renderer.SelectListValue(1, box, c.value, u"shown");
    EXPECT_EQ(box.currentIndex(), c.selected) << Utf8(c.rowSource);
    // Without a matching row the box must still show the text it was given.
    if (c.selected < 0) {
      EXPECT_EQ(box.currentText(), QStringLiteral("shown"));
    }
    // The flag must be down again after sources that could not be opened, too.
    EXPECT_FALSE(p.renderer.ListFilling);
  }
}

// Checks the painters by single pixels at places that follow from their fixed offsets.
TEST(ControlPainting, GlyphsFramesAndAlignment) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Fonts are measured and drawn below, which needs the application first.
  ui::EnsureApplication();
  QImage img(200, 100, QImage::Format_RGB32);
  // A grey that none of the painters use here, so untouched pixels can be told from painted ones.
  img.fill(QColor(100, 100, 100));
  QPainter p(&img);
  // 16777215 is the highest colour that counts; one more, or a negative number, gives the
  // fallback.
  EXPECT_EQ(ColorOrDefault(16777215, 0), 16777215);
  EXPECT_EQ(ColorOrDefault(16777216, 7), 7);
  EXPECT_EQ(ColorOrDefault(-2147483643, 7), 7);

  // The check box sits vertically centred; a tick only for a true value.
  PaintCheckBoxGlyph(p, 10, 10, 40, 30, rt::Variant(int32_t{5}));
  EXPECT_EQ(img.pixelColor(10, 18), Grey(128));  // top = 10 + (30 - 13) / 2
  EXPECT_EQ(img.pixelColor(10, 17), QColor(100, 100, 100));
  // The two strokes of the tick meet at x + 5 and top + 9, here 10 + 5 and 18 + 9.
  EXPECT_EQ(img.pixelColor(15, 27), Grey(32));  // on the tick
  // A height of 13 needs no centring, so this box covers y 10 to 22, and Null leaves its inside
  // white.
  PaintCheckBoxGlyph(p, 40, 10, 13, 13, rt::Variant::Null());
  EXPECT_EQ(img.pixelColor(45, 20), Grey(255));

  // A frame's top edge leaves a gap for its caption.
  SetFont(p, QStringLiteral("Segoe UI"), 8, false);
  const int gap = TextWidth(p, u"Shipping") + 8;
  PaintOptionGroupFrame(p, 60, 40, 120, 50, u"Shipping");
  // The top edge lies at 40 + 6 = 46. Its left piece runs from x 60 to 70, and the right one
  // starts where the gap ends; the last check is on the left side.
  EXPECT_EQ(img.pixelColor(65, 46), Grey(160));
  EXPECT_NE(img.pixelColor(60 + 10 + gap / 2, 46), Grey(160));
  EXPECT_EQ(img.pixelColor(60 + 10 + gap + 2, 46), Grey(160));
  EXPECT_EQ(img.pixelColor(60, 80), Grey(160));

  EXPECT_EQ(TrimTextToWidth(p, u"wide text", 0), u"");
  const std::u16string fitted = TrimTextToWidth(p, u"wide text", TextWidth(p, u"wide") + 1);
  // Whether the blank after the word still fits depends on the font, so only the start and an
  // upper limit for the length are checked.
  EXPECT_EQ(fitted.substr(0, 4), u"wide");
  EXPECT_LT(fitted.size(), 9u);

  // A label with Arabic text is right-aligned in its width.
  forms::FormLayout layout;
  forms::LayoutControl label = forms::StandardLayoutControl();
  label.CtlType = u"Label";
  label.Caption = u"\u0627\u0628";
  label.WidthTw = 1500;  // 100 pixels
  label.ForeColor = 0;
  layout.Controls = {label};
  QImage text(120, 30, QImage::Format_RGB32);
  text.fill(Qt::white);
  QPainter tp(&text);
  PaintLabelControl(tp, layout, 0, 0, 0);
  tp.end();
  int leftmost = 1000;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 120; ++x)
      if (text.pixelColor(x, y) != QColor(Qt::white)) leftmost = std::min(leftmost, x);
  // Right-aligned, the caption starts at 100 less its own width less 2; left-aligned it would
  // start at 1.
  EXPECT_GT(leftmost, 50);
}

}  // namespace
}  // namespace classic
