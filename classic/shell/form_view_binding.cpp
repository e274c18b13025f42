#include "classic/shell/form_view_binding.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "classic/formview/form_view_area.h"
#include "classic/shell/main_form.h"

namespace classic {

namespace {

void Bind(MainForm& form, FormViewArea& area) {
  ClassicAreas& a = form.Services().areas;
  a.updateNavigationCaption = [&area] { area.UpdateNavigationCaption(); };
  a.showFormView = [&area](const std::u16string& name) { area.ShowFormView(name); };
  a.openFormFromCatalog = [&area](const std::u16string& name, const std::u16string& where) {
    std::u16string failure;
    area.LoadFormForView(name, where, failure);
  };
  a.doCmdOpenForm = [&area](const std::u16string& name, const std::u16string& where) {
    area.DoCmdOpenForm(name, where);
  };
  a.saveFormRecord = [&area] { area.SaveFormRecord(); };
  a.resetSubformSlots = [&area] { area.Renderer().ResetSubformSlots(); };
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

  auto click = [&form](std::u16string_view button, auto handler) {
    QObject::connect(static_cast<QPushButton*>(form.Control(button)), &QPushButton::clicked, &form, handler);
  };
  using Move = FormViewArea::Move;
  click(u"NavFirstButton", [&area] { area.NavigationButton(Move::First); });
  click(u"NavPreviousButton", [&area] { area.NavigationButton(Move::Previous); });
  click(u"NavNextButton", [&area] { area.NavigationButton(Move::Next); });
  click(u"NavLastButton", [&area] { area.NavigationButton(Move::Last); });
  click(u"NavNewButton", [&area] { area.FormViewNewRecord(); });
  click(u"FormViewButton", [&area] { area.ToggleFormView(); });
  auto* number = static_cast<QLineEdit*>(form.Control(u"RecordNumberBox"));
  QObject::connect(number, &QLineEdit::returnPressed, &form, [&form, &area, number] {
    if (form.ViewMode == 10) area.GoToRecordNumber(number->text().toStdU16String());
  });
}

}  // namespace

FormViewBinding::FormViewBinding(MainForm& form) : form_(form), area_(std::make_unique<FormViewArea>(form)) {
  Bind(form, *area_);
}

// The window may outlive the binding: its entries no longer reach the area.
FormViewBinding::~FormViewBinding() {
  ClassicAreas& a = form_.Services().areas;
  a.updateNavigationCaption = nullptr;
  a.showFormView = nullptr;
  a.openFormFromCatalog = nullptr;
  a.doCmdOpenForm = nullptr;
  a.saveFormRecord = nullptr;
  a.resetSubformSlots = nullptr;
  a.hidePooledControls = nullptr;
}

}  // namespace classic
