// Me in event code: the form object's own members that hold objects (its
// controls, its rows) are reached before a control of that name, while
// Me.Ctl.Value, Me!Ctl and the form's properties keep their meaning.
#include "automation/collection.h"
#include "automation/error.h"
#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

// A control with a value.
class StubControl : public rt::Object {
 public:
  StubControl(std::u16string name, rt::Variant value) : name_(std::move(name)), value_(std::move(value)) {}
  std::u16string TypeName() const override { return u"Control"; }
  rt::Variant Invoke(std::u16string_view member, rt::CallKind kind, rt::Args args) override {
    const std::u16string upper = rt::UpperCase(member);
    // Name can be read but not assigned: a Let passes this test and ends in the no-member error.
    if (upper == u"NAME" && kind != rt::CallKind::Let) return rt::Variant(name_);
    // An empty member name is the default member, so a control used without .Value reads and
    // stores the same value.
    if (upper.empty() || upper == u"VALUE") {
      // The value being assigned is the last argument; a Let also returns what it has just stored.
      if (kind == rt::CallKind::Let) value_ = args.back().value();
      return value_;
    }
    rt::RaiseNoMember(*this);
  }

 private:
  std::u16string name_;
  rt::Variant value_;
};

// Rows that count their moves; Position can be set.
class StubRows : public rt::Object {
 public:
  int32_t position = 0;
  std::u16string TypeName() const override { return u"Recordset"; }
  rt::Variant Invoke(std::u16string_view member, rt::CallKind kind, rt::Args args) override {
    const std::u16string upper = rt::UpperCase(member);
    // The Let test for POSITION has to come before the plain one, or an assignment would be
    // answered as a read and the position would stay as it was.
    if (upper == u"MOVENEXT") ++position;
    else if (upper == u"MOVEFIRST") position = 0;
    else if (upper == u"RECORDCOUNT") return rt::Variant(int32_t{7});
    else if (upper == u"POSITION" && kind == rt::CallKind::Let) position = rt::ToLong(args.back().value());
    else if (upper == u"POSITION") return rt::Variant(position);
    else rt::RaiseNoMember(*this);
    // The moves and the assignment end up here and give Empty.
    return {};
  }
};

class StubForm : public rt::Object {
 public:
  StubForm() : controls(rt::Collection::Make()), rows(std::make_shared<StubRows>()) {
    // The order matters to the cases below: Total is item 1 and Qty item 2, both for Controls(2)
    // and for For Each.
    for (auto [name, value] : {std::pair{u"Total", 5}, std::pair{u"Qty", 3}})
      controls->AddKeyed(rt::Variant(rt::ObjectPtr(std::make_shared<StubControl>(name, rt::Variant(int32_t{value})))),
                         name);
  }
  std::u16string TypeName() const override { return u"Form"; }
  rt::Variant Invoke(std::u16string_view member, rt::CallKind kind, rt::Args args) override {
    const std::u16string upper = rt::UpperCase(member);
    if (upper == u"NAME") return rt::Variant(std::u16string(u"Orders"));
    if (upper == u"RECORDSET") return rt::Variant(rt::ObjectPtr(rows));
    if (upper == u"CONTROLS") {
      const rt::Variant all{rt::ObjectPtr(controls)};
      // Without arguments the collection itself is returned, which serves Me.Controls.Count and
      // For Each; with them the call goes on to Item, by position or by name.
      return args.empty() ? all : rt::CallMember(all, u"Item", kind, args);
    }
    // Total and Qty are no members of the form, so asking it for them directly raises; they can be
    // had only through Controls.
    rt::RaiseNoMember(*this);
  }
  std::shared_ptr<rt::Collection> controls;
  std::shared_ptr<StubRows> rows;
};

class MeMembers : public InterpreterTest {
 protected:
  MeMembers() { session.procedureRunner = &RunProcedureText; }
  // The body becomes the function Go, so a case hands back its result by assigning to Go. The
  // current value of form, which may be null, is the object passed for Me.
  rt::Variant Run(const std::u16string& body) {
    return RunProcedure(session, u"Function Go()\n" + body + u"\nEnd Function", form, u"Go", {});
  }
  std::shared_ptr<StubForm> form = std::make_shared<StubForm>();
};

TEST_F(MeMembers, ControlsAndRecordsetAreTheFormsOwn) {
  struct Case {
    std::u16string body, expected;
  };
  // The cases share one form and run in order, so a stored control value lasts. "27" is 2 controls
  // followed by 7 records, and Position is 2 because rs and Me.Recordset are the same object. The
  // sixth case leaves Total at 9, so the loop in the last one goes 12, 15, 18, 21 and stops at 21,
  // which is printed twice.
  const Case cases[] = {
      {u"Go = Me.Controls.Count & \"|\" & Me.Controls(2).Name & \"|\" & Me.Controls(\"Total\").Value", u"2|Qty|5"},
      {u"Dim c, s\nFor Each c In Me.Controls\n s = s & c.Name & \"=\" & c.Value & \";\"\nNext\nGo = s", u"Total=5;Qty=3;"},
      {u"With Me\n Go = .Controls.Count & .Recordset.RecordCount\nEnd With", u"27"},
      {u"Dim rs\nSet rs = Me.Recordset\nrs.MoveNext\nMe.Recordset.MoveNext\nGo = Me.Recordset.Position", u"2"},
      {u"Me.Recordset.Position = 5\nGo = Me.Recordset.Position", u"5"},
      // The controls and the form's properties keep their meaning.
      {u"Me.Total.Value = 9\nGo = Me.Total.Value & Me!Qty & Me.Qty & Me.Name", u"933Orders"},
      // A bare name of a control is the control on every pass, read or stored.
      {u"Do While Total < 20\n Total = Total + Qty\nLoop\nGo = Total & Me.Total.Value", u"2121"},
  };
  for (const Case& c : cases) {
    // Only the row position starts afresh for each case; the control values do not.
    form->rows->position = 0;
    EXPECT_EQ(rt::ToText(Run(c.body)), c.expected) << rt::Utf16ToUtf8(c.body);
  }
}

TEST_F(MeMembers, WithoutAFormMeMembersRaise) {
  // Run now passes a null form, and using Me gives 91, VBA's error for an object variable that is
  // not set.
  form.reset();
  const rt::Error e = ErrorOf([&] { Run(u"Go = Me.Controls.Count"); });
  EXPECT_EQ(e.number, 91);
}

}  // namespace
}  // namespace vba
