/*
 * Provides the blank starting layout and the default control; the whole record is replaced first,
 * so the three flags set afterwards are not lost.
 */
#include "forms/form_layout.h"

namespace forms {

void ResetFormLayout(FormLayout& layout, std::u16string_view formName) {
  layout = FormLayout{};
  layout.FormName = std::u16string(formName);
  layout.RecordSelectors = true;
  layout.NavigationButtons = true;
  layout.AllowAdditions = true;
}

LayoutControl StandardLayoutControl() {
  LayoutControl t;
  t.BoundColumn = 1;
  t.ColumnCount = 1;
  t.BackColor = 16777215;
  t.FontName = u"Calibri";
  t.FontSize = 11;
  t.Visible = true;
  return t;
}

}  // namespace forms
