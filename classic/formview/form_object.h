// The form shown in Form View as the interpreter's form object: event code
// reaches it as Me. Me!Name and Me.Name.Value read the control of that name
// (what its pooled window control shows once edited, else its bound field
// in the current record) or, when no control has the name, the current
// record's field; assigning a control's Value changes what the window shows
// and marks it edited, so Save Form Record writes it. Requery opens the
// form's record source again, Refresh and Repaint draw the record again.
//
// The object stays valid after the area is gone: every call then raises
// 2450 (the form is no longer open).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/dispatch.h"

namespace classic {

class FormViewArea;

class FormViewFormObject : public rt::Object {
 public:
  explicit FormViewFormObject(FormViewArea* area) : area_(area) {}
  std::u16string TypeName() const override { return u"Form"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
  // The area is going away: later calls raise 2450.
  void Detach() { area_ = nullptr; }
  FormViewArea& Area() const;

 private:
  FormViewArea* area_;
};

}  // namespace classic
