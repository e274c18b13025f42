// The pool of live controls, their properties and combo lists.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/control_painting.h"
#include "classic/runtime/form_view.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/qt_text.h"
#include "classic/runtime/sql_names.h"
#include "engine/objects/database.h"

namespace classic {

// Makes the image at once, so that it can be painted on before the first resize event.
PictureSurface::PictureSurface(QWidget* parent) : QWidget(parent) { SyncImageSize(); }

// Keeps the image as large as the widget, but at least 1 by 1, because a QImage of empty size is
// null and cannot be painted on. A change of size starts a new white image and drops the old
// drawing, which then has to be painted again; an unchanged size keeps it.
void PictureSurface::SyncImageSize() {
  const QSize s = size().expandedTo(QSize(1, 1));
  if (image_.size() == s) return;
  image_ = QImage(s, QImage::Format_RGB32);
  image_.fill(Qt::white);
}

void PictureSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Copies the kept image to the screen, so a drawing survives repaints of the widget without
  // being made again.
  p.drawImage(0, 0, image_);
}

void PictureSurface::resizeEvent(QResizeEvent*) { SyncImageSize(); }

// Creates the whole pool up front, hidden. The widgets are children of parent, which deletes them
// with itself; the arrays just hold plain pointers to them.
FormViewWidgets::FormViewWidgets(QWidget* parent) {
  auto hidden = [](QWidget* w) {
    w->hide();
    return w;
  };
  for (auto& c : textBoxes) c = static_cast<QLineEdit*>(hidden(new QLineEdit(parent)));
  for (auto& c : comboBoxes) {
    c = static_cast<QComboBox*>(hidden(new QComboBox(parent)));
    // SelectListValue shows texts that are not in the list through setEditText, which works on
    // editable combo boxes only.
    c->setEditable(true);
  }
  for (auto& c : listBoxes) c = static_cast<QListWidget*>(hidden(new QListWidget(parent)));
  for (auto& c : buttons) c = static_cast<QPushButton*>(hidden(new QPushButton(parent)));
  for (auto& c : checkBoxes) c = static_cast<QCheckBox*>(hidden(new QCheckBox(parent)));
  for (auto& s : subformSurfaces) s = static_cast<PictureSurface*>(hidden(new PictureSurface(parent)));
  for (auto& b : subformScrollBars) b = static_cast<QScrollBar*>(hidden(new QScrollBar(Qt::Vertical, parent)));
  formViewScrollBar = static_cast<QScrollBar*>(hidden(new QScrollBar(Qt::Vertical, parent)));
}

// An owner of -1 marks a free control, other owners are indexes into the layout's Controls. Both
// arrays are indexed by pool number, which starts at 1.
FormViewRenderer::FormViewRenderer(FormRuntime& runtime, FormViewWidgets& widgets) : rt_(runtime), w_(widgets) {
  PoolOwner.fill(-1);
  PoolEdited.fill(false);
}

namespace {

// One unbroken run of pool numbers that belongs to a single widget type.
struct PoolKind {
  std::u16string_view name;
  int32_t first, count;
};
// The runs follow each other without a gap: 1 to 24, 25 to 32, 33 to 36, 37 to 44 and 45 to 52.
// GetPooledControl, the list box methods and ApplyControlProperties repeat these limits as plain
// numbers, so a change of pool size has to be made in all of them.
constexpr PoolKind kPoolKinds[] = {{u"TextBox", 1, kPoolTextBoxes},
                                   {u"ComboBox", 25, kPoolComboBoxes},
                                   {u"ListBox", 33, kPoolListBoxes},
                                   {u"CommandButton", 37, kPoolButtons},
                                   {u"CheckBox", 45, kPoolCheckBoxes}};

// Positions count from 1 within their own kind. One outside the array gives nullptr, which is how
// pool numbers 0 and 53 end up without a control.
template <class T, size_t N>
T* AtPosition(const std::array<T*, N>& controls, int32_t position) {
  return position >= 1 && size_t(position) <= N ? controls[size_t(position - 1)] : nullptr;
}

}  // namespace

// Returns the lowest free number of the kind, or 0 when the kind is used up or has no pool, as
// with labels. It does not reserve the number: until the caller stores an owner in PoolOwner, the
// next call returns the same one.
int32_t FormViewRenderer::AcquirePooledControl(std::u16string_view typeName) const {
  for (const PoolKind& k : kPoolKinds) {
    if (!rt::TextEquals(typeName, k.name)) continue;
    for (int32_t n = k.first; n < k.first + k.count; ++n)
      if (PoolOwner[size_t(n)] < 0) return n;
    return 0;
  }
  return 0;
}

QLineEdit* FormViewRenderer::GetPooledTextBox(int32_t i) const { return AtPosition(w_.textBoxes, i); }
QComboBox* FormViewRenderer::GetPooledComboBox(int32_t i) const { return AtPosition(w_.comboBoxes, i); }
QListWidget* FormViewRenderer::GetPooledListBox(int32_t i) const { return AtPosition(w_.listBoxes, i); }
QPushButton* FormViewRenderer::GetPooledCommandButton(int32_t i) const { return AtPosition(w_.buttons, i); }
QCheckBox* FormViewRenderer::GetPooledCheckBox(int32_t i) const { return AtPosition(w_.checkBoxes, i); }

// Tests the runs from the top down, so one limit is enough for each. Number 34 passes 32 and
// becomes list box 2; 0 and negative numbers reach the text boxes and give nullptr.
QWidget* FormViewRenderer::GetPooledControl(int32_t n) const {
  if (n > 44) return GetPooledCheckBox(n - 44);
  if (n > 36) return GetPooledCommandButton(n - 36);
  if (n > 32) return GetPooledListBox(n - 32);
  if (n > 24) return GetPooledComboBox(n - 24);
  return GetPooledTextBox(n);
}

int32_t FormViewRenderer::PoolNumberOf(const QWidget* control) const {
  for (int32_t n = 1; n <= kPoolSize; ++n)
    if (control && GetPooledControl(n) == control) return n;
  return 0;
}

// Goes from pool number to owner to the layout control's name, ignoring letter case and outer
// blanks. With duplicate names the lowest pool number wins. Free numbers and owners beyond the end
// of Controls are skipped. Returns 0 when nothing matches.
int32_t FormViewRenderer::MatchPooledControl(std::u16string_view name, int first, int last) const {
  const std::u16string key = rt::Trim(name);
  const auto& controls = rt_.FormViewLayout.Controls;
  for (int n = first; n <= last; ++n) {
    const int32_t owner = PoolOwner[size_t(n)];
    if (owner < 0 || size_t(owner) >= controls.size()) continue;
    if (rt::TextEquals(rt::Trim(controls[size_t(owner)].CtlName), key)) return n;
  }
  return 0;
}

// Looks among the pooled controls first and then among the labels, which have no widget: their
// text goes into the layout's Caption and shows when the label is next painted. Signals are not
// blocked here, so a changed text is reported by the widget, unlike in ApplyControlProperties.
void FormViewRenderer::SetControlText(std::u16string_view name, std::u16string_view text) {
  const int32_t n = MatchPooledControl(name, 1, kPoolSize);
  if (n > 0) {
    QWidget* c = GetPooledControl(n);
    if (auto* e = qobject_cast<QLineEdit*>(c))
      e->setText(Qs(text));
    else if (auto* b = qobject_cast<QComboBox*>(c))
      b->setEditText(Qs(text));
    else if (auto* a = qobject_cast<QAbstractButton*>(c))
      a->setText(Qs(text));
    // A list box that matches takes no text but still ends the search, so a label of the same name
    // stays unchanged.
    return;
  }
  const std::u16string key = rt::Trim(name);
  for (forms::LayoutControl& ctl : rt_.FormViewLayout.Controls) {
    if (!rt::TextEquals(rt::Trim(ctl.CtlName), key) || !rt::TextEquals(ctl.CtlType, u"Label")) continue;
    ctl.Caption = std::u16string(text);
    return;
  }
}

// Reads pooled controls only, so the name of a label gives an empty text even after SetControlText
// has set its caption.
std::u16string FormViewRenderer::GetControlText(std::u16string_view name) const {
  const int32_t n = MatchPooledControl(name, 1, kPoolSize);
  if (n == 0) return {};
  QWidget* c = GetPooledControl(n);
  if (auto* e = qobject_cast<QLineEdit*>(c)) return Us(e->text());
  if (auto* b = qobject_cast<QComboBox*>(c)) return Us(b->currentText());
  if (auto* l = qobject_cast<QListWidget*>(c)) return l->currentItem() ? Us(l->currentItem()->text()) : u"";
  if (auto* a = qobject_cast<QAbstractButton*>(c)) return Us(a->text());
  return {};
}

void FormViewRenderer::PopulateListBox(std::u16string_view name, const std::vector<std::u16string>& items) {
  // Searching just the numbers of the list boxes makes names of other control kinds count as not
  // found; n - 32 is then a position from 1 to 4.
  const int32_t n = MatchPooledControl(name, 33, 36);
  if (n == 0) return;
  QListWidget* l = GetPooledListBox(n - 32);
  l->clear();
  for (const auto& item : items) l->addItem(Qs(item));
}

void FormViewRenderer::SelectListBoxItem(std::u16string_view name, int32_t index) {
  const int32_t n = MatchPooledControl(name, 33, 36);
  if (n == 0) return;
  QListWidget* l = GetPooledListBox(n - 32);
  // Index -1 is let through because it clears the current row; other indexes outside the list are
  // ignored.
  if (index >= -1 && index < l->count()) l->setCurrentRow(index);
}

// Returns -1 both when there is no such list box and when it has no current row.
int32_t FormViewRenderer::GetListBoxSelectedIndex(std::u16string_view name) const {
  const int32_t n = MatchPooledControl(name, 33, 36);
  return n == 0 ? -1 : GetPooledListBox(n - 32)->currentRow();
}

void FormViewRenderer::SetControlFocus(std::u16string_view name) {
  const int32_t n = MatchPooledControl(name, 1, kPoolSize);
  if (n > 0) GetPooledControl(n)->setFocus();
}

void FormViewRenderer::SetControlEnabled(std::u16string_view name, bool enabled) {
  const int32_t n = MatchPooledControl(name, 1, kPoolSize);
  if (n > 0) GetPooledControl(n)->setEnabled(enabled);
}

// ---- Control properties ------------------------------------------------------------

namespace {

// Starts from the widget's own palette, so the roles not named here keep their colours. A null
// back leaves the background alone.
void SetColors(QWidget& c, const QColor& fore, const QColor* back) {
  QPalette pal = c.palette();
  for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) pal.setColor(role, fore);
  if (back) {
    for (auto role : {QPalette::Base, QPalette::Window}) pal.setColor(role, *back);
    c.setAutoFillBackground(true);
  }
  c.setPalette(pal);
}

}  // namespace

// Loads a pooled control from the layout control that owns it: font, colours, then text or value.
// PoolOwner has to be set before the call, since a number without a valid owner is left untouched.
void FormViewRenderer::ApplyControlProperties(int32_t poolNumber) {
  if (poolNumber < 1 || poolNumber > kPoolSize) return;
  const int32_t index = PoolOwner[size_t(poolNumber)];
  if (index < 0 || size_t(index) >= rt_.FormViewLayout.Controls.size()) return;
  QWidget* c = GetPooledControl(poolNumber);
  if (!c) return;
  // A copy, which stays valid even if Controls changes while the values are read below.
  const forms::LayoutControl ctl = rt_.FormViewLayout.Controls[size_t(index)];
  const FlagScope applying(ApplyingControlProperties);
  // What the control is about to show comes from the layout and the record, so an earlier edit
  // mark no longer applies.
  PoolEdited[size_t(poolNumber)] = false;
  // Keeps the changes made below from reaching slots that listen for the user's input.
  const QSignalBlocker block(c);
  rt::ErrState st;

  QFont font = c->font();
  // A missing name or size keeps what the widget had from its last use, whereas bold is set each
  // time.
  if (!ctl.FontName.empty()) font.setFamily(Qs(ctl.FontName));
  if (ctl.FontSize > 0) font.setPointSize(ctl.FontSize);
  font.setBold(ctl.FontBold);
  c->setFont(font);
  const QColor fore = ToQColor(ColorOrDefault(ctl.ForeColor, kBlack));
  const QColor back = ToQColor(ColorOrDefault(ctl.BackColor, kWhite));

  // The runs are tested from the top down as in GetPooledControl, and the number fixes the
  // widget's type, which is what the static casts rely on.
  if (poolNumber >= 45) {
    auto* box = static_cast<QCheckBox*>(c);
    box->setText(Qs(ctl.Caption));
    SetColors(*c, fore, &back);
    const rt::Variant v = rt_.GetBoundFieldValue(index);
    // The pooled box may still be ticked from its last use, so Null has to untick it.
    if (v.isNull())
      box->setChecked(false);
    else
      rt::Step(st, [&] { box->setChecked(rt::ToBoolean(v)); });
  } else if (poolNumber >= 37) {
    static_cast<QPushButton*>(c)->setText(Qs(ctl.Caption.empty() ? ctl.CtlName : ctl.Caption));
    SetColors(*c, fore, nullptr);
  } else if (poolNumber >= 33) {
    // A list box gets its looks here but no rows; these come through PopulateListBox.
    SetColors(*c, fore, &back);
    c->setLayoutDirection(rt_.FormViewLayout.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  } else if (poolNumber >= 25) {
    SetColors(*c, fore, &back);
    auto* box = static_cast<QComboBox*>(c);
    const int32_t slot = poolNumber - 24;
    ComboSlot& cs = ComboSlots[size_t(slot - 1)];
    // The row source is read again only when the slot is unfilled or was filled for another layout
    // control, so moving between records reuses the list.
    if (!cs.filled || cs.layoutIndex != index) FillListFromRowSource(slot, index, *box);
    rt::Step(st, [&] {
      const rt::Variant v = rt_.GetBoundFieldValue(index);
      const std::u16string display =
          rt::IsNullOrEmpty(v) ? rt_.GetControlSourceValue(index) : rt_.GetControlLookupText(index, v);
      SelectListValue(slot, *box, v, display);
    });
  } else {
    SetColors(*c, fore, &back);
    auto* box = static_cast<QLineEdit*>(c);
    // An unbound text box with Filter or Search in its name, in whatever letter case, shows the
    // form's search text. One with a control source shows its field, whatever its name.
    const bool searchBox = rt::Trim(ctl.ControlSource).empty() &&
                           (rt::FoldText(ctl.CtlName).find(rt::FoldText(u"Filter")) != std::u16string::npos ||
                            rt::FoldText(ctl.CtlName).find(rt::FoldText(u"Search")) != std::u16string::npos);
    if (searchBox) {
      box->setText(Qs(FormViewSearchText));
      box->setCursorPosition(int(FormViewSearchText.size()));
    } else {
      rt::Step(st, [&] { box->setText(Qs(rt_.GetControlSourceValue(index))); });
    }
  }
}

// ---- Combo box rows ------------------------------------------------------------------

namespace {

// Tries the text as it stands first, then as a quoted table or query name in a SELECT unless it
// already reads as SQL. Both attempts have an error state of their own, so the first failure does
// not affect the second. When nothing opens, the result is an empty object, to be tested with
// IsSet.
rt::Variant OpenRowSourceRecordset(const objects::DatabasePtr& db, std::u16string_view text) {
  const std::u16string t = rt::Trim(text);
  const rt::Variant none{rt::ObjectPtr()};
  if (!db || t.empty()) return none;
  auto open = [&](const std::u16string& sql) {
    rt::ErrState st;
    return rt::StepOr(st, none, [&] {
      rt::Arg args[] = {rt::Variant(sql)};
      return db->OpenRecordset(args);
    });
  };
  rt::Variant rs = open(t);
  if (!late::IsSet(rs) && !IsSqlText(t)) rs = open(u"SELECT * FROM " + QuoteSqlName(t) + u";");
  return rs;
}

std::u16string CellText(const rt::Variant& v) { return v.isNull() || v.isEmpty() ? std::u16string() : rt::ToText(v); }

}  // namespace

// Finds the column, counted from 0, that the combo box shows: the first whose width is not zero. A
// blank or unlisted width counts as visible, so "0;1440" gives 1 and "0" with three columns also
// gives 1. If all n widths are zero the result is 0.
int32_t FirstVisibleColumn(std::u16string_view widths, int32_t n) {
  const std::u16string t = rt::Trim(widths);
  if (t.empty()) return 0;
  std::vector<std::u16string> entries;
  size_t start = 0;
  while (true) {
    const size_t semi = t.find(u';', start);
    entries.push_back(t.substr(start, semi == std::u16string::npos ? std::u16string::npos : semi - start));
    if (semi == std::u16string::npos) break;
    start = semi + 1;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (size_t(i) >= entries.size()) return i;
    std::u16string e = rt::Trim(entries[size_t(i)]);
    if (e.empty()) return i;
    // Turns a decimal comma into a point before the number is read, so 0,5cm counts as 0.5 and its
    // column as visible.
    for (char16_t& ch : e)
      if (ch == u',') ch = u'.';
    if (rt::SqlNumber(e) != 0) return i;
  }
  return 0;
}

void FormViewRenderer::FillListFromRowSource(int32_t comboSlot, int32_t layoutIndex, QComboBox& box) {
  if (comboSlot < 1 || comboSlot > kPoolComboBoxes) return;
  ComboSlot& cs = ComboSlots[size_t(comboSlot - 1)];
  // Marked before the source is opened, so a source that fails leaves an empty list and is not
  // tried again for every record, until ResetFormViewBindings or another owner of the slot.
  cs.filled = true;
  cs.layoutIndex = layoutIndex;
  cs.values.clear();
  const QSignalBlocker block(&box);
  {
    const FlagScope filling(ListFilling);
    box.clear();
  }
  const forms::LayoutControl& ctl = rt_.FormViewLayout.Controls.at(size_t(layoutIndex));
  const rt::Variant rs = OpenRowSourceRecordset(rt_.Database(), ctl.RowSource);
  if (!late::IsSet(rs)) return;
  rt::ErrState st;
  const int32_t fields = rt::StepOr(st, 0, [&] { return rt::ToLong(late::Get(late::Get(rs, u"Fields"), u"Count")); });
  if (fields > 0) {
    // A column count outside 1 to fields means all the fields.
    int32_t columns = ctl.ColumnCount <= 0 || ctl.ColumnCount > fields ? fields : ctl.ColumnCount;
    const int32_t display = FirstVisibleColumn(ctl.ColumnWidths, columns);
    // BoundColumn counts from 1. A 0 becomes -1, which makes the row number the value, and a
    // number too high takes the last field: 7 with three fields becomes 6 and then 2.
    int32_t bound = ctl.BoundColumn - 1;
    if (bound >= fields) bound = fields - 1;
    const FlagScope filling(ListFilling);
    // A row whose reading fails is still listed with what was read; the fill
    // ends after it.
    while (!st.failed() && cs.values.size() < kComboRowLimit) {
      bool eof = true;
      if (!rt::Step(st, [&] { eof = late::Flag(rs, u"EOF"); }) || eof) break;
      std::u16string shown, value;
      rt::Step(st, [&] { shown = CellText(late::FieldValue(rs, rt::Variant(display))); });
      // Taken before the row is added, so the first row gets 0.
      if (bound < 0)
        value = rt::IntToText(int64_t(cs.values.size()));
      else
        rt::Step(st, [&] { value = CellText(late::FieldValue(rs, rt::Variant(bound))); });
      // Values and items are added in pairs, so an index into cs.values is also the row in the
      // box; SelectListValue depends on this.
      cs.values.push_back(value);
      box.addItem(Qs(shown));
      rt::Step(st, [&] { late::Call(rs, u"MoveNext"); });
    }
  }
  // Drops a failure left by the loop, because the recordset is to be closed in either case.
  st.clear();
  rt::Step(st, [&] { late::Call(rs, u"Close"); });
}

// Selects the first row whose stored value equals value without regard to letter case and outer
// blanks, then makes displayText the visible text. An empty value or one without a row selects
// nothing and shows just the text.
void FormViewRenderer::SelectListValue(int32_t comboSlot, QComboBox& box, const rt::Variant& value,
                                       std::u16string_view displayText) {
  if (comboSlot < 1 || comboSlot > kPoolComboBoxes) return;
  const ComboSlot& cs = ComboSlots[size_t(comboSlot - 1)];
  int row = -1;
  if (!cs.values.empty() && !rt::IsNullOrEmpty(value)) {
    rt::ErrState st;
    std::u16string wanted;
    if (rt::Step(st, [&] { wanted = rt::Trim(rt::ToText(value)); })) {
      for (size_t i = 0; i < cs.values.size(); ++i)
        if (rt::TextEquals(rt::Trim(cs.values[i]), wanted)) {
          row = int(i);
          break;
        }
    }
  }
  const QSignalBlocker block(&box);
  const FlagScope filling(ListFilling);
  box.setCurrentIndex(row);
  // Has to follow setCurrentIndex, which puts the row's own text into the edit field.
  if (row == -1 || Us(box.currentText()) != displayText) box.setEditText(Qs(displayText));
}

// Makes the next ApplyControlProperties read the row sources again; the owners of the pool numbers
// stay as they are.
void FormViewRenderer::ResetFormViewBindings() {
  for (ComboSlot& cs : ComboSlots) cs = ComboSlot();
}

}  // namespace classic
