/*
 * Checks the control source readers of FormRuntime against one small Orders table. Each source
 * text becomes one control in a hand-built layout, so a case's position in the table is also its
 * control index. The same controls are read on a record and again after the last one.
 */
#include "classic/runtime/form_runtime.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/runtime_test_util.h"

namespace classic {
namespace {

using testing::ScratchDb;
using testing::Utf8;

TEST(ControlSources, NamesValuesAndTexts) {
  ScratchDb s(testing::OrdersTable(6));
  FormRuntime fr;
  fr.session = &s.session;
  struct Case {
    std::u16string source;
    std::string bound;  // BoundFieldName
    std::string text;   // GetControlSourceValue on the record with Id 5 (Customer Null)
    bool valueNull;     // GetBoundFieldValue gives Null
  } cases[] = {
      {u"  [Customer]  ", "Customer", "", true},
      {u"Amount", "Amount", "7.5", false},
      {u"=1+1", "", "2", true},
      {u"=DLookup('Customer','Orders','Id=5')", "", "", true},
      {u"=[NoSuchField]", "", "#Name?", true},
      {u"Missing", "Missing", "#Name?", true},
      {u"[]", "", "#Name?", true},
      {u"[", "[", "#Name?", true},
      {u"", "", "", true},
  };
  for (const Case& c : cases) {
    forms::LayoutControl ctl = forms::StandardLayoutControl();
    ctl.ControlSource = c.source;
    fr.FormViewLayout.Controls.push_back(ctl);
  }
  // The controls are already in place, so the empty name comes from the loaded flag alone.
  EXPECT_EQ(fr.BoundFieldName(0), u"");  // no layout loaded yet
  fr.FormViewLayoutLoaded = true;
  fr.SetCurrentRecordset(s.Open(u"SELECT * FROM Orders ORDER BY Id"));
  // The row is counted from zero: 4 is the fifth record, the one with Id 5.
  FormRuntime::MoveToRow(fr.CurrentRecordset, 4, fr.GetRecordCount());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int32_t idx = int32_t(i);
    EXPECT_EQ(Utf8(fr.BoundFieldName(idx)), c.bound) << Utf8(c.source);
    EXPECT_EQ(Utf8(fr.GetControlSourceValue(idx)), c.text) << Utf8(c.source);
    EXPECT_EQ(fr.GetBoundFieldValue(idx).isNull(), c.valueNull) << Utf8(c.source);
  }
  EXPECT_EQ(fr.BoundFieldName(-1), u"");
  EXPECT_EQ(fr.BoundFieldName(int32_t(std::size(cases))), u"");
  // The first index past the end raises here, though BoundFieldName has just answered it with an
  // empty name.
  EXPECT_THROW(fr.GetControlSourceValue(int32_t(std::size(cases))), rt::Error);

  // After the last record (EOF): empty texts and Null, never "#Name?".
  late::Call(fr.CurrentRecordset, u"MoveLast");
  late::Call(fr.CurrentRecordset, u"MoveNext");
  EXPECT_EQ(Utf8(fr.GetControlSourceValue(1)), "");
  // Control 5 is bound to "Missing", which gave "#Name?" on a record. With no current record the
  // field is not read at all.
  EXPECT_EQ(Utf8(fr.GetControlSourceValue(5)), "");
  EXPECT_TRUE(fr.GetBoundFieldValue(1).isNull());
}

}  // namespace
}  // namespace classic
