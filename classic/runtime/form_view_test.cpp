#include "classic/runtime/form_view.h"

#include <stdlib.h>

#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>

#include "classic/runtime/control_painting.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/runtime_test_util.h"
#include "classic/runtime/screen.h"
#include "forms/form_json.h"
#include "forms/layout_loader.h"
#include "ui/browser_window.h"
#include "shell_core/shell_state.h"

namespace classic {
namespace {

using testing::ScratchDb;
using testing::Utf8;

void StartQt() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ui::EnsureApplication();
}

forms::LayoutControl Control(std::u16string_view type, std::u16string_view name, int32_t section, int32_t left,
                             int32_t top, int32_t width, int32_t height, std::u16string_view source = u"") {
  forms::LayoutControl c = forms::StandardLayoutControl();
  c.CtlType = std::u16string(type);
  c.CtlName = std::u16string(name);
  c.Section = section;
  c.LeftTw = left;
  c.TopTw = top;
  c.WidthTw = width;
  c.HeightTw = height;
  c.ControlSource = std::u16string(source);
  c.BackColor = kWhite;
  c.ForeColor = kBlack;
  return c;
}

// The form written through the layout storage and read back as the form
// view's openers read it.
forms::FormLayout StoredForm(vba::Session& session, forms::FormLayout layout) {
  const std::u16string name = layout.FormName;
  layout.ControlCount = int32_t(layout.Controls.size());
  std::u16string error;
  EXPECT_TRUE(forms::SaveCurrentFormAppObject(session, name, layout, error)) << Utf8(error);
  forms::FormLayout read;
  EXPECT_TRUE(forms::LoadFormLayoutByName(session, name, read, error)) << Utf8(error);
  return read;
}

forms::FormLayout BaseForm(std::u16string_view name, int32_t view) {
  forms::FormLayout f;
  forms::ResetFormLayout(f, name);
  f.RecordSource = u"Orders";
  f.DefaultView = view;
  f.RecordSelectors = false;
  f.AllowAdditions = false;
  f.FormWidthTw = 9000;
  f.SectionPresent = {true, true, true, false, false};
  f.SectionHeightTw = {450, 600, 300, 0, 0};                  // detail 30, header 40, footer 20 pixels
  f.SectionBackColor = {0xC0C0C0, 0x0000FF, 0x00FF00, 0, 0};  // grey detail, red header, green footer
  return f;
}

struct Harness {
  ScratchDb db{testing::OrdersTable(10)};
  QWidget window;
  FormViewWidgets widgets{&window};
  FormRuntime runtime;
  FormViewRenderer renderer{runtime, widgets};
  QImage surface{952, 520, QImage::Format_RGB32};
  QPoint origin{10, 50};

  Harness() {
    runtime.session = &db.session;
    renderer.SetFormViewSurface(&surface, origin);
  }
  void Open(forms::FormLayout layout, int32_t currentRow) {
    runtime.FormViewLayout = StoredForm(db.session, std::move(layout));
    runtime.FormViewLayoutLoaded = true;
    runtime.FormViewObjectKey = u"FORM|" + runtime.FormViewLayout.FormName;
    runtime.SetCurrentRecordset(db.Open(u"SELECT * FROM Orders ORDER BY Id"));
    FormRuntime::MoveToRow(runtime.CurrentRecordset, currentRow, runtime.GetRecordCount());
    renderer.ResetFormViewBindings();
    renderer.RenderFormView();
  }
  QColor At(int x, int y) const { return surface.pixelColor(x, y); }
  int VisibleTextBoxes() const {
    int n = 0;
    for (QLineEdit* e : widgets.textBoxes) n += e->isVisibleTo(&window) ? 1 : 0;
    return n;
  }
};

TEST(FormView, PoolLimitDrawsTheRestReadOnly) {
  StartQt();
  Harness h;
  forms::FormLayout f = BaseForm(u"Thirty", 0);
  f.SectionHeightTw[0] = 6000;
  for (int i = 0; i < 30; ++i)
    f.Controls.push_back(Control(u"TextBox", u"t" + rt::IntToText(i), 0, 300 + (i % 3) * 2400, 150 + (i / 3) * 450,
                                 1500, 300, u"Amount"));
  h.Open(f, 0);
  EXPECT_EQ(h.VisibleTextBoxes(), 24);
  for (int n = 1; n <= 24; ++n) EXPECT_EQ(h.renderer.PoolOwner[size_t(n)], n - 1);
  EXPECT_EQ(h.renderer.ReadOnlyControlCount, 6);
  EXPECT_EQ(Utf8(u" | " + h.renderer.PoolLimitMessage), " | 6 controls shown read-only (pool limit)");
  EXPECT_EQ(h.widgets.textBoxes[0]->text().toStdString(), "1.5");
  // Drawn boxes (white, grey 160 outline) stand where the six controls without
  // a live control lie; the places of live controls show the detail colour.
  for (int i = 0; i < 30; ++i) {
    const int x = TwipsToPixelsX(300 + (i % 3) * 2400), y = 40 + TwipsToPixelsY(150 + (i / 3) * 450);
    if (i >= 24) {
      EXPECT_EQ(h.At(x, y), Grey(160)) << i;
      EXPECT_EQ(h.At(x + 60, y + 18), Grey(255)) << i;
    } else {
      EXPECT_EQ(h.At(x, y), Grey(192)) << i;
      EXPECT_EQ(h.widgets.textBoxes[size_t(i)]->geometry().topLeft(), QPoint(x, y) + h.origin);
    }
  }

  // A form with fewer controls frees and hides the rest of the pool.
  forms::FormLayout three = BaseForm(u"Three", 0);
  for (int i = 0; i < 3; ++i) three.Controls.push_back(Control(u"TextBox", u"x", 0, 300, 150 + i * 450, 1500, 300));
  h.Open(three, 0);
  EXPECT_EQ(h.VisibleTextBoxes(), 3);
  EXPECT_EQ(h.renderer.PoolLimitMessage, u"");
}

TEST(FormView, RightToLeftMirrorsAboutTheFormWidth) {
  StartQt();
  Harness h;
  struct Case {
    int32_t formWidth;
    int expectedX;  // -1: hidden
  } cases[] = {{6000, 952 - 16 - 100}, {18000, -1}};
  for (const Case& c : cases) {
    forms::FormLayout f = BaseForm(u"Mirror", 0);
    f.RightToLeft = true;
    f.RecordSelectors = true;
    f.FormWidthTw = c.formWidth;
    f.Controls = {Control(u"TextBox", u"t", 0, 0, 0, 1500, 300, u"Customer"),
                  Control(u"Label", u"l", 1, 0, 0, 1500, 300)};
    f.Controls[1].Caption = u"Name";
    h.Open(f, 0);
    QLineEdit* box = h.widgets.textBoxes[0];
    if (c.expectedX < 0) {
      EXPECT_FALSE(box->isVisibleTo(&h.window));
    } else {
      EXPECT_TRUE(box->isVisibleTo(&h.window));
      EXPECT_EQ(box->geometry(), QRect(c.expectedX + h.origin.x(), 40 + h.origin.y(), 100, 20));
      EXPECT_EQ(box->layoutDirection(), Qt::RightToLeft);
      // The header label is right-aligned in its mirrored box: nothing drawn
      // at its left, its text ends two pixels before the right edge.
      bool inkLeft = false, inkRight = false;
      for (int y = 0; y < 20; ++y) {
        for (int x = c.expectedX; x < c.expectedX + 40; ++x) inkLeft |= h.At(x, y) != QColor(255, 0, 0);
        for (int x = c.expectedX + 60; x < c.expectedX + 98; ++x) inkRight |= h.At(x, y) != QColor(255, 0, 0);
      }
      EXPECT_FALSE(inkLeft);
      EXPECT_TRUE(inkRight);
    }
  }
}

forms::FormLayout RowsForm(std::u16string_view name, int32_t view) {
  forms::FormLayout f = BaseForm(name, view);
  f.RecordSelectors = true;
  f.AllowAdditions = true;
  f.Controls = {Control(u"TextBox", u"Id", 0, 150, 60, 1500, 300, u"Id"),
                Control(u"TextBox", u"Customer", 0, 1800, 60, 1500, 300, u"Customer"),
                Control(u"Label", u"Title", 1, 150, 60, 1500, 300)};
  return f;
}

TEST(FormView, SingleContinuousAndDatasheetStructure) {
  StartQt();
  Harness h;
  const QColor red(255, 0, 0), green(0, 255, 0);

  // Single form: the three bands, one record selector over the detail band,
  // live controls for the current record.
  h.Open(RowsForm(u"Single", 0), 2);
  EXPECT_EQ(h.At(500, 10), red);
  EXPECT_EQ(h.At(500, 45), Grey(192));
  EXPECT_EQ(h.At(500, 75), Grey(192));  // the footer sits at the bottom
  EXPECT_EQ(h.At(500, 515), green);
  EXPECT_EQ(h.At(8, 60), Grey(230));
  EXPECT_EQ(h.At(8, 75), Grey(192));
  EXPECT_EQ(h.VisibleTextBoxes(), 2);
  EXPECT_EQ(h.widgets.textBoxes[0]->text().toStdString(), "3");
  EXPECT_FALSE(h.renderer.RowGeometryValid);
  EXPECT_EQ(h.widgets.formViewScrollBar->maximum(), 0);

  // Continuous forms: one 30-pixel band per record below the header, the
  // current record's band live and the others drawn, then the new row.
  h.Open(RowsForm(u"Continuous", 1), 2);
  EXPECT_TRUE(h.renderer.RowGeometryValid);
  EXPECT_EQ(h.renderer.FirstRowTop, 40);
  EXPECT_EQ(h.renderer.RowHeight, 30);
  EXPECT_EQ(h.renderer.RowsShown, 10);
  EXPECT_TRUE(h.renderer.NewRowShown);
  EXPECT_EQ(h.VisibleTextBoxes(), 2);
  EXPECT_EQ(h.widgets.textBoxes[0]->geometry().top(), 40 + 2 * 30 + 4 + h.origin.y());
  for (int r = 0; r <= 10; ++r) {
    const int top = 40 + 30 * r;
    EXPECT_EQ(h.At(8, top), Grey(160)) << r;                            // selector outline
    EXPECT_EQ(h.At(8, top + 25), Grey(230)) << r;                       // selector fill
    EXPECT_EQ(h.At(26, top + 4), r == 2 ? Grey(192) : Grey(160)) << r;  // drawn box edge, none under the live row
  }
  EXPECT_EQ(h.At(500, 40 + 30 * 11 + 5), Grey(192));  // past the new row: detail colour

  // Datasheet: a 22-pixel header row, 20-pixel rows, the current one shaded,
  // no live controls at all.
  h.Open(RowsForm(u"Sheet", 2), 2);
  EXPECT_EQ(h.renderer.FirstRowTop, 22);
  EXPECT_EQ(h.renderer.RowHeight, 20);
  EXPECT_EQ(h.renderer.RowsShown, 10);
  EXPECT_TRUE(h.renderer.NewRowShown);
  EXPECT_EQ(h.VisibleTextBoxes(), 0);
  EXPECT_EQ(h.At(16 + 97, 5), Grey(240));
  for (int r = 0; r <= 10; ++r) {
    const int top = 22 + 20 * r;
    EXPECT_EQ(h.At(16 + 97, top + 10), r == 2 ? QColor(221, 235, 247) : Grey(255)) << r;
    EXPECT_EQ(h.At(16, top + 10), Grey(208)) << r;  // cell border
  }
  EXPECT_EQ(h.At(16 + 97, 22 + 20 * 11 + 10), Grey(255));
  EXPECT_EQ(h.At(8, 22 + 20 * 11 + 10), Grey(255));  // nothing past the new row
}

TEST(FormView, ColumnCaptionsFromAttachedLabels) {
  StartQt();
  Harness h;
  auto label = [](std::u16string_view name, std::u16string_view parent, std::u16string_view caption) {
    forms::LayoutControl c = Control(u"Label", name, 0, 0, 0, 100, 100);
    c.ParentLabelOf = std::u16string(parent);
    c.Caption = std::u16string(caption);
    return c;
  };
  h.runtime.FormViewLayout.Controls = {
      Control(u"TextBox", u"City", 0, 0, 0, 100, 100),
      label(u"l1", u"city", u""),  // empty caption: passed over
      label(u"l2", u"CITY", u"Town"),
      Control(u"TextBox", u"Zip", 0, 0, 0, 100, 100),
      label(u"zip_label", u"", u"Post code"),
      Control(u"TextBox", u"Phone", 0, 0, 0, 100, 100),
      Control(u"TextBox", u"Phone_Label", 0, 0, 0, 100, 100),  // not a label
  };
  EXPECT_EQ(Utf8(h.renderer.GetColumnCaption(0)), "Town");
  EXPECT_EQ(Utf8(h.renderer.GetColumnCaption(3)), "Post code");
  EXPECT_EQ(Utf8(h.renderer.GetColumnCaption(5)), "Phone");
}

TEST(FormView, RowWindowAndScrollBar) {
  struct Case {
    int32_t count, visible;
    bool add;
    int32_t top;
    FormViewRenderer::RowWindow expected;
  } cases[] = {
      {10, 3, true, 7, {7, 3, 8, false}}, {10, 3, true, 8, {8, 2, 8, true}}, {10, 3, true, 99, {8, 2, 8, true}},
      {0, 3, false, 0, {0, 0, 0, false}}, {0, 0, true, -5, {0, 0, 0, true}},
  };
  for (const Case& c : cases) {
    const auto w = FormViewRenderer::ComputeRowWindow(c.count, c.visible, c.add, c.top);
    EXPECT_EQ(w.topRow, c.expected.topRow);
    EXPECT_EQ(w.rowsShown, c.expected.rowsShown);
    EXPECT_EQ(w.scrollMax, c.expected.scrollMax);
    EXPECT_EQ(w.newRowShown, c.expected.newRowShown);
  }
  StartQt();
  Harness h;
  h.renderer.FormViewTopRow = 35000;
  h.renderer.ConfigureFormScrollBar(40000, 0);
  EXPECT_EQ(h.widgets.formViewScrollBar->maximum(), 32767);
  EXPECT_EQ(h.widgets.formViewScrollBar->value(), 32767);
  EXPECT_EQ(h.widgets.formViewScrollBar->pageStep(), 1);
  EXPECT_FALSE(h.renderer.ScrollBarUpdating);
}

// Lines(LineId, OrderId): lines 1..9, order 1 + line % 3.
void AddLines(Harness& h) {
  h.db.Execute(u"CREATE TABLE Lines (LineId LONG, OrderId LONG)");
  for (int i = 1; i <= 9; ++i)
    h.db.Execute(u"INSERT INTO Lines VALUES (" + rt::IntToText(i) + u", " + rt::IntToText(1 + i % 3) + u")");
}

// A subform of the lines of the parent's order, 300 x 100 pixels.
forms::LayoutControl LinesSubform(int32_t topTw) {
  forms::LayoutControl sub = Control(u"Subform", u"Sub1", 0, 150, topTw, 4500, 1500);
  sub.SourceObject = u"Table.Lines";
  sub.LinkChild = u"OrderId";
  sub.LinkMaster = u"Id";
  return sub;
}

TEST(FormView, ComboRowsAndSubforms) {
  StartQt();
  Harness h;
  h.db.Execute(u"CREATE TABLE Big (K LONG, Label TEXT(20))");
  for (int i = 0; i < 2500; ++i)
    h.db.Execute(u"INSERT INTO Big VALUES (" + rt::IntToText(i) + u", 'L" + rt::IntToText(i) + u"')");
  AddLines(h);

  forms::FormLayout f = BaseForm(u"Master", 0);
  f.SectionHeightTw[0] = 4500;
  forms::LayoutControl combo = Control(u"ComboBox", u"Pick", 0, 150, 60, 2000, 300, u"Id");
  combo.RowSource = u"Big";
  combo.BoundColumn = 1;
  combo.ColumnCount = 2;
  combo.ColumnWidths = u"0;1440";
  forms::LayoutControl sub = LinesSubform(600);
  forms::LayoutControl sub2 = sub;
  sub2.CtlName = u"Sub2";
  sub2.TopTw = 2400;
  forms::LayoutControl sub3 = sub2;
  sub3.CtlName = u"Sub3";
  sub3.SourceObject = u"Query.";
  sub3.TopTw = 3300;
  sub3.HeightTw = 600;
  f.Controls = {combo, sub, sub2, sub3};
  h.Open(f, 1);  // Id 2: lines 1, 4 and 7

  QComboBox* box = h.widgets.comboBoxes[0];
  EXPECT_EQ(box->count(), 2000);
  EXPECT_EQ(h.renderer.ComboSlots[0].values.size(), 2000u);
  EXPECT_EQ(box->itemText(5).toStdString(), "L5");
  EXPECT_EQ(box->currentIndex(), 2);  // the bound value 2 is row 2
  // The box shows the value's display text, here the value itself (no lookup).
  EXPECT_EQ(box->currentText().toStdString(), "2");

  // Two slots hold the first two subforms; the third is drawn and counted.
  EXPECT_EQ(h.renderer.ReadOnlyControlCount, 1);
  EXPECT_EQ(h.renderer.Subforms[0].rowCount, 3);
  EXPECT_EQ(h.renderer.Subforms[1].rowCount, 3);
  EXPECT_EQ(Utf8(h.renderer.Subforms[0].rowsKey), "FORM|Master|1");
  EXPECT_EQ(h.renderer.Subforms[0].layout.DefaultView, 2);
  EXPECT_TRUE(h.widgets.subformSurfaces[0]->isVisibleTo(&h.window));
  EXPECT_EQ(h.widgets.subformSurfaces[0]->width(), 300 - 16);
  EXPECT_TRUE(h.widgets.subformScrollBars[0]->isVisibleTo(&h.window));
  const QImage& sheet = h.widgets.subformSurfaces[0]->image();
  EXPECT_EQ(sheet.pixelColor(100, 5), Grey(240));  // the subform's datasheet header
  EXPECT_EQ(sheet.pixelColor(100, 22 + 10), QColor(221, 235, 247));
  EXPECT_EQ(sheet.pixelColor(100, 22 + 20 * 3 + 10), Grey(255));
  EXPECT_EQ(h.At(TwipsToPixelsX(150), 40 + TwipsToPixelsY(3300)), Grey(160));

  // Moving the parent and reloading shows the matching child rows.
  FormRuntime::MoveToRow(h.runtime.CurrentRecordset, 9, 10);  // Id 10: none
  h.renderer.LoadSubformRows(1);
  EXPECT_EQ(h.renderer.Subforms[0].rowCount, 0);
  EXPECT_EQ(h.renderer.Subforms[0].error, u"");
}

TEST(FormView, SubformSlotsKeepTheirRowsAndShowTheirMessages) {
  StartQt();
  Harness h;
  AddLines(h);
  forms::FormLayout f = BaseForm(u"Parent", 0);
  f.SectionHeightTw[0] = 4500;
  forms::LayoutControl sub = LinesSubform(150);
  forms::LayoutControl broken = sub;
  broken.CtlName = u"Sub2";
  broken.TopTw = 2400;
  broken.SourceObject = u"Query.";
  f.Controls = {sub, broken};
  h.Open(f, 1);
  ASSERT_EQ(h.renderer.Subforms[0].rowCount, 3);

  // The same form rendered again keeps the loaded rows; another object key
  // reloads them.
  h.db.Execute(u"INSERT INTO Lines VALUES (10, 2)");
  h.renderer.RenderFormView();
  EXPECT_EQ(h.renderer.Subforms[0].rowCount, 3);
  h.runtime.FormViewObjectKey = u"FORM|Other";
  h.renderer.RenderFormView();
  EXPECT_EQ(h.renderer.Subforms[0].rowCount, 4);

  // The second slot cannot open its rows: its message, in dark red near the
  // bottom of its surface.
  const SubformSlot& second = h.renderer.Subforms[1];
  EXPECT_EQ(Utf8(second.error), "Subform Source Object [Query.] names no table or query.");
  const QImage& img = h.widgets.subformSurfaces[1]->image();
  bool red = false;
  for (int y = img.height() - 18; y < img.height(); ++y)
    for (int x = 4; x < 80; ++x) red |= img.pixelColor(x, y).red() > img.pixelColor(x, y).green() + 60;
  EXPECT_TRUE(red);

  // A slot without a control index is left alone; a form without subforms
  // hides both surfaces and closes their rows.
  h.renderer.Subforms[0].controlIndex = -1;
  h.renderer.LoadSubformRows(1);
  EXPECT_TRUE(late::IsSet(h.runtime.SubformRecordset[0]));
  h.Open(RowsForm(u"Plain", 2), 0);
  EXPECT_FALSE(h.widgets.subformSurfaces[0]->isVisibleTo(&h.window));
  EXPECT_FALSE(late::IsSet(h.runtime.SubformRecordset[0]));
  EXPECT_EQ(h.renderer.Subforms[0].rowsKey, u"");
}

}  // namespace
}  // namespace classic
