#include "vba/exec/macro_runner.h"

#include "vba/eval/eval_test_util.h"
#include "vba/exec/procedure_runner.h"
#include "vba/objects/runtime_docmd.h"
#include "vba/objects/runtime_form.h"

namespace vba {
namespace {

using namespace vba::testing;

// A DirData stream: the 4-byte head, then per entry an unread byte, the
// length L, the name (UTF-16) and the 32-bit folder number.
std::vector<uint8_t> DirData(const std::vector<std::pair<std::u16string, int32_t>>& entries) {
  std::vector<uint8_t> out(4, 0);
  for (const auto& [name, number] : entries) {
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(name.size() * 2 + 4));
    for (char16_t c : name) {
      out.push_back(static_cast<uint8_t>(c & 0xFF));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(number) >> (8 * i)));
  }
  out.push_back(0);
  return out;
}

class MacroRunner : public InterpreterTest {
 protected:
  MacroRunner() : fixture({u"CREATE TABLE Log (Msg TEXT(100))"}) {
    InstallStatementRunner();
    rt::ErrState ignored;
    rt::Step(ignored, [&] {
      rt::Arg args[] = {rt::Variant(u"CREATE TABLE MSysAccessStorage (Id LONG, ParentId LONG, Name TEXT(255), Lv LONGBINARY)")};
      fixture.db->Execute(args);
    });
  }
  void AddRow(int32_t id, int32_t parent, std::u16string name, rt::Variant lv) {
    rt::Arg args[] = {rt::Variant(u"MSysAccessStorage")};
    const rt::Variant rs = fixture.db->OpenRecordset(args);
    rt::CallMember(rs, u"AddNew", rt::CallKind::Method);
    auto field = [&](std::u16string_view n) { return rt::CallMember(rs, u"Fields", rt::CallKind::Get, {rt::Variant(n)}); };
    rt::AssignMember(field(u"Id"), u"Value", {}, rt::Variant(id));
    rt::AssignMember(field(u"ParentId"), u"Value", {}, rt::Variant(parent));
    rt::AssignMember(field(u"Name"), u"Value", {}, rt::Variant(std::move(name)));
    rt::AssignMember(field(u"Lv"), u"Value", {}, std::move(lv));
    rt::CallMember(rs, u"Update", rt::CallKind::Method);
    rt::CallMember(rs, u"Close", rt::CallKind::Method);
  }
  // Stores the macros under Scripts (Id 9000), each in folder 300 + i.
  void StoreMacros(const std::vector<std::pair<std::u16string, std::u16string>>& macros) {
    AddRow(9000, 0, u"Scripts", rt::Variant::Null());
    std::vector<std::pair<std::u16string, int32_t>> entries;
    for (size_t i = 0; i < macros.size(); ++i) entries.emplace_back(macros[i].first, static_cast<int32_t>(300 + i));
    AddRow(9001, 9000, u"DirData", rt::Variant::FromBytes(DirData(entries)));
    for (size_t i = 0; i < macros.size(); ++i) {
      const int32_t folder = static_cast<int32_t>(9100 + i * 2);
      AddRow(folder, 9000, rt::IntToText(static_cast<int64_t>(300 + i)), rt::Variant::Null());
      AddRow(folder + 1, folder, u"Blob", rt::Variant::FromBytes(rt::Utf16LeEncode(macros[i].second)));
    }
  }
  ScratchDatabase fixture;
};

std::u16string Macro(std::u16string_view actions) {
  return u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><UserInterfaceMacro><Statements>" + std::u16string(actions) +
         u"</Statements></UserInterfaceMacro>";
}

TEST_F(MacroRunner, StoredMacrosRunTheirActionsInOrder) {
  StoreMacros({{u"Other", Macro(u"<Action Name=\"OpenForm\"><Argument Name=\"FormName\">Wrong</Argument></Action>")},
               {u"Startup",
                Macro(u"<Action Name=\"Beep\"/>"
                      u"<Action Name=\"OpenForm\"><Argument Name=\"FormName\">Caf\u00e9 &amp; Co</Argument>"
                      u"<Argument Name=\"WhereCondition\">Id &lt; 3</Argument></Action>"
                      u"<Action><Argument Name=\"FormName\">NoName</Argument></Action>"
                      u"<Action Name=\"RunSQL\"><Argument Name=\"SQLStatement\">INSERT INTO Log (Msg) VALUES ('m')</Argument></Action>"
                      u"<Action Name=\"SetWarnings\"><Argument Name=\"WarningsOn\">No</Argument></Action>")}});
  EXPECT_TRUE(RunMacro(fixture.db, u"startup"));
  auto form = std::dynamic_pointer_cast<RuntimeForm>(GetRuntimeForms()->Item(rt::Variant(u"Caf\u00e9 & Co")));
  ASSERT_TRUE(form) << "the whole UTF-16 text and the entities reach the action";
  EXPECT_EQ(form->Filter, u"Id < 3");
  EXPECT_TRUE(Same(form->OpenArgs, S("")));
  EXPECT_EQ(GetRuntimeForms()->Count(), 1);
  EXPECT_FALSE(NewDoCmd()->WarningsOn);
  NewDoCmd()->SetWarnings(true);
  GetScreenObject().ActiveForm.reset();
  // RunSQL wrote to the macro's own database.
  SetInterpreterDatabase(fixture.db);
  EXPECT_EQ(rt::ToLong(Eval("DCount(\"*\", \"Log\")")), 1);
  SetInterpreterDatabase(nullptr);
}

TEST_F(MacroRunner, ConditionsAreRefusedAndPlainLinesRun) {
  StoreMacros({{u"Guarded",
                Macro(u"<ConditionalBlock><If><Condition>False</Condition><Statements>"
                      u"<Action Name=\"OpenForm\"><Argument Name=\"FormName\">A</Argument></Action>"
                      u"</Statements></If><Else><Statements>"
                      u"<Action Name=\"OpenForm\"><Argument Name=\"FormName\">B</Argument></Action>"
                      u"</Statements></Else></ConditionalBlock>")}});
  EXPECT_FALSE(RunMacro(fixture.db, u"Guarded"));
  EXPECT_EQ(GetRuntimeForms()->Count(), 0);
  EXPECT_NE(FormSession().RunDebugLog.find(u"Guarded"), std::u16string::npos);

  EXPECT_TRUE(RunMacro(fixture.db, u"OpenForm Orders"));
  EXPECT_TRUE(GetRuntimeForms()->IsLoaded(u"orders"));
  EXPECT_FALSE(RunMacro(fixture.db, u"Xyz"));
  EXPECT_FALSE(RunMacro(nullptr, u"Xyz"));
  GetScreenObject().ActiveForm.reset();
}

TEST_F(MacroRunner, TheMacroRunnerStatementReachesTheRunner) {
  SetInterpreterDatabase(fixture.db);
  StoreMacros({{u"Startup", Macro(u"<Action Name=\"OpenForm\"><Argument Name=\"FormName\">Main</Argument></Action>")}});
  RunProcedure(u"Sub Go()\n  MacroRunner.Startup(1)\nEnd Sub", nullptr, u"Go", rt::Variant());
  EXPECT_TRUE(GetRuntimeForms()->IsLoaded(u"main"));
  GetScreenObject().ActiveForm.reset();
}

TEST(MacroText, DirDataBlobAndEntities) {
  EXPECT_EQ(FindMacroId(DirData({{u"A", 1}, {u"Big", 300}}), u" big "), 300);
  EXPECT_EQ(FindMacroId(DirData({{u"A", 1}}), u"B"), -1);
  EXPECT_EQ(FindMacroId({}, u"A"), -1);
  EXPECT_EQ(DecodeMacroBlob(rt::Utf16LeEncode(u"<UserInter")), u"");
  EXPECT_EQ(DecodeXmlEntities(u"a &amp; b &#65;&#x42; &unknown; &"), u"a & b AB &unknown; &");
  EXPECT_EQ(GetMacroArgument(u"<Argument Name=\"X\"/>", u"X"), u"");
}

}  // namespace
}  // namespace vba
