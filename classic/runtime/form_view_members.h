// The form view's controls reached by layout control name, answered by
// member name for the sample forms' built-in event handlers: SetControlText,
// GetControlText, PopulateListBox, SelectListBoxItem,
// GetListBoxSelectedIndex, SetControlFocus and SetControlEnabled. The main
// window hands this object to them as its own.
#pragma once

#include "automation/dispatch.h"
#include "classic/runtime/form_view.h"

namespace classic {

class FormViewMembers : public rt::Object {
 public:
  explicit FormViewMembers(FormViewRenderer& renderer) : renderer_(renderer) {}
  std::u16string TypeName() const override { return u"MainForm"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override;
  FormViewRenderer& renderer() { return renderer_; }

 private:
  FormViewRenderer& renderer_;
};

}  // namespace classic
