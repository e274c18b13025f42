/*
 * Lets event code work with the shown form as Me, through late-bound calls whose names are matched
 * without regard to case. The form object hands out a controls collection and single control
 * objects, which hold a shared pointer to it and reach the window through its Area(). Reads come
 * from the recordset until a control has been edited, and from the pooled widget after that.
 * Writes change the widget and mark it as edited, leaving the record itself alone.
 */
#include "classic/formview/form_object.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/formview/form_view_area.h"
#include "classic/runtime/late_binding.h"

namespace classic {

namespace {

constexpr std::u16string_view kSource = u"Form";

// One control of the form, or a field of its rows that no control shows
// (layoutIndex -1): what Me.Name stands for.
class FormViewControlObject : public rt::Object {
 public:
  FormViewControlObject(std::shared_ptr<FormViewFormObject> form, int32_t layoutIndex, std::u16string name)
      : form_(std::move(form)), index_(layoutIndex), name_(std::move(name)) {}
  std::u16string TypeName() const override { return u"Control"; }
  // An empty member name is the default member and acts like Value or Text. Let is accepted for
  // these alone, and Set is refused for every member.
  rt::Variant Invoke(std::u16string_view member, rt::CallKind kind, rt::Args args) override {
    FormViewArea& area = form_->Area();
    const std::u16string upper = rt::UpperCase(member);
    const bool value = upper.empty() || upper == u"VALUE" || upper == u"TEXT";
    if (value && kind == rt::CallKind::Let) {
      // A field without a control has no widget to hold the edit, so assigning to it is an error.
      if (index_ < 0) rt::Raise(2448, kSource, u"You can't assign a value to this object: " + name_);
      area.SetControlValue(index_, rt::RequiredArg(args, args.size() - 1, kSource));
      return {};
    }
    if (kind == rt::CallKind::Let || kind == rt::CallKind::Set) rt::RaiseNoMember(*this);
    if (value) {
      if (index_ >= 0) return area.ControlValue(index_);
      bool found = false;
      // The found flag is not needed here: a field that has since gone missing simply reads as
      // Null.
      return area.RecordFieldValue(name_, found);
    }
    if (upper == u"NAME") return rt::Variant(name_);
    if (upper == u"CONTROLSOURCE")
      return rt::Variant(index_ >= 0 ? area.Runtime().FormViewLayout.Controls[size_t(index_)].ControlSource : name_);
    rt::RaiseNoMember(*this);
  }

 private:
  std::shared_ptr<FormViewFormObject> form_;
  int32_t index_;
  std::u16string name_;
};

// A view over the loaded layout with no list of its own, so Count and Item follow the layout as it
// is now.
class FormViewControlsObject : public rt::Object {
 public:
  explicit FormViewControlsObject(std::shared_ptr<FormViewFormObject> form) : form_(std::move(form)) {}
  std::u16string TypeName() const override { return u"Controls"; }
  // For Each walks the form's controls in their order.
  bool Enumerate(std::vector<rt::Variant>& out) const override {
    const auto& controls = form_->Area().Runtime().FormViewLayout.Controls;
    for (size_t i = 0; i < controls.size(); ++i)
      out.emplace_back(rt::ObjectPtr(std::make_shared<FormViewControlObject>(form_, int32_t(i), controls[i].CtlName)));
    return true;
  }
  // Handles Count and Item, with an empty name standing for Item. A text key is trimmed and looked
  // up by name, while any other key becomes a position from 0: with three controls 0 to 2 are
  // valid and 3 raises 2465.
  rt::Variant Invoke(std::u16string_view member, rt::CallKind kind, rt::Args args) override {
    FormViewArea& area = form_->Area();
    const std::u16string upper = rt::UpperCase(member);
    if (kind != rt::CallKind::Get && kind != rt::CallKind::Method) rt::RaiseNoMember(*this);
    if (upper == u"COUNT")
      return rt::Variant(static_cast<int32_t>(area.Runtime().FormViewLayout.Controls.size()));
    if (!upper.empty() && upper != u"ITEM") rt::RaiseNoMember(*this);
    const rt::Variant& key = rt::RequiredArg(args, 0, kSource);
    const auto& controls = area.Runtime().FormViewLayout.Controls;
    int32_t index = -1;
    std::u16string name;
    if (key.isString()) {
      name = rt::Trim(key.str());
      index = area.FindLayoutControl(name);
      if (index < 0) {
        // A field of the rows that no control shows still answers Me.Field.
        bool found = false;
        area.RecordFieldValue(name, found);
        // An unknown name gives Nothing instead of an error, unlike a position out of range, so
        // the caller can decide what a missing name means.
        if (!found) return rt::Variant::Nothing();
      }
    } else {
      index = rt::ToLong(key);
      if (index < 0 || size_t(index) >= controls.size()) rt::Raise(2465, kSource, u"Control not found");
    }
    // Takes the layout's spelling, so looking up "name" still yields an object that reports Name.
    if (index >= 0) name = controls[size_t(index)].CtlName;
    return rt::Variant(rt::ObjectPtr(std::make_shared<FormViewControlObject>(form_, index, name)));
  }

 private:
  std::shared_ptr<FormViewFormObject> form_;
};

}  // namespace

// Every use of the window by these objects passes through here, so code that kept Me or a control
// after closing gets error 2450 instead of a null pointer.
FormViewArea& FormViewFormObject::Area() const {
  if (!area_) rt::Raise(2450, kSource, u"The form is no longer open in Form View.");
  return *area_;
}

// The form's own members are tried first and the fields of its rows last, so a field called
// Caption is hidden here by the form's property. Any kind of call other than Get or Method raises
// the no-member error.
rt::Variant FormViewFormObject::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  FormViewArea& area = Area();
  const std::u16string upper = rt::UpperCase(name);
  // Controls objects get shared ownership of the form object, so they stay usable after the script
  // drops Me.
  auto self = std::static_pointer_cast<FormViewFormObject>(shared_from_this());
  if (kind == rt::CallKind::Get || kind == rt::CallKind::Method) {
    if (upper == u"REQUERY") {
      area.RequeryFormView();
      return {};
    }
    if (upper == u"REFRESH" || upper == u"REPAINT") {
      area.RefreshFormView();
      return {};
    }
    if (upper == u"CONTROLS") {
      const rt::Variant controls(rt::ObjectPtr(std::make_shared<FormViewControlsObject>(self)));
      // Me.Controls("Name") arrives with its argument attached and is passed on to Item. Without
      // arguments the collection itself is returned.
      return args.empty() ? controls : rt::CallMember(controls, u"Item", rt::CallKind::Get, args);
    }
    if (upper == u"NAME") return rt::Variant(area.State.FormViewFormName);
    if (upper == u"CAPTION") return rt::Variant(area.State.FormViewFormName);
    if (upper == u"RECORDSOURCE") return rt::Variant(area.Runtime().FormViewLayout.RecordSource);
    if (upper == u"RECORDSET") {
      // The rows Form View shows and navigates: moving them moves the form.
      area.TakeShellRecordset();
      return area.Runtime().GetCurrentRecordset();
    }
    if (upper == u"NEWRECORD") return rt::Variant(area.Runtime().OnNewRecord);
    if (args.empty()) {
      // Me!Field of a field that no control shows.
      bool found = false;
      // The flag, not the value, decides: a field that holds Null is a valid answer, while an
      // unknown name falls through to the error.
      rt::Variant value = area.RecordFieldValue(std::u16string(name), found);
      if (found) return value;
    }
  }
  rt::RaiseNoMember(*this);
}

// ---- The area's side ----

rt::ObjectPtr FormViewArea::FormObject() {
  if (!me_) me_ = std::make_shared<FormViewFormObject>(this);
  return me_;
}

// Case and surrounding spaces are ignored, and the first of several equal names wins. The result
// is -1 when nothing matches or no layout is loaded.
int32_t FormViewArea::FindLayoutControl(std::u16string_view name) const {
  if (!runtime_.FormViewLayoutLoaded) return -1;
  const std::u16string wanted = rt::UpperCase(rt::Trim(name));
  const auto& controls = runtime_.FormViewLayout.Controls;
  for (size_t i = 0; i < controls.size(); ++i)
    if (rt::UpperCase(rt::Trim(controls[i].CtlName)) == wanted) return int32_t(i);
  return -1;
}

// Pool numbers start at 1, which leaves 0 free to mean that no widget shows this control.
int32_t FormViewArea::PoolNumberShowing(int32_t layoutIndex) const {
  for (int32_t n = 1; n <= kPoolSize; ++n)
    if (renderer_.PoolOwner[size_t(n)] == layoutIndex) return n;
  return 0;
}

// Looks the field up in the current rows. A failed lookup is caught and leaves found false, so
// callers can try a name without handling errors.
rt::Variant FormViewArea::RecordFieldValue(const std::u16string& field, bool& found) {
  found = false;
  TakeShellRecordset();
  const rt::Variant rs = runtime_.GetCurrentRecordset();
  if (!late::IsSet(rs)) return rt::Variant::Null();
  rt::Variant value = rt::Variant::Null();
  rt::ErrState missing;
  rt::Step(missing, [&] {
    const rt::Variant f = rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(field)});
    // Set before the position is tested, so on empty rows a known field still counts as found and
    // reads as Null.
    found = late::IsSet(f);
    if (found && !late::Flag(rs, u"BOF") && !late::Flag(rs, u"EOF")) value = late::Get(f, u"Value");
  });
  return value;
}

// The pool number gives the widget type: 1 to 24 text box, 25 to 32 combo box, 33 to 36 list box,
// 37 to 44 button, 45 and up check box. The tests run from the top down, so each needs just its
// lower bound.
rt::Variant FormViewArea::ControlValue(int32_t layoutIndex) {
  const int32_t n = PoolNumberShowing(layoutIndex);
  const bool bound = !runtime_.BoundFieldName(layoutIndex).empty();
  // An unedited bound control reads from the rows, which keeps the field's type: a number stays a
  // number instead of becoming the text in its box.
  if (n == 0 || (bound && !renderer_.PoolEdited[size_t(n)])) {
    TakeShellRecordset();
    return runtime_.GetBoundFieldValue(layoutIndex);
  }
  auto orNull = [](const QString& text) { return text.isEmpty() ? rt::Variant::Null() : rt::Variant(text.toStdU16String()); };
  if (n >= 45) return rt::Variant(renderer_.GetPooledCheckBox(n - 44)->isChecked());
  if (n >= 37) return rt::Variant::Null();
  if (n >= 33) {
    QListWidget* list = renderer_.GetPooledListBox(n - 32);
    return list->currentItem() ? orNull(list->currentItem()->text()) : rt::Variant::Null();
  }
  if (n >= 25) {
    // A combo box answers with the key of its selection, not the text on display. Pool number 27
    // is combo box 3.
    const std::u16string key = ListSelectionValue(n - 24, layoutIndex);
    return key.empty() ? rt::Variant::Null() : rt::Variant(key);
  }
  return orNull(renderer_.GetPooledTextBox(n)->text());
}

// Puts the value into the widget as an edit that is saved later. Null and Empty clear a text box
// and uncheck a check box.
void FormViewArea::SetControlValue(int32_t layoutIndex, const rt::Variant& value) {
  const int32_t n = PoolNumberShowing(layoutIndex);
  // Buttons hold no value, and a control without a widget has nowhere to keep the edit, so both
  // raise 2448.
  if (n == 0 || (n >= 37 && n <= 44))
    rt::Raise(2448, u"Form", u"You can't assign a value to this object: " +
                                 runtime_.FormViewLayout.Controls[size_t(layoutIndex)].CtlName);
  const QString text = QString::fromStdU16String(value.isNull() || value.isEmpty() ? std::u16string() : rt::ToText(value));
  {
    const FlagScope applying(renderer_.ApplyingControlProperties);
    QWidget* control = renderer_.GetPooledControl(n);
    // Blocks the widget's signals so this change does not set off the handlers meant for the
    // user's input. Both guards end with the block.
    const QSignalBlocker block(control);
    if (n >= 45) {
      static_cast<QCheckBox*>(control)->setChecked(!value.isNull() && rt::ToBoolean(value));
    } else if (n >= 33) {
      auto* list = static_cast<QListWidget*>(control);
      const auto hits = list->findItems(text, Qt::MatchExactly);
      // Text that matches no item clears the current item.
      list->setCurrentItem(hits.isEmpty() ? nullptr : hits.front());
    } else if (n >= 25) {
      auto* combo = static_cast<QComboBox*>(control);
      const ComboSlot& slot = renderer_.ComboSlots[size_t(n - 25)];
      int row = -1;
      // Compares with the stored keys, not the displayed texts. If a key occurs twice the later
      // row wins, and if none matches the text goes into the edit field.
      for (size_t i = 0; slot.filled && i < slot.values.size(); ++i)
        if (slot.values[i] == text.toStdU16String()) row = int(i);
      if (row >= 0) combo->setCurrentIndex(row);
      else combo->setEditText(text);
    } else {
      static_cast<QLineEdit*>(control)->setText(text);
    }
  }
  // Has to be set by hand because the signals were blocked. Without it ControlValue would go on
  // reading a bound control from the rows and miss the new value.
  renderer_.PoolEdited[size_t(n)] = true;
}

// Does nothing when no form is loaded. Otherwise it shows the same form again, with requerying_
// held for the whole call and dropped on return, even after an exception.
void FormViewArea::RequeryFormView() {
  if (!runtime_.FormViewLayoutLoaded || State.FormViewFormName.empty()) return;
  // The rows are read again; the form's Load event is not raised again.
  const FlagScope requerying(requerying_);
  State.FormViewReopenPending = true;
  ShowFormView(State.FormViewFormName);
  UpdateNavigationCaption();
}

// Lighter than a requery: the rows stay open, and just the cached lookup texts are dropped before
// the repaint so that they are fetched anew.
void FormViewArea::RefreshFormView() {
  runtime_.ClearLookupTexts();
  RepaintFormView();
}

}  // namespace classic
