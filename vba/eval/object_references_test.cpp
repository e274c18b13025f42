/*
 * Checks references by evaluating whole expressions, so the steps around ResolveObjectReference
 * take part as well. Each test puts objects into globals, the runtime collections, the current
 * form or the session's control state and then reads them by name. Text that no reading claims
 * comes back as itself, which is how the tests tell an unresolved reference from one that resolves
 * to Empty.
 */
#include "vba/eval/object_references.h"

#include "automation/collection.h"
#include "engine/objects/recordset.h"
#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

class ObjectReferences : public InterpreterTest {};

TEST_F(ObjectReferences, RecordsetsOfTheCurrentDatabase) {
  ScratchDatabase data(ProductRows());
  SetInterpreterDatabase(data.db);
  // The recordset is kept in a global so that the expressions below share one object and its
  // current row.
  SetGlobal("rs", Eval("CurrentDb.OpenRecordset(\"SELECT * FROM Products ORDER BY Id\", dbOpenSnapshot)"));
  ASSERT_EQ(rt::ClassNameOf(Eval("rs")), u"Recordset");
  // Both rs!Missing and rs.NoSuchMember fail inside suppressed reads and give Empty. The blank in
  // rs!Unit Price rules out the field form, so the text comes back. MoveFirst(1) is taken for a
  // member of that whole name, which does not exist.
  ExpectValues({
      {"rs!Price", D(4)},
      {"rs!name", S("Tea")},
      {"rs.Fields(\"Price\")", D(4)},
      {"rs.Fields(0)", L(1)},
      {"rs.EOF", B(false)},
      {"rs.BOF", B(false)},
      {"rs.RecordCount", L(4)},
      {"rs!Missing", rt::Variant()},
      {"rs!Unit Price", S("rs!Unit Price")},
      {"rs.MoveFirst(1)", rt::Variant()},
      {"rs.NoSuchMember", rt::Variant()},
      {"CurrentDb.Name", rt::Variant(data.db->Name)},
      {"CurrentDb.TableDefs.Count", rt::Variant()},
      {"rs!Price * 2", D(8)},
  });
  // The same missing field raises when read through Fields(...), where errors are not suppressed.
  ExpectErrors({{"rs.Fields(\"Missing\")", rt::OnBase(3265)}});
  // The move is made on the object itself, and the next read of rs!Name sees the new row.
  CallMember(Eval("rs"), u"MoveNext", rt::CallKind::Method);
  ExpectValues({{"rs!Name", S("Coffee")}});
  // A table name passes to OpenRecordset as evaluated text.
  SetGlobal("t", S("Products"));
  // The text after the first dot is one member name here, so the result is Empty. Holding the
  // recordset in rs2 first gives the 4 rows.
  ExpectValues({{"CurrentDb.OpenRecordset(t).RecordCount", rt::Variant()}});
  SetGlobal("rs2", Eval("CurrentDb.OpenRecordset(t)"));
  ExpectValues({{"rs2.RecordCount", L(4)}});
}

TEST_F(ObjectReferences, DictionariesAndCollections) {
  auto d = platform::NewDictionary();
  d->SetItem(S("k"), L(5));
  // The key is the text "1", and d(1) below still finds it with a number.
  d->SetItem(S("1"), S("one"));
  SetGlobal("d", rt::Variant(d));
  auto c = rt::Collection::Make();
  c->Add(S("first"), S("a"));
  c->Add(S("second"), S("b"));
  SetGlobal("c", rt::Variant(c));
  // c(key) evaluates the variable to "b" and finds the item by key, while c(1) goes by position.
  SetGlobal("key", S("b"));
  ExpectValues({
      {"d.Exists(\"k\")", B(true)},
      {"d.Exists(\"nope\")", B(false)},
      {"d.Item(\"k\")", L(5)},
      {"d(\"k\")", L(5)},
      {"d(1)", S("one")},
      {"d.Count", L(2)},
      {"c(1)", S("first")},
      {"c(key)", S("second")},
      {"c.Count", L(2)},
      {"c.Item(2)", S("second")},
  });
  // A failed index is not suppressed: 9, subscript out of range, reaches the caller.
  ExpectErrors({{"c(5)", 9}});
}

TEST_F(ObjectReferences, TempVarsAndFormsCollection) {
  GetRuntimeTempVars()->Add(u"User", S("ann"));
  ExpectValues({{"TempVars!User", S("ann")}, {"TEMPVARS!user", S("ann")}, {"TempVars!Missing", rt::Variant()}});

  auto form = std::make_shared<FakeForm>(u"Orders");
  form->controls[u"total"] = std::make_shared<FakeControl>(L(42));
  GetRuntimeForms()->Add(form);
  // A closed form or a missing control gives Empty, but Forms!Orders has too few parts to be a
  // reference and stays text.
  ExpectValues({
      {"Forms!Orders!Total", L(42)},
      {"Forms!orders!Total!Extra", L(42)},
      {"Forms!Orders!Missing", rt::Variant()},
      {"Forms!Closed!Total", rt::Variant()},
      {"Forms!Orders", S("Forms!Orders")},
  });
}

TEST_F(ObjectReferences, MeDenotesTheCurrentForm) {
  // No form is current yet, so Me.Caption is not resolved.
  ExpectValues({{"Me.Caption", S("Me.Caption")}});
  auto form = std::make_shared<FakeForm>(u"Orders");
  form->controls[u"total"] = std::make_shared<FakeControl>(L(42));
  SetCurrentForm(form);
  SetGlobal("Total", L(1));
  // Me!Other is neither a form property nor a control, and no variable is called Me, so its text
  // comes back.
  ExpectValues({
      {"Me.Caption", S("Order entry")},
      {"Me.Filter", S("Id > 2")},
      {"me.FilterOn", B(true)},
      {"Me.OrderBy", S("Id")},
      {"Me!Total", L(42)},
      {"Me.Total", L(42)},
      {"Total", L(42)},  // a control hides a variable of the same name
      {"Me!Other", S("Me!Other")},
  });
}

TEST_F(ObjectReferences, MeReadsTheSessionControlsUnderTheHostContext) {
  // No current form is set in this test, so the values can only come from the session's control
  // state.
  SetHostUiContext(true, u"op-1");
  SetSessionControlValue(u"txtName", u"value", S("Ann"), false);
  SetSessionControlValue(u"txtName", u"enabled", B(false), false);
  // Visible was never stored and reads its default True. Me.Unknown gives Empty here, where the
  // form path above left the text.
  ExpectValues({
      {"Me.txtName", S("Ann")},
      {"Me!txtName", S("Ann")},
      {"Me.txtName.Enabled", B(false)},
      {"Me!txtName.Visible", B(true)},
      {"Me.Unknown", rt::Variant()},
  });
}

}  // namespace
}  // namespace vba
