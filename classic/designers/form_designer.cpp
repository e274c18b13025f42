/*
 * Draws a form's layout, or an automatic layout of a table or query, as an editable design surface
 * with a property sheet, and turns mouse and sheet edits into layout changes. ShowFormDesign
 * chooses the name and OpenFormDesignView loads the layout into sheet_, which painting, hit
 * testing and the property list all read. A drag previews directly in that layout; on release the
 * old geometry is put back and an undoable command carries the new one through DesignSurfaceLink
 * to ApplyControlGeometry. loadedKey_ tells which object the layout belongs to, and loading
 * another one clears the history and makes a new link, so commands tied to a different key change
 * nothing.
 */
#include "classic/designers/form_designer.h"

#include <array>
#include <cmath>
#include <optional>

#include <QListWidget>
#include <QPainter>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/control_painting.h"
#include "classic/runtime/qt_text.h"
#include "classic/runtime/screen.h"
#include "classic/shell/main_form.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/database.h"
#include "engine/objects/recordset.h"
#include "forms/auto_form.h"
#include "forms/designer_commands.h"
#include "forms/layout_loader.h"
#include "forms/save_form.h"
#include "reports/report_source.h"
#include "ui/dialog_service.h"
#include "ui/drawing_surface.h"
#include "vba/object_catalog.h"
#include "vba/session.h"

namespace classic {

namespace {

constexpr int32_t kOkCritical = 0x10;
constexpr int32_t kOkExclamation = 0x30;
constexpr int32_t kOkInformation = 0x40;
constexpr int kBar = 22;         // section caption bar
constexpr int kGrid = 12;        // dot grid spacing
constexpr int kMinBox = 12;      // smallest drawn control
constexpr int kTolerance = 6;    // grab handle hit tolerance
constexpr int32_t kMinSize = 180;  // smallest width and height a resize sets, twips

QColor Rgb(int r, int g, int b) { return QColor(r, g, b); }

// An empty bold leaves the weight as the previous drawing step set it; true or false sets it
// outright.
void SetSurfaceFont(QPainter& p, std::optional<bool> bold) {
  QFont f = p.font();
  f.setFamily(QStringLiteral("Segoe UI"));
  f.setPointSize(8);
  if (bold) f.setBold(*bold);
  p.setFont(f);
}

// The right and bottom corners passed to the drawing helpers are the last pixels inside the bar,
// hence the "- 1"; a light top line and a dark bottom line give it a raised look.
void PaintDesignBandBar(QPainter& p, int top, std::u16string_view caption, int width, int height) {
  FillBox(p, 0, top, width - 1, top + height - 1, Rgb(216, 216, 216));
  DrawLine(p, 0, top, width - 1, top, Rgb(255, 255, 255));
  DrawLine(p, 0, top + height - 1, width - 1, top + height - 1, Rgb(128, 128, 128));
  SetSurfaceFont(p, true);
  p.setPen(Rgb(48, 48, 48));
  PrintAt(p, 8, top + IntDivide(height - p.fontMetrics().height(), 2), caption);
}

// The far corner belongs to the box, so a handle covers 5 by 5 pixels and its middle lies at x +
// 2, y + 2.
void PaintDesignGrabHandle(QPainter& p, int x, int y) { FillBox(p, x, y, x + 4, y + 4, Rgb(0, 0, 0)); }

// The hit points of the eight grab handles, in handle order 1 to 8.
std::array<QPoint, 8> HandlePoints(const ControlBox& b) {
  // The order runs clockwise from the top left corner: 1, 3, 5 and 7 are corners, 2, 4, 6 and 8
  // the sides between them. DesignSurfaceMouseMove decides by these numbers which edges move, so
  // both must change together. A box at (100, 50) of 60 by 20 has handle 4, the middle of its
  // right side, at (160, 60).
  const int cx = b.x + IntDivide(b.w, 2), cy = b.y + IntDivide(b.h, 2);
  return {QPoint(b.x, b.y),       QPoint(cx, b.y),         QPoint(b.x + b.w, b.y), QPoint(b.x + b.w, cy),
          QPoint(b.x + b.w, b.y + b.h), QPoint(cx, b.y + b.h), QPoint(b.x, b.y + b.h), QPoint(b.x, cy)};
}

// A sheet label as a property key: its blanks dropped ("Control Source"
// gives ControlSource), so every label with a key is editable.
std::u16string LabelKey(std::u16string_view label) {
  // Both the ordinary blank and the ideographic space U+3000 are dropped, so labels written with
  // wide spaces give keys too.
  std::u16string key;
  for (char16_t c : label)
    if (c != u' ' && c != 0x3000) key += c;
  return key;
}

}  // namespace

// The designer object of the commands recorded on the surface: it passes
// their changes on only while its layout is the one the designer shows.
class DesignSurfaceLink : public rt::Object {
 public:
  // Commands may hold this object longer than the designer lives, so it keeps a raw pointer
  // together with a weak token that tells whether the pointer may still be used. The key is a copy
  // taken when the layout was loaded.
  DesignSurfaceLink(std::weak_ptr<bool> alive, FormDesigner* designer, std::u16string key)
      : alive_(std::move(alive)), designer_(designer), key_(std::move(key)) {}
  std::u16string TypeName() const override { return u"FormDesigner"; }
  // Takes two methods by name, case ignored: ApplyControlGeometry with five arguments (index,
  // left, top, width, height) and ApplyControlProperty with three (index, property name, value).
  // Anything else raises the no-member error, even when the designer is gone.
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override {
    const bool geometry = rt::TextEquals(name, u"ApplyControlGeometry");
    if (kind != rt::CallKind::Method || (!geometry && !rt::TextEquals(name, u"ApplyControlProperty")))
      rt::RaiseNoMember(*this);
    rt::NeedArgs(args, geometry ? 5 : 3, name);
    // The token is tested first because CurrentLinkKey reads the designer, which must not be
    // touched once it is destroyed. A command of another layout or database ends here quietly with
    // an empty result.
    if (alive_.expired() || designer_->CurrentLinkKey() != key_) return rt::Variant();
    auto n = [&](size_t i) { return rt::ToLong(args[i].value()); };
    if (geometry) designer_->ApplyControlGeometry(n(0), n(1), n(2), n(3), n(4));
    else designer_->ApplyControlProperty(n(0), rt::ToText(args[1].value()), rt::ToText(args[2].value()));
    return rt::Variant();
  }

 private:
  std::weak_ptr<bool> alive_;
  FormDesigner* designer_;
  std::u16string key_;
};

// Stacks the bands from the top as header, detail, footer, each a caption bar followed by its
// body; the tops returned are those of the bodies. In the layout's arrays index 0 is the detail, 1
// the header and 2 the footer. With all three present and no stored heights, the header body
// starts at 22, the detail at 22 + 70 + 22 = 114 and the footer at 114 + 220 + 22 = 356. An absent
// header or footer keeps its initial top, which the users of the result test for being negative.
DesignSections SectionGeometry(const forms::FormLayout& layout) {
  DesignSections s;
  int32_t y = 0;
  auto body = [](int32_t twips, int32_t fallback) {
    // A height that is zero, negative or less than a pixel would leave no body to draw or click
    // in, so the fallback replaces it.
    const int32_t px = TwipsToPixelsY(twips);
    return px <= 0 ? fallback : px;
  };
  if (layout.SectionPresent[1]) {
    s.headerHeight = body(layout.SectionHeightTw[1], 70);
    s.headerTop = y + kBar;
    y = s.headerTop + s.headerHeight;
  }
  s.detailHeight = body(layout.SectionHeightTw[0], 220);
  s.detailTop = y + kBar;
  y = s.detailTop + s.detailHeight;
  if (layout.SectionPresent[2]) {
    s.footerHeight = body(layout.SectionHeightTw[2], 40);
    s.footerTop = y + kBar;
  }
  return s;
}

// Gives the box in surface pixels that both painting and hit testing use, so what is drawn is what
// can be clicked. An index outside the layout's controls throws.
ControlBox ControlBoxOf(const forms::FormLayout& layout, const DesignSections& s, int32_t index) {
  const forms::LayoutControl& c = layout.Controls.at(static_cast<size_t>(index));
  ControlBox b;
  // The minimum applies to the drawn box only; the stored size in twips stays as it is.
  b.w = std::max(TwipsToPixelsX(c.WidthTw), kMinBox);
  b.h = std::max(TwipsToPixelsY(c.HeightTw), kMinBox);
  b.x = TwipsToPixelsX(c.LeftTw);
  // A control of a header or footer that the layout does not show is placed in the detail band, so
  // it stays visible and can be selected.
  int32_t top = s.detailTop;
  if (c.Section == 1 && s.headerTop >= 0) top = s.headerTop;
  else if (c.Section == 2 && s.footerTop >= 0) top = s.footerTop;
  b.y = top + TwipsToPixelsY(c.TopTw);
  return b;
}

FormDesigner::FormDesigner(MainForm& form) : form_(form) {}
FormDesigner::~FormDesigner() = default;

// The database path is part of the key because two databases can hold forms of the same name.
std::u16string FormDesigner::CurrentLinkKey() const { return GetActiveDatabasePath(form_.shell) + u"|" + loadedKey_; }

// Call this only after loadedKey_ and the layout are set: the new link copies the current key and
// would otherwise ignore its own commands. The history is cleared because its commands address
// controls by their index in the previous layout.
void FormDesigner::NewLayoutLoaded() {
  unsaved_ = false;
  history_.Clear();
  link_ = std::make_shared<DesignSurfaceLink>(alive_, this, CurrentLinkKey());
}

// ---- Opening ----

void FormDesigner::ShowFormDesign() {
  // The name is taken from the active form, else the form last opened in design, else the active
  // record source. The caption "SQL Query Result" is no object's name and is passed over.
  if (!GetActiveDatabase(form_.shell)) {
    form_.Message(u"Please open a database first.", kOkInformation);
    return;
  }
  std::u16string name;
  const std::u16string& source = form_.shell.activeRecordSource;
  if (!rt::Trim(form_.shell.activeFormName).empty()) name = form_.shell.activeFormName;
  else if (!designFormName_.empty()) name = designFormName_;
  else if (!source.empty() && !rt::TextEquals(source, u"SQL Query Result")) name = source;
  if (name.empty()) {
    form_.Message(u"Please select a Form or Table to view Form Design layout.", kOkInformation);
    return;
  }
  SetCurrentViewKind(form_.shell, 6);
  OpenFormDesignView(name);
}

void FormDesigner::OpenFormDesignView(const std::u16string& name) {
  if (IsRuntimeMode(form_.shell)) return;
  // An empty refusal text means that design is allowed.
  const std::u16string refusal = DesignRefusal(form_.shell,
                                               u"Design access denied: Form design is locked in compiled applications.");
  if (!refusal.empty()) {
    form_.Message(refusal, kOkInformation);
    return;
  }
  form_.SetCaption(u"WorkspaceTitleLabel", u"Form Design: [" + name + u"]");
  // Selection and sheet tab start afresh on each opening, even when the loaded layout is kept
  // below.
  sheet_.SelectedDesignControl = -1;
  sheet_.PropertySheetTab = 0;
  const bool isForm = !rt::Trim(form_.shell.activeFormName).empty() || rt::TextEquals(name, designFormName_);
  // The prefix keeps a form and a table of the same name apart, and the upper case makes the key
  // independent of how the name was typed.
  const std::u16string key = (isForm ? u"FORM|" : u"TABLE|") + rt::UpperCase(name);
  if (isForm) designFormName_ = name;
  // Opening the object that is already loaded keeps its layout, with unsaved edits and undo
  // history; only another key or a missing layout leads to a load.
  if (!sheet_.FormLayoutLoaded || !rt::TextEquals(loadedKey_, key)) {
    // Cleared before loading, so that an error raised on the way does not leave the old layout
    // marked as loaded for the new name.
    sheet_.FormLayoutLoaded = false;
    forms::FormLayout layout;
    std::u16string errorText;
    bool loaded = isForm && forms::LoadFormLayoutByName(form_.shell.session, name, layout, errorText);
    if (!loaded) {
      // An automatic layout of the record source: a form's stored source,
      // or the table or query itself.
      std::u16string recordSource = name;
      if (isForm) {
        std::u16string stored, message;
        vba::LoadObjectDefinition(form_.shell.session.classicLink, form_.shell.Database().get(), u"FORM", name, stored, message);
        if (!rt::Trim(stored).empty()) recordSource = stored;
      }
      std::shared_ptr<objects::Recordset> rows;
      // rows stays null when no database is open or the source cannot be opened; the automatic
      // layout is still built, from whatever it is given.
      if (auto db = form_.shell.Database()) rows = reports::OpenWholeTable(*db, recordSource, errorText);
      forms::BuildAutoFormLayout(name, recordSource, rows.get(), u"", u"", layout);
      if (rows) {
        // The layout is already built at this point, so the outcome of closing the rows is not
        // looked at.
        rt::ErrState ignored;
        rt::Step(ignored, [&] { rows->Close(); });
      }
    }
    sheet_.CurrentFormLayout = std::move(layout);
    // Must precede NewLayoutLoaded, which builds the link from this key.
    loadedKey_ = key;
    sheet_.FormLayoutLoaded = true;
    NewLayoutLoaded();
  }
  if (isForm) form_.CurrentFormName = name;
  form_.LayoutWorkspace(6);
  PaintFormDesignSurface();
  BuildPropertySheetText(sheet_.SelectedDesignControl);
  form_.SetStatus(u"Form Design: [" + name + u"] | " + rt::IntToText(sheet_.CurrentFormLayout.ControlCount) +
                  u" control(s).");
}

// ---- Painting ----

void FormDesigner::PaintFormDesignSurface() {
  ui::DrawingSurface* canvas = form_.Canvas(u"FormSurfaceCanvas");
  // Does nothing outside the two form design views, so the edit methods can call it after each
  // change without checking the view.
  if ((form_.ViewMode != 3 && form_.ViewMode != 6) || !sheet_.FormLayoutLoaded || !canvas) return;
  int W = canvas->width();
  if (W <= 0) W = 638;
  canvas->SetBackground(Rgb(255, 255, 255));
  canvas->Clear();
  const forms::FormLayout& layout = sheet_.CurrentFormLayout;
  const DesignSections s = SectionGeometry(layout);
  // Painting goes to the canvas's backing store. The painter has to be ended before Present shows
  // the result.
  QPainter p(&canvas->Backing());
  struct Band {
    int32_t top, height;
    std::u16string_view caption;
  };
  const Band bands[] = {{s.headerTop, s.headerHeight, u"[-] Form Header"},
                        {s.detailTop, s.detailHeight, u"[-] Detail"},
                        {s.footerTop, s.footerHeight, u"[-] Form Footer"}};
  for (const Band& b : bands) {
    if (b.top < 0) continue;
    PaintDesignBandBar(p, b.top - kBar, b.caption, W, kBar);
    p.setPen(Rgb(192, 192, 192));
    // The dots start 8 pixels below the band's top and stop at least 4 above its end: a detail of
    // 220 pixels at top 22 has rows at 30, 42 and so on up to 234, since the limit is 238.
    for (int y = b.top + 8; y <= b.top + b.height - 4; y += kGrid)
      for (int x = kGrid; x <= W - kGrid; x += kGrid) p.drawPoint(x, y);
  }
  // Controls are painted in list order, so a later one covers an earlier one; the hit test in
  // DesignSurfaceMouseDown walks backwards to match.
  for (int32_t i = 0; i < layout.ControlCount; ++i) {
    const forms::LayoutControl& c = layout.Controls.at(static_cast<size_t>(i));
    const ControlBox b = ControlBoxOf(layout, s, i);
    const int x = b.x, y = b.y, w = b.w, h = b.h, x2 = x + w - 1, y2 = y + h - 1;
    const std::u16string text = c.Caption.empty() ? c.CtlName : c.Caption;
    auto is = [&](std::u16string_view type) { return rt::TextEquals(c.CtlType, type); };
    if (is(u"TextBox")) {
      FillBox(p, x, y, x2, y2, Rgb(255, 255, 255));
      OutlineBox(p, x, y, x2, y2, Rgb(122, 122, 122));
      SetSurfaceFont(p, false);
      p.setPen(Rgb(64, 64, 64));
      PrintAt(p, x + 4, y + 2, text);
    } else if (is(u"Label")) {
      SetSurfaceFont(p, false);
      p.setPen(Rgb(0, 0, 0));
      PrintAt(p, x + 2, y + 2, text);
    } else if (is(u"CommandButton")) {
      FillBox(p, x, y, x2, y2, Rgb(224, 224, 224));
      OutlineBox(p, x, y, x2, y2, Rgb(128, 128, 128));
      SetSurfaceFont(p, false);
      p.setPen(Rgb(0, 0, 0));
      PrintAt(p, x + IntDivide(w - TextWidth(p, text), 2), y + IntDivide(h - p.fontMetrics().height(), 2), text);
    } else if (is(u"CheckBox")) {
      // The 12 pixel box is centred in the control's height: with a height of 20 it starts 4
      // pixels down.
      const int box = y + IntDivide(h - 12, 2);
      FillBox(p, x, box, x + 12, box + 12, Rgb(255, 255, 255));
      OutlineBox(p, x, box, x + 12, box + 12, Rgb(128, 128, 128));
      if (!text.empty()) {
        SetSurfaceFont(p, std::nullopt);
        p.setPen(Rgb(0, 0, 0));
        PrintAt(p, x + 16, y + 2, text);
      }
    } else if (is(u"OptionButton")) {
      PaintOptionButton(p, x, y, w, h, false, text);
    } else if (is(u"OptionGroup")) {
      PaintOptionGroupFrame(p, x, y, w, h, text);
    } else if (is(u"Line")) {
      DrawLine(p, x, y, x + w, y + h, Rgb(128, 128, 128));
    } else if (is(u"Rectangle")) {
      OutlineBox(p, x, y, x2, y2, Rgb(160, 160, 160));
    } else {
      // A type without a drawing of its own still gets a box with its type name, so it can be
      // seen, selected and moved.
      FillBox(p, x, y, x2, y2, Rgb(245, 245, 245));
      OutlineBox(p, x, y, x2, y2, Rgb(160, 160, 160));
      SetSurfaceFont(p, std::nullopt);
      p.setPen(Rgb(96, 96, 96));
      PrintAt(p, x + 4, y + 2, u"[" + c.CtlType + u"] " + text);
    }
    // Handles 3 to 6 and the side middles are drawn around the points that HandlePoints returns;
    // those at the left and top edges sit one pixel further out, well within the hit tolerance.
    if (i == sheet_.SelectedDesignControl) {
      OutlineBox(p, x - 1, y - 1, x + w, y + h, Rgb(0, 0, 255));
      const int cx = x + IntDivide(w, 2) - 2, cy = y + IntDivide(h, 2) - 2;
      for (const QPoint& q : {QPoint(x - 3, y - 3), QPoint(cx, y - 3), QPoint(x + w - 2, y - 3),
                              QPoint(x + w - 2, cy), QPoint(x + w - 2, y + h - 2), QPoint(cx, y + h - 2),
                              QPoint(x - 3, y + h - 2), QPoint(x - 3, cy)})
        PaintDesignGrabHandle(p, q.x(), q.y());
    }
  }
  p.end();
  canvas->Present();
}

void FormDesigner::BuildPropertySheetText(int32_t index) {
  std::vector<std::u16string> lines;
  // Index -1 stands for no selected control. When no lines are produced the list keeps its present
  // content.
  if (!forms::BuildPropertySheetText(sheet_, index, lines)) return;
  QListWidget* list = form_.List(u"SidePaneList");
  if (!list) return;
  list->clear();
  for (const std::u16string& line : lines) list->addItem(Qs(line));
}

// ---- Mouse ----

void FormDesigner::DesignSurfaceMouseDown(double x, double y) {
  if (!sheet_.FormLayoutLoaded) return;
  const forms::FormLayout& layout = sheet_.CurrentFormLayout;
  const DesignSections s = SectionGeometry(layout);
  const int32_t selected = sheet_.SelectedDesignControl;
  // Remembers the mouse position and the control's stored geometry in twips, from which each later
  // move is reckoned and which the release compares against and restores.
  auto start = [&](int32_t index) {
    const forms::LayoutControl& c = layout.Controls[static_cast<size_t>(index)];
    startX_ = x;
    startY_ = y;
    startLeft_ = c.LeftTw;
    startTop_ = c.TopTw;
    startWidth_ = c.WidthTw;
    startHeight_ = c.HeightTw;
  };
  // The handles of the selected control are tried before any control body, so a handle can be
  // grabbed where it overlaps a neighbour.
  if (InRange(selected)) {
    const std::array<QPoint, 8> points = HandlePoints(ControlBoxOf(layout, s, selected));
    // The first match wins, which matters for tiny boxes: on one 12 pixels wide, a click on the
    // middle of the top edge is 6 pixels from the corner and takes handle 1, not 2.
    for (int k = 0; k < 8; ++k) {
      if (std::abs(x - points[static_cast<size_t>(k)].x()) <= kTolerance &&
          std::abs(y - points[static_cast<size_t>(k)].y()) <= kTolerance) {
        resizing_ = true;
        handle_ = k + 1;
        start(selected);
        return;
      }
    }
  }
  int32_t hit = -1;
  // Going from last to first finds the control painted on top; the loop ends at the first hit. The
  // right and bottom edges count as inside.
  for (int32_t i = layout.ControlCount - 1; i >= 0 && hit < 0; --i) {
    const ControlBox b = ControlBoxOf(layout, s, i);
    if (x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h) hit = i;
  }
  // A click on empty surface gives -1, which drops the selection and turns the sheet to the form
  // itself.
  sheet_.SelectedDesignControl = hit;
  dragging_ = hit >= 0;
  resizing_ = false;
  if (hit >= 0) start(hit);
  BuildPropertySheetText(sheet_.SelectedDesignControl);
  PaintFormDesignSurface();
}

void FormDesigner::DesignSurfaceMouseMove(double x, double y) {
  if (!sheet_.FormLayoutLoaded || !InRange(sheet_.SelectedDesignControl) || (!resizing_ && !dragging_)) return;
  forms::LayoutControl& c = sheet_.CurrentFormLayout.Controls[static_cast<size_t>(sheet_.SelectedDesignControl)];
  // The distance is measured from the press, not from the previous move, so rounding to twips does
  // not add up over a long drag.
  const int32_t dx = PixelDeltaToTwips(x - startX_), dy = PixelDeltaToTwips(y - startY_);
  if (resizing_) {
    // Each corner handle appears in two of these sets and so changes both directions; a side
    // handle appears in one.
    const bool left = handle_ == 1 || handle_ == 7 || handle_ == 8;
    const bool right = handle_ == 3 || handle_ == 4 || handle_ == 5;
    const bool top = handle_ == 1 || handle_ == 2 || handle_ == 3;
    const bool bottom = handle_ == 5 || handle_ == 6 || handle_ == 7;
    if (left) {
      c.LeftTw = std::max(0, startLeft_ + dx);
      c.WidthTw = std::max(kMinSize, startWidth_ - dx);
    }
    if (right) c.WidthTw = std::max(kMinSize, startWidth_ + dx);
    if (top) {
      c.TopTw = std::max(0, startTop_ + dy);
      c.HeightTw = std::max(kMinSize, startHeight_ - dy);
    }
    if (bottom) c.HeightTw = std::max(kMinSize, startHeight_ + dy);
  } else {
    // A drag stops at the left edge and at the top of the control's band. The control's section
    // does not change, however far down it is dragged.
    c.LeftTw = std::max(0, startLeft_ + dx);
    c.TopTw = std::max(0, startTop_ + dy);
  }
  PaintFormDesignSurface();
}

void FormDesigner::DesignSurfaceMouseUp(double, double) {
  if (!dragging_ && !resizing_) return;
  const int32_t index = sheet_.SelectedDesignControl;
  if (InRange(index)) {
    forms::LayoutControl& c = sheet_.CurrentFormLayout.Controls[static_cast<size_t>(index)];
    const int32_t left = c.LeftTw, top = c.TopTw, width = c.WidthTw, height = c.HeightTw;
    // A plain click without movement records no command, so it does not fill the undo history.
    if (left != startLeft_ || top != startTop_ || width != startWidth_ || height != startHeight_) {
      // The drag has already written the new geometry into the layout. It is taken back first so
      // that model_ holds the state before the change; the command then carries both geometries
      // and reaches the layout through link_.
      c.LeftTw = startLeft_;
      c.TopTw = startTop_;
      c.WidthTw = startWidth_;
      c.HeightTw = startHeight_;
      model_.layout = sheet_.CurrentFormLayout;
      forms::PushMoveResizeCommand(history_, index, left, top, width, height, startLeft_, startTop_, startWidth_, startHeight_,
                                   link_);
    }
  }
  dragging_ = resizing_ = false;
  BuildPropertySheetText(sheet_.SelectedDesignControl);
}

// ---- Window operations the commands call ----

void FormDesigner::ApplyControlProperty(int32_t index, const std::u16string& propertyName,
                                        const std::u16string& value) {
  // Shared by direct sheet edits and commands arriving through the link. When the property is not
  // applied, the layout counts as unchanged and nothing is repainted.
  if (!forms::ApplyControlProperty(sheet_.CurrentFormLayout, index, propertyName, value, model_)) return;
  unsaved_ = true;
  PaintFormDesignSurface();
  BuildPropertySheetText(index);
}

void FormDesigner::ApplyControlGeometry(int32_t index, int32_t left, int32_t top, int32_t width, int32_t height) {
  if (!forms::ApplyControlGeometry(sheet_.CurrentFormLayout, index, left, top, width, height, model_)) return;
  // Changes that undo or redo send through the link arrive here too, so they also mark the design
  // as unsaved.
  unsaved_ = true;
  PaintFormDesignSurface();
  BuildPropertySheetText(index);
}

void FormDesigner::UndoDesignChangeWithStatus() {
  // Once undone, the command is the next one to redo, so its description is asked for there. With
  // nothing to undo the status text stays.
  if (history_.Undo()) form_.SetStatus(u"Undo: " + history_.NextRedoDescription());
}

void FormDesigner::RedoDesignChangeWithStatus() {
  // The mirror case: a command just redone is the next one to undo.
  if (history_.Redo()) form_.SetStatus(u"Redo: " + history_.NextUndoDescription());
}

// ---- Property list ----

void FormDesigner::PropertyListClick(int32_t index) {
  if (form_.ViewMode != 3 && form_.ViewMode != 6) return;
  if (index < 0) return;
  if (index == 0) {
    // Row 0 is the tab line of the sheet. A click moves through five tabs and wraps around: from
    // 4, (4 + 1) % 5 gives 0.
    sheet_.PropertySheetTab = (sheet_.PropertySheetTab + 1) % 5;
    BuildPropertySheetText(sheet_.SelectedDesignControl);
  }
}

void FormDesigner::PropertyListDblClick(int32_t index) {
  QListWidget* list = form_.List(u"SidePaneList");
  if (index < 0 || !list || index >= list->count()) return;
  if (index == 0) {
    PropertyListClick(0);
    return;
  }
  const std::u16string line = Us(list->item(index)->text());
  // The displayed line is parsed back as "name: value". Splitting at the first colon keeps later
  // ones in the value, so "Caption: a:b" gives Caption and "a:b".
  const size_t colon = line.find(u':');
  if (line.find(u"[...]") != std::u16string::npos && colon != std::u16string::npos) {
    // An event line opens its event procedure in the code view ("On Dbl
    // Click:" is DblClick), of the selected control or of the form itself.
    std::u16string event = LabelKey(std::u16string_view(line).substr(0, colon));
    // The event name is the label without its leading "On": "On Click" becomes OnClick, then
    // Click.
    if (event.starts_with(u"On")) event.erase(0, 2);
    const int32_t selected = sheet_.SelectedDesignControl;
    const std::u16string control =
        InRange(selected) ? sheet_.CurrentFormLayout.Controls[size_t(selected)].CtlName : std::u16string(u"Form");
    if (!event.empty()) form_.GenerateEventProcedure(control, event);
    return;
  }
  if ((form_.ViewMode == 3 || form_.ViewMode == 6) && colon != std::u16string::npos) {
    const std::u16string name = rt::Trim(std::u16string_view(line).substr(0, colon));
    const std::u16string current = rt::Trim(std::u16string_view(line).substr(colon + 1));
    // A cancelled box gives an empty string, the same as an emptied one, so IsPropertyEdit cannot
    // tell the two apart.
    const std::u16string answer = form_.Services()
                                      .dialogs->ShowInputBox(u"Edit property [" + name + u"]:", u"Form Design Property",
                                                             current)
                                      .value_or(u"");
    // A change of letter case alone is an edit too.
    if (forms::IsPropertyEdit(current, answer)) {
      try {
        const int32_t selected = sheet_.SelectedDesignControl;
        if (InRange(selected)) {
          ApplyControlProperty(selected, LabelKey(name), answer);
        } else {
          model_.layout = sheet_.CurrentFormLayout;
          forms::ApplyDesignProperty(model_, -1, LabelKey(name), answer);
          // The change is made on the model's copy and taken over only when ApplyDesignProperty
          // returns, so a raised error leaves the shown layout as it was.
          sheet_.CurrentFormLayout = model_.layout;
          PaintFormDesignSurface();
          BuildPropertySheetText(selected);
        }
      } catch (const rt::Error& e) {
        form_.Message(u"Error setting property [" + name + u"]: " + e.description, kOkCritical,
                      u"Form Design Property");
      }
      return;
    }
  }
  // Reached by lines without a colon, and by editable lines outside form design; they are only
  // displayed.
  form_.Message(u"Property Inspector Detail:\r\n\r\n" + line, kOkInformation, u"Property Sheet");
}

// ---- Save ----

bool FormDesigner::SaveFormDesign() {
  forms::SaveFormRequest request;
  // A layout made from a table or query has no form behind it yet, so the request carries an empty
  // name instead of the table's.
  request.currentObjectName = loadedKey_.starts_with(u"FORM|") ? designFormName_ : std::u16string();
  request.formLayoutLoaded = sheet_.FormLayoutLoaded;
  // The request only points at the layout, which must stay in place until the command returns.
  request.currentFormLayout = &sheet_.CurrentFormLayout;
  const forms::SaveFormOutcome outcome = form_.SaveFormCommand(std::move(request));
  // On false the unsaved mark stays, and a caller that wanted to leave the design can tell that
  // nothing was saved.
  if (!outcome.designSaved) return false;
  model_.layout = sheet_.CurrentFormLayout;
  unsaved_ = false;
  return true;
}

// A form's name comes back as it was given; for a table or query only the key is left, so
// "TABLE|ORDERS" gives ORDERS in upper case.
std::u16string FormDesigner::UnsavedName() const {
  if (loadedKey_.starts_with(u"FORM|")) return designFormName_;
  const size_t bar = loadedKey_.find(u'|');
  return bar == std::u16string::npos ? loadedKey_ : loadedKey_.substr(bar + 1);
}

void FormDesigner::DiscardChanges() {
  unsaved_ = false;
  sheet_.FormLayoutLoaded = false;
  // With the key empty, links made for the dropped layout no longer match, and the next opening
  // loads it afresh. designFormName_ is kept, so ShowFormDesign can still offer the same form.
  loadedKey_.clear();
  history_.Clear();
}

}  // namespace classic
