// The layout pass of the main window: every call lays the whole window out
// again from the current client size (at least 780 x 480; a smaller client
// area gets that layout, extending past its edges), moves the shared frame
// (status line, SQL bar, record bar, database window, title) and the panes
// of the view mode, then has the view's painter redraw for the new size.
// Visibility and captions are LayoutWorkspace's; the one caption set here is
// the Run SQL button's.
#include <QResizeEvent>
#include <algorithm>

#include "automation/error.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"

namespace classic {

void MainForm::Place(std::u16string_view name, int l, int t, int w, int h) {
  if (QWidget* c = Control(name)) c->setGeometry(l, t, w, h);
}

void MainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (isMinimized()) return;
  PlaceRibbonRow();
  RefreshCommandStates();
  ArrangeViewPanes();
}

void MainForm::ArrangeViewPanes() {
  if (ArrangingPanes || isMinimized()) return;
  ArrangingPanes = true;
  rt::ErrState skipped;  // a step that fails is skipped and the next one runs
  auto step = [&](auto&& f) { rt::Step(skipped, f); };
  // The client size is the window's contents rectangle.
  const QRect client = contentsRect();
  const int W = std::max(client.width(), 780), H = std::max(client.height(), 480);
  auto moveTo = [this](std::u16string_view name, int l, int t) {
    if (QWidget* c = Control(name)) c->move(l, t);
  };
  auto sizeTo = [this](std::u16string_view name, int l, int t, int w) {
    if (QWidget* c = Control(name)) c->setGeometry(l, t, w, c->height());
  };
  auto left = [this](std::u16string_view name) { return Control(name)->x(); };

  // The frame shared by all views.
  step([&] { Show(u"StatusLabel", 12, H - 28, W - 24, 22); });
  step([&] { Show(u"SqlBarLabel", 12, H - 60, 80, 22); });
  step([&] { Place(u"SqlBarAuxButton", W - 129, H - 64, 117, 28); });
  step([&] {
    SetCaption(u"RunSqlButton", u"Run SQL (!) (Trial)");
    Place(u"RunSqlButton", left(u"SqlBarAuxButton") - 6 - 135, H - 64, 135, 28);
  });
  step([&] { Show(u"SqlCommandBox", 96, H - 64, left(u"RunSqlButton") - 6 - 96, 28); });
  const int s = ViewMode == 10 ? 48 : 0;
  step([&] { moveTo(u"RecordNavLabel", 238, H - 94); });
  step([&] { moveTo(u"NavFirstButton", 238 + s, H - 98); });
  step([&] { moveTo(u"NavPreviousButton", 278 + s, H - 98); });
  step([&] { moveTo(u"RecordNumberBox", 318 + s, H - 97); });
  step([&] { moveTo(u"RecordCountLabel", 368 + s, H - 94); });
  step([&] { moveTo(u"NavNextButton", 432 + s, H - 98); });
  step([&] { moveTo(u"NavLastButton", 472 + s, H - 98); });
  step([&] { moveTo(u"NavNewButton", 512 + s, H - 98); });
  step([&] { sizeTo(u"CurrentRecordLabel", 560 + s, H - 94, (W - 12) - (560 + s)); });
  step([&] {
    Show(u"CategoryButton", 12, 80, 220, 24);
    Show(u"CategoryLabel", 12, 108, 220, 18);
    Show(u"ObjectSearchBox", 12, 128, 220, 24);
    Show(u"ObjectList", 12, 158, 216, H - 260);
  });
  // The database line and the title keep their designed tops (8 and 80).
  step([&] { Show(u"WelcomeLabel", 500, 8, std::max(120, (W - 12) - 500), 22); });
  step([&] { sizeTo(u"WorkspaceTitleLabel", 238, 80, W - 250); });

  // The pane rectangle right of the database window.
  const int pw = W - 250, pb = H - 104, ph = pb - 104, right = 238 + pw;
  const int bar = Control(u"DatasheetScrollBar")->width();
  const ClassicAreas& a = services_.areas;
  switch (ViewMode) {
    case 0:
    case 11:
      step([&] {
        Place(u"DatasheetCanvas", 238, 104, pw - 16, ph);
        Place(u"DatasheetScrollBar", right - 16, 104, bar, ph);
      });
      step([&] { RefreshDatasheet(); });
      break;
    case 1: {
      const int g = std::max(160, ph * 58 / 100);
      step([&] {
        Place(u"DatasheetCanvas", 238, 104, pw - 16, g);
        Place(u"DatasheetScrollBar", right - 16, 104, bar, g);
        sizeTo(u"SidePaneCaption", 238, 104 + g + 6, pw);
        Place(u"SidePaneList", 238, 104 + g + 28, pw, pb - (104 + g + 28));
      });
      break;
    }
    case 6: {
      const int p = 312, formBar = Control(u"FormSurfaceScrollBar")->width();
      step([&] {
        Place(u"FormSurfaceCanvas", 238, 104, pw - p - 20, ph);
        Place(u"FormSurfaceScrollBar", right - p - 18, 104, formBar, ph);
        sizeTo(u"SidePaneCaption", right - p, 104, p);
        Place(u"SidePaneList", right - p, 128, p, pb - 128);
      });
      break;
    }
    case 8:
    case 12: {
      // The diagram with the tables column at its right; below it the
      // relationship list (mode 8) or the query grid (mode 12).
      const bool relationships = ViewMode == 8;
      const int c = 192, d = relationships ? std::max(180, ph * 54 / 100) : std::max(160, ph * 48 / 100);
      step([&] {
        Place(u"DiagramCanvas", 238, 104, pw - c - 4, d);
        sizeTo(u"SidePaneCaption", right - c, 104, c);
        Place(u"SidePaneList", right - c, 126, c, d - 22);
        if (relationships) {
          sizeTo(u"PaneCaptionLabel", 238, 104 + d + 6, pw);
          Place(u"WorkspaceList", 238, 104 + d + 28, pw, pb - (104 + d + 28));
        } else {
          Place(u"QueryGridCanvas", 238, 104 + d + 6, pw, pb - (104 + d + 6));
        }
      });
      step([&] {
        if (a.paintQueryDesign) a.paintQueryDesign();
      });
      break;
    }
    case 10: {
      const int formBar = Control(u"FormSurfaceScrollBar")->width();
      step([&] {
        Place(u"FormSurfaceCanvas", 238, 104, pw - 16, ph);
        Place(u"FormSurfaceScrollBar", right - 16, 104, formBar, ph);
      });
      break;
    }
    case 13:
      step([&] { Place(u"SqlViewTextBox", 238, 104, pw, ph); });
      break;
    default:
      break;
  }
  step([&] {
    if (a.placeJoinPanel) a.placeJoinPanel();
  });
  ArrangingPanes = false;
}

}  // namespace classic
