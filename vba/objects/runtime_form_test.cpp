/*
 * Checks the runtime form objects directly and through the DoCmd object, using the session of the
 * test fixture. The first two tests need no database: they cover a control's item list and the
 * reuse of forms and controls by name. The third opens a scratch database in the process-wide
 * shared engine, reads rows through a control and a form, and closes it again. The last relies on
 * no database being open there when it expects error 91.
 */
#include "vba/objects/runtime_form.h"

#include "vba/eval/eval_test_util.h"
#include "engine/objects/engine_manager.h"
#include "vba/objects/runtime_docmd.h"

namespace vba {
namespace {

using namespace vba::testing;

class RuntimeForms_ : public InterpreterTest {};

TEST_F(RuntimeForms_, ControlItemListsAndValues) {
  RuntimeControl c;
  c.AddItem(u"a;b;c", rt::Missing());
  c.AddItem(u"first", rt::Variant(int32_t{0}));
  // Index 9 is past the end of two items, so this one is appended. The list is now "first",
  // "a;b;c", "last", and row 1 below is the three-part item.
  c.AddItem(u"last", rt::Variant(int32_t{9}));
  EXPECT_EQ(c.ListCount(), 3);
  EXPECT_TRUE(Same(c.Column(1, rt::Variant(int32_t{1})), S("b")));
  EXPECT_TRUE(c.Column(3, rt::Variant(int32_t{1})).isNull());
  c.SetListIndex(1);
  EXPECT_TRUE(Same(c.Column(2, rt::Missing()), S("c")));
  EXPECT_TRUE(Same(c.Value(), S("a;b;c")));
  c.SetListIndex(5);
  EXPECT_EQ(c.ListIndex(), 5);
  EXPECT_TRUE(Same(c.Value(), S("a;b;c")));
  // Selects "last". Removing item 0 shifts it to 1, and removing item 1 then takes away the
  // selected item itself.
  c.SetListIndex(2);
  c.RemoveItem(0);
  EXPECT_EQ(c.ListIndex(), 1);
  c.RemoveItem(1);
  EXPECT_EQ(c.ListIndex(), -1);
  EXPECT_TRUE(c.Value().isNull());
  c.SetValue(L(12));
  EXPECT_EQ(c.Text(), u"12");
  c.SetValue(rt::Variant::Null());
  EXPECT_EQ(c.Text(), u"");
  EXPECT_EQ(ErrorOf([&] { c.AddItem(u"x", rt::Variant(int32_t{-1})); }).number, 5);
}

TEST_F(RuntimeForms_, CreateFormObjectsMakesOneFormAndOneControl) {
  CreateFormObjects(session, u"Orders", u"TxtName", L(1));
  // Differs from the first call only in case and outer spaces, so it must reach the same form and
  // control and overwrite 1 with 2.
  CreateFormObjects(session, u"orders ", u"  txtname ", L(2));
  EXPECT_EQ(GetRuntimeForms(session)->Count(), 1);
  auto form = std::dynamic_pointer_cast<RuntimeForm>(GetRuntimeForms(session)->Item(rt::Variant(u"ORDERS")));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->Controls->Count(), 1);
  EXPECT_TRUE(Same(form->ControlByName(u"txtNAME")->Value(), L(2)));
}

TEST_F(RuntimeForms_, RequeryAndRowSourceThroughTheSharedEngine) {
  std::vector<std::u16string> rows = {u"CREATE TABLE T (A LONG, B LONG, C TEXT(10))"};
  // 520 rows exceed the limit of 500 items. A alternates between 0 and 1, B counts up, and C is
  // Null in the first row alone.
  for (int i = 0; i < 520; ++i) {
    rows.push_back(u"INSERT INTO T (A, B, C) VALUES (" + rt::IntToText(i % 2) + u", " + rt::IntToText(i) +
                   (i == 0 ? u", NULL)" : u", 'x')"));
  }
  ScratchDatabase fixture(rows);
  const auto engine = objects::EngineManager::GetSharedDataEngine();
  // The path is read while the fixture's database is still there; that handle is then released
  // before the shared engine opens the same file.
  const std::u16string path = fixture.db->GetName();
  fixture.db->Close();
  fixture.db.reset();
  ASSERT_TRUE(engine->OpenDatabase(path, false, false));

  RuntimeControl list;
  list.RowSource = u"SELECT A, C, B FROM T ORDER BY B";
  list.LoadRowSource();
  EXPECT_EQ(list.ListCount(), 500);
  // The row with B = 0 has A = 0 and a Null C, hence the empty middle part.
  EXPECT_TRUE(Same(list.ItemData(0), S("0;;0")));

  RuntimeForm form;
  form.InitForm(u"F");
  form.RecordSource = u"SELECT * FROM T WHERE A=1";
  form.Filter = u"B<10";
  form.FilterOn = true;
  form.OrderBy = u"B DESC";
  form.OrderByOn = true;
  // A=1 leaves the odd values of B, the filter cuts them to 1, 3, 5, 7 and 9, and the descending
  // order puts 9 first.
  form.Requery();
  ASSERT_FALSE(form.FormRecordset.isNothing());
  const rt::Variant b = rt::CallMember(form.FormRecordset, u"Fields", rt::CallKind::Get, {S("B")});
  EXPECT_EQ(rt::ToLong(rt::CallMember(b, u"Value", rt::CallKind::Get)), 9);
  EXPECT_EQ(form.FormRecordsetCopy.object(), form.FormRecordset.object());
  form.RecordSource = u"SELECT * FROM Nowhere";
  form.Requery();  // a failed open keeps the earlier recordset and raises nothing
  EXPECT_FALSE(form.FormRecordset.isNothing());
  engine->Close();
}

TEST_F(RuntimeForms_, DoCmdObjectOpensAndClosesForms) {
  const std::shared_ptr<RuntimeDoCmd> docmd = NewDoCmd(session);
  docmd->OpenForm(u"Customers", 0, u"", u"Id = 1", -1, 0, rt::Missing());
  // Finds the same form despite case and spaces. The empty condition leaves the filter of the
  // first call in place, while the empty string, unlike Missing, does replace OpenArgs.
  docmd->OpenForm(u" customers ", 0, u"", u"", -1, 0, rt::Variant(u""));
  EXPECT_EQ(GetRuntimeForms(session)->Count(), 1);
  auto form = std::dynamic_pointer_cast<RuntimeForm>(GetRuntimeForms(session)->Item(rt::Variant(u"customers")));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->Filter, u"Id = 1");
  EXPECT_TRUE(form->FilterOn);
  EXPECT_TRUE(Same(form->OpenArgs, S("")));
  EXPECT_EQ(session.screen.ActiveForm, form);
  // The empty name means the active form. It leaves the Forms collection, but Screen keeps its
  // reference to it.
  docmd->Close(2, u"", 0);
  EXPECT_EQ(GetRuntimeForms(session)->Count(), 0);
  EXPECT_EQ(session.screen.ActiveForm, form);
  EXPECT_TRUE(PendingDoCmd(session).closeRequested);
  docmd->SetWarnings(false);
  // NewDoCmd hands back the session's existing object, so the flag set through the first pointer
  // shows here.
  EXPECT_FALSE(NewDoCmd(session)->WarningsOn);
  // No database to run on: an error, never a silent success.
  EXPECT_EQ(ErrorOf([&] { docmd->RunSQL(u"UPDATE Nowhere SET x = 1", true); }).number, 91);
  // The name is queued even though no such query exists.
  docmd->OpenQuery(u"NoSuchQuery", 0, 0);
  EXPECT_EQ(PendingDoCmd(session).openQueryName, u"NoSuchQuery");
  docmd->SetWarnings(true);
  session.screen.ActiveForm.reset();
}

}  // namespace
}  // namespace vba
