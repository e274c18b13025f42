/*
 * Connects one FormViewArea to the main window, so that clicks, typing, scrolling and calls from
 * other parts of the shell reach it. Bind fills entries in the window's ClassicAreas with
 * closures, then connects the pooled widgets, the form canvas and the navigation row. Those
 * closures hold the area by reference, so they are usable only while the binding owns it. The
 * destructor therefore empties the ClassicAreas entries and drops what was registered under the
 * area's address, provided the window still exists.
 */
#include "classic/shell/form_view_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include "classic/formview/form_view_area.h"
#include "classic/shell/main_form.h"
#include "ui/drawing_surface.h"

namespace classic {

namespace {

void Bind(MainForm& form, FormViewArea& area) {
  ClassicAreas& a = form.Services().areas;
  a.updateNavigationCaption = [&area] { area.UpdateNavigationCaption(); };
  a.showFormView = [&area](const std::u16string& name) { area.ShowFormView(name); };
  // The failure text ends with this closure, so a caller gets no word of a filter that could not
  // be opened. The doCmdOpenForm entry reports it in the status line instead.
  a.openFormFromCatalog = [&area](const std::u16string& name, const std::u16string& where) {
    std::u16string failure;
    area.LoadFormForView(name, where, failure);
  };
  a.doCmdOpenForm = [&area](const std::u16string& name, const std::u16string& where) {
    area.DoCmdOpenForm(name, where);
  };
  a.saveFormRecord = [&area] { return area.SaveFormRecord(); };
  a.resetSubformSlots = [&area] { area.Renderer().ResetSubformSlots(); };
  // Pooled controls are numbered from 1 and may be missing, hence the test for null. The subform
  // slots count from 0 here because they index the widget arrays directly.
  a.hidePooledControls = [&area] {
    FormViewWidgets& w = area.Widgets();
    for (int32_t n = 1; n <= kPoolSize; ++n)
      if (QWidget* c = area.Renderer().GetPooledControl(n)) c->hide();
    for (int slot = 0; slot < kSubformSlots; ++slot) {
      w.subformSurfaces[size_t(slot)]->hide();
      w.subformScrollBars[size_t(slot)]->hide();
    }
    w.formViewScrollBar->hide();
  };

  a.formEditsPending = [&area] { return area.FormEditsPending(); };
  a.saveFormEdits = [&area] { return area.SaveFormEdits(); };
  a.discardFormEdits = [&area] { area.DiscardFormEdits(); };
  a.formViewNewRecord = [&area] { area.FormViewNewRecord(); };
  // The area's address is the owner key that the destructor later hands to DropOwner.
  a.owned.push_back({&area, nullptr, [&area] { area.ForgetDatabase(); }});
  // The Immediate window and the EVALEXPR macro action run on the interpreter.
  a.evaluateExpressionText = [&area](const std::u16string& text, std::u16string& value, std::u16string& error) {
    return area.EvaluateImmediateText(text, value, error);
  };
  a.runFormOrModuleCode = [&area] { area.RunFormOrModuleCode(); };
  a.runActiveCode = [&area] { area.RunActiveCode(); };
  a.filterFormBySearchText = [&area] { area.FilterFormBySearchText(); };

  // The pooled controls' own events.
  FormViewWidgets& w = area.Widgets();
  // The arrays count from 0 and the area's handlers from 1, so buttons[0] reports as button 1. The
  // index is captured by value because the loop variable is gone when the signal comes. With the
  // form as context object, Qt drops the connection when the form is destroyed.
  for (int32_t i = 0; i < kPoolButtons; ++i)
    QObject::connect(w.buttons[size_t(i)], &QPushButton::clicked, &form, [&area, i] { area.FormButtonClick(i + 1); });
  for (int32_t i = 0; i < kPoolListBoxes; ++i) {
    QObject::connect(w.listBoxes[size_t(i)], &QListWidget::itemClicked, &form,
                     [&area, i] { area.RouteControlClick(i + 1); });
    QObject::connect(w.listBoxes[size_t(i)], &QListWidget::itemDoubleClicked, &form, [&area, i] {
      // RouteControlDblClick needs a variable for cancel, but the value it leaves there is not
      // used.
      bool cancel = false;
      area.RouteControlDblClick(i + 1, cancel);
    });
  }
  // Qt sends textChanged for text set by code as well as for typing, so FormTextBoxChange also
  // runs when a box is filled by the program.
  for (int32_t i = 0; i < kPoolTextBoxes; ++i)
    QObject::connect(w.textBoxes[size_t(i)], &QLineEdit::textChanged, &form,
                     [&area, i] { area.FormTextBoxChange(i + 1); });
  for (int32_t i = 0; i < kPoolComboBoxes; ++i) {
    // The two signals differ: editTextChanged follows the text of an editable combo box, whoever
    // changes it, while activated comes only when the user picks an item, even the one already
    // chosen.
    QObject::connect(w.comboBoxes[size_t(i)], &QComboBox::editTextChanged, &form,
                     [&area, i] { area.FormComboBoxChange(i + 1); });
    QObject::connect(w.comboBoxes[size_t(i)], &QComboBox::activated, &form,
                     [&area, i] { area.FormComboBoxClick(i + 1); });
  }
  // Unlike toggled, clicked is not sent when code calls setChecked, so filling a record does not
  // count as a user's click.
  for (int32_t i = 0; i < kPoolCheckBoxes; ++i)
    QObject::connect(w.checkBoxes[size_t(i)], &QCheckBox::clicked, &form, [&area, i] { area.FormCheckBoxClick(i + 1); });

  // The scroll bars of the form surface and of the two subform slots.
  QObject::connect(w.formViewScrollBar, &QScrollBar::valueChanged, &form, [&area] { area.FormSurfaceScroll(); });
  // While the slider is dragged with tracking on, both signals arrive for one movement, so
  // FormSurfaceScroll must bear being called twice for the same position.
  QObject::connect(w.formViewScrollBar, &QScrollBar::sliderMoved, &form, [&area] { area.FormSurfaceScroll(); });
  // Slots count from 1 for the area and from 0 in the array: slot 1 uses subformScrollBars[0].
  for (int slot = 1; slot <= kSubformSlots; ++slot) {
    QScrollBar* bar = w.subformScrollBars[size_t(slot - 1)];
    QObject::connect(bar, &QScrollBar::valueChanged, &form, [&area, slot] { area.SubformScrollChange(slot); });
    QObject::connect(bar, &QScrollBar::sliderMoved, &form, [&area, slot] { area.SubformScrollChange(slot); });
  }
  a.showCodeAndRecordPanel = [&area] { area.ShowCodeAndRecordPanel(); };
  a.getFormFieldValue = [&area](const std::u16string& formName, const std::u16string& control,
                                const std::u16string& subform) {
    return area.GetFormFieldValue(formName, control, subform);
  };

  if (ui::DrawingSurface* surface = form.Canvas(u"FormSurfaceCanvas")) {
    // The form designer owns the surface's mouse in its own view modes.
    auto designer = surface->onMouseDown;
    // The earlier handler is copied before it is replaced and kept inside the new one; without
    // that copy the designer would get no more mouse presses. In view mode 10 the press goes to
    // the area alone, without the shift state.
    surface->onMouseDown = [&form, &area, designer](int16_t button, int16_t shift, int x, int y) {
      if (form.ViewMode == 10) area.FormSurfaceMouseDown(button, x, y);
      else if (designer) designer(button, shift, x, y);
    };
  }

  // Passes the area as the owner of each command, which is how DropCommands finds them all again.
  auto click = [&form, &area](std::u16string_view button, std::function<void()> handler) {
    form.AddCommand(button, std::move(handler), {}, {}, &area);
  };
  using Move = FormViewArea::Move;
  click(u"NavFirstButton", [&area] { area.NavigationButton(Move::First); });
  click(u"NavPreviousButton", [&area] { area.NavigationButton(Move::Previous); });
  click(u"NavNextButton", [&area] { area.NavigationButton(Move::Next); });
  click(u"NavLastButton", [&area] { area.NavigationButton(Move::Last); });
  click(u"NavNewButton", [&area] { area.FormViewNewRecord(); });
  click(u"FormViewButton", [&area] { area.ToggleFormView(); });
  click(u"CompactViewButton", [&area] { area.RunFormOrModuleCode(); });
  click(u"RunSubButton", [&area] { area.RunCodeEditorText(); });
  // The cast is not checked at run time, so RecordNumberBox has to be a QLineEdit.
  auto* number = static_cast<QLineEdit*>(form.Control(u"RecordNumberBox"));
  QObject::connect(number, &QLineEdit::returnPressed, &form, [&form, &area, number] {
    // Outside view mode 10 the Return key does nothing here. The typed text is passed on as it
    // stands, so reading it as a number is left to GoToRecordNumber.
    if (form.ViewMode == 10) area.GoToRecordNumber(number->text().toStdU16String());
  });
}

}  // namespace

// Members are built in the order the class declares them, so area_ exists before Bind takes
// references to it.
FormViewBinding::FormViewBinding(MainForm& form)
    : form_(form), window_(&form), area_(std::make_unique<FormViewArea>(form)) {
  Bind(form, *area_);
}

// The window may outlive the binding: its entries no longer reach the area.
FormViewBinding::~FormViewBinding() {
  // window_ turns null when the window is destroyed, while form_ would still refer to it. This
  // test must come before any use of form_.
  if (!window_) return;
  ClassicAreas& a = form_.Services().areas;
  // Each entry that Bind assigns has its reset in this list, so a new entry there needs a line
  // here too. Code that calls an entry tests it for empty first, as CreateFormWizard does.
  a.updateNavigationCaption = nullptr;
  a.showFormView = nullptr;
  a.openFormFromCatalog = nullptr;
  a.doCmdOpenForm = nullptr;
  a.saveFormRecord = nullptr;
  a.resetSubformSlots = nullptr;
  a.hidePooledControls = nullptr;
  a.runFormOrModuleCode = nullptr;
  a.runActiveCode = nullptr;
  a.filterFormBySearchText = nullptr;
  a.getFormFieldValue = nullptr;
  a.showCodeAndRecordPanel = nullptr;
  a.formEditsPending = nullptr;
  a.saveFormEdits = nullptr;
  a.discardFormEdits = nullptr;
  a.formViewNewRecord = nullptr;
  a.evaluateExpressionText = nullptr;
  // The area is still alive here, since area_ is released only after this body has run; its
  // address is the key for both calls.
  a.DropOwner(area_.get());
  form_.DropCommands(area_.get());
}

}  // namespace classic
