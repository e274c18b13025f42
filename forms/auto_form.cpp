/*
 * Lays out a form from nothing but a recordset's fields. The layout is reset first, then a running
 * position y moves down the section as rows and the optional button are added, and the section
 * height comes from where y ends. Recordset reads go through rt::StepOr with a fallback of zero
 * fields or an empty name.
 */
#include "forms/auto_form.h"

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"

namespace forms {

bool BuildAutoFormLayout(std::u16string_view formName, std::u16string_view recordSource, objects::Recordset* recordset,
                         std::u16string_view buttonName, std::u16string_view buttonCaption, FormLayout& layout) {
  ResetFormLayout(layout, formName);
  layout.RecordSource = rt::Trim(recordSource);
  layout.DefaultView = 0;
  layout.LayoutSource = u"AutoForm";
  layout.SectionPresent[0] = true;
  layout.SectionBackColor[0] = 16777215;
  // The text boxes end at 1920 + 3000 = 4920, which leaves 300 on the right, as much as on the
  // left of the labels.
  layout.FormWidthTw = 5220;
  rt::ErrState err;
  const int32_t n =
      recordset ? rt::StepOr(err, int32_t{0}, [&] { return recordset->GetFields()->Count(); }) : int32_t{0};
  const std::u16string caption = rt::Trim(buttonCaption);
  layout.Controls.clear();
  layout.Controls.reserve(static_cast<size_t>(2 * n + (caption.empty() ? 0 : 1)));
  int32_t y = 240;
  for (int32_t i = 0; i < n; ++i) {
    const std::u16string fieldName = rt::StepOr(err, std::u16string(), [&] {
      auto field = recordset->GetFields()->Item(rt::Variant(i));
      return field ? field->Name : std::u16string();
    });
    LayoutControl label = StandardLayoutControl();
    label.CtlType = u"Label";
    label.CtlName = fieldName + u"_Label";
    label.Caption = fieldName;
    // Ties the label to its text box, whose CtlName is the same field name.
    label.ParentLabelOf = fieldName;
    label.LeftTw = 300;
    label.TopTw = y;
    label.WidthTw = 1500;
    label.HeightTw = 315;
    LayoutControl box = StandardLayoutControl();
    box.CtlType = u"TextBox";
    box.CtlName = fieldName;
    box.ControlSource = fieldName;
    box.LeftTw = 1920;
    box.TopTw = y;
    box.WidthTw = 3000;
    box.HeightTw = 315;
    layout.Controls.push_back(std::move(label));
    layout.Controls.push_back(std::move(box));
    y += 420;
  }
  if (!caption.empty()) {
    LayoutControl button = StandardLayoutControl();
    const std::u16string name = rt::Trim(buttonName);
    button.CtlType = u"CommandButton";
    button.CtlName = name.empty() ? u"Command1" : name;
    button.Caption = caption;
    button.OnClick = u"[Event Procedure]";
    button.LeftTw = 1920;
    // With two fields y is 1080 here, so the button spans 1140 to 1500; y then becomes 1920 and
    // the section height 2160.
    button.TopTw = y + 60;
    button.WidthTw = 1440;
    button.HeightTw = 360;
    layout.Controls.push_back(std::move(button));
    y += 840;
  }
  // Must follow the last push_back, since the count is kept apart from the vector.
  layout.ControlCount = static_cast<int32_t>(layout.Controls.size());
  layout.SectionHeightTw[0] = y + 240;
  return true;
}

}  // namespace forms
