/*
 * Writes macros into a scratch database in the storage layout that LoadMacroXml reads, runs them
 * through RunMacro or from interpreted code, and checks what they left behind. Most macros report
 * through rows in the Log table, so the logged text shows which actions ran and in what order;
 * forms, TempVars, host requests and error texts show the rest. StoreMacros must come before the
 * run, and reading the log with Logged also empties it. The last test needs no database and feeds
 * bytes and text straight to the decoding functions.
 */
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
  // For the entry "A" with number 1 the bytes are 00, 06, 41 00, 01 00 00 00. The length is a
  // single byte, so names here may have at most 125 letters (125 * 2 + 4 = 254).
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
  // One closing byte is too short for another entry, so FindMacroId stops there.
  out.push_back(0);
  return out;
}

// Gives every test a Log table for macros to write to and an empty storage table to put them in.
class MacroRunner : public InterpreterTest {
 protected:
  MacroRunner() : fixture({u"CREATE TABLE Log (Msg TEXT(100))"}) {
    // RunProcedure calls through this pointer; the tests that start a macro from a Sub depend on
    // it.
    session.procedureRunner = &RunProcedureText;
    rt::ErrState ignored;
    rt::Step(ignored, [&] {
      // The columns are those the queries in LoadMacroXml name.
      rt::Arg args[] = {rt::Variant(u"CREATE TABLE MSysAccessStorage (Id LONG, ParentId LONG, Name TEXT(255), Lv LONGBINARY)")};
      fixture.db->Execute(args);
    });
  }
  // The row is written through a recordset so that Lv can take a byte array as a value. The new
  // row is stored by Update; closing without it would drop the row.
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
    // Two macros give folder rows 9100 and 9102, named "300" and "301", with their blobs in 9101
    // and 9103. The directory number matches the folder's Name and differs from its Id, so a
    // lookup that mixed the two up would find nothing. Numbers from 300 on do not fit one byte, so
    // reading only the low byte would fail too.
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
                      u"<Comment>opens the form</Comment>"
                      u"<Action Name=\"RunSQL\"><Argument Name=\"SQLStatement\">INSERT INTO Log (Msg) VALUES ('m')</Argument></Action>"
                      u"<Action Name=\"SetWarnings\"><Argument Name=\"WarningsOn\">No</Argument></Action>")}});
  // Asked for in lower case, and as the second of two stored macros, so the lookup has to ignore
  // case and step over the first directory entry.
  EXPECT_TRUE(RunMacro(session.scopes, fixture.db, u"startup"));
  auto form = std::dynamic_pointer_cast<RuntimeForm>(GetRuntimeForms(session)->Item(rt::Variant(u"Caf\u00e9 & Co")));
  ASSERT_TRUE(form) << "the whole UTF-16 text and the entities reach the action";
  EXPECT_EQ(form->Filter, u"Id < 3");
  // The macro gives no OpenArgs, and the form receives an empty string rather than a missing
  // value.
  EXPECT_TRUE(Same(form->OpenArgs, S("")));
  // One form only: the macro "Other", which would open "Wrong", did not run.
  EXPECT_EQ(GetRuntimeForms(session)->Count(), 1);
  EXPECT_FALSE(NewDoCmd(session)->WarningsOn);
  // Warnings and the active form belong to the session, so both are put back before the log is
  // read.
  NewDoCmd(session)->SetWarnings(true);
  session.screen.ActiveForm.reset();
  // RunSQL wrote to the macro's own database.
  SetInterpreterDatabase(session, fixture.db);
  // RunMacro lent its database only for its own run, so DCount needs one set again before it can
  // read the table.
  EXPECT_EQ(rt::ToLong(Eval("DCount(\"*\", \"Log\")")), 1);
  SetInterpreterDatabase(session, nullptr);
}

// Run from code as the statement "MacroRunner.<name>": the log rows a macro
// wrote, or the error that reached the code.
class StoredMacros : public MacroRunner {
 protected:
  // With a database already in the session, RunMacro leaves it in place, and the macro and the
  // code in Logged work on the same one.
  StoredMacros() { SetInterpreterDatabase(session, fixture.db); }
  ~StoredMacros() override {
    SetInterpreterDatabase(session, nullptr);
    session.screen.ActiveForm.reset();
  }
  static std::u16string Log(std::u16string_view message) {
    // The message goes into both an SQL literal and XML text without escaping, so it must hold no
    // apostrophe, ampersand or angle bracket.
    return u"<Action Name=\"RunSQL\"><Argument Name=\"SQLStatement\">INSERT INTO Log (Msg) VALUES ('" +
           std::u16string(message) + u"')</Argument></Action>";
  }
  // The messages logged, in order, joined by ",".
  std::u16string Logged() {
    const rt::Variant all =
        RunProcedure(session,
                     u"Function All()\n  Dim rs, s\n  Set rs = CurrentDb.OpenRecordset(\"SELECT Msg FROM Log\")\n"
                     u"  Do Until rs.EOF\n    s = s & rs!Msg & \",\"\n    rs.MoveNext\n  Loop\n  All = s\nEnd Function",
                     nullptr, u"All", rt::Variant());
    // Emptied after each reading, so the next check sees only what was logged since.
    rt::Arg clear[] = {rt::Variant(u"DELETE FROM Log")};
    fixture.db->Execute(clear);
    return rt::ToText(all);
  }
  static std::u16string Call(std::u16string_view line) {
    return u"Sub Go()\n  " + std::u16string(line) + u"\nEnd Sub";
  }
};

TEST_F(StoredMacros, ConditionsSubMacrosAndGroupsRunAsTheDocumentSays) {
  // SetTempVar makes n 2, so "n = 1" fails and "n > 1" logs "more", with the Else left out. The
  // plain If is false and logs nothing, the Group logs "grouped", and StopMacro keeps "stopped"
  // and everything after it from running.
  const std::u16string branches =
      u"<Action Name=\"SetTempVar\"><Argument Name=\"Name\">n</Argument><Argument Name=\"Expression\">1 + 1</Argument></Action>"
      u"<ConditionalBlock><If><Condition>[TempVars]![n] = 1</Condition><Statements>" + Log(u"one") +
      u"<Action Name=\"RunSQL\"><Argument Name=\"SQLStatement\">DELETE FROM Log</Argument></Action>"
      u"</Statements></If><ElseIf><Condition>[TempVars]![n] &gt; 1</Condition><Statements>" + Log(u"more") +
      u"</Statements></ElseIf><Else><Statements>" + Log(u"none") + u"</Statements></Else></ConditionalBlock>"
      u"<If><Condition>False</Condition><Statements>" + Log(u"never") + u"</Statements></If>"
      u"<Group Name=\"Tail\"><Statements>" + Log(u"grouped") + u"</Statements></Group>"
      u"<Action Name=\"StopMacro\"/>" + Log(u"stopped");
  StoreMacros({{u"Flow", Macro(branches + u"<SubMacro Name=\"Extra\"><Statements>" + Log(u"extra") +
                                  u"</Statements></SubMacro>")}});
  RunProcedure(session, Call(u"MacroRunner.Flow"), nullptr, u"Go", rt::Variant());
  EXPECT_EQ(Logged(), u"more,grouped,");
  // Asked for by its own name, the sub-macro runs without the statements before it, so only
  // "extra" appears.
  RunProcedure(session, Call(u"MacroRunner.Flow.Extra"), nullptr, u"Go", rt::Variant());
  EXPECT_EQ(Logged(), u"extra,");
  // The value set by the first run is still there after the second, since the TempVars belong to
  // the session and not to a run.
  EXPECT_TRUE(Same(GetTempVarValue(session, u"n"), L(2)));
}

TEST_F(StoredMacros, AFailureEndsTheMacroAndReachesTheCode) {
  // The unknown action stands between two log rows: "before" shows that earlier actions keep their
  // effect, and a logged "after" would show that the macro had gone on past the error.
  StoreMacros({{u"Unknown", Macro(Log(u"before") + u"<Action Name=\"Frobnicate\"/>" + Log(u"after"))},
               {u"BadSql", Macro(Log(u"before") +
                                 u"<Action Name=\"RunSQL\"><Argument Name=\"SQLStatement\">DELETE FROM Nowhere</Argument></Action>" +
                                 Log(u"after"))},
               {u"BadCondition", Macro(u"<ConditionalBlock><If><Condition>1 / 0 &gt; 0</Condition><Statements>" + Log(u"x") +
                                       u"</Statements></If></ConditionalBlock>")},
               {u"Nameless", Macro(u"<Action><Argument Name=\"FormName\">A</Argument></Action>")}});
  struct Case {
    const char16_t* call;
    // Zero means the number is not compared; the BadSql case checks only the text, as its error
    // comes from the database.
    int32_t number;
    const char16_t* names;  // what the description names
  };
  // Unknown.Part and Xyz both give 2485 but from different places: the first macro is found and
  // lacks the sub-macro, while the second name is neither stored nor an action word. In the
  // BadCondition case the text shows ">" because the condition was decoded before it was
  // evaluated.
  const Case cases[] = {
      {u"MacroRunner.Unknown", 2950, u"the action Frobnicate"},
      {u"MacroRunner.BadSql", 0, u"Macro BadSql, action RunSQL: "},
      {u"MacroRunner.BadCondition", 11, u"Macro BadCondition, condition 1 / 0 > 0: "},
      {u"MacroRunner.Nameless", 2950, u"an Action without a Name"},
      {u"MacroRunner.Unknown.Part", 2485, u"no sub-macro named Part"},
      {u"MacroRunner.Xyz", 2485, u"Macro not found: Xyz"},
  };
  for (const Case& c : cases) {
    const rt::Error e = ErrorOf([&] { RunProcedure(session, Call(c.call), nullptr, u"Go", rt::Variant()); });
    if (c.number) {
      EXPECT_EQ(e.number, c.number) << rt::Utf16ToUtf8(c.call);
    }
    EXPECT_NE(e.description.find(u"Line 2 [" + std::u16string(c.call) + u"]: "), std::u16string::npos)
        << rt::Utf16ToUtf8(e.description);
    EXPECT_NE(e.description.find(c.names), std::u16string::npos) << rt::Utf16ToUtf8(e.description);
    const std::u16string logged = Logged();
    // Either nothing or only "before" may be logged. The call to Logged above also clears the
    // table for the next case.
    EXPECT_TRUE(logged.empty() || logged == u"before,") << rt::Utf16ToUtf8(c.call) << ": " << rt::Utf16ToUtf8(logged);
  }
  // Code traps it like any other error.
  const rt::Variant trapped = RunProcedure(
      session, u"Function T()\n  On Error Resume Next\n  MacroRunner.BadSql\n  T = Err.Number <> 0\nEnd Function",
      nullptr, u"T", rt::Variant());
  EXPECT_TRUE(Same(trapped, B(true)));
}

TEST_F(StoredMacros, PlainLinesTakeTheWholeLineAndMessagesGoToTheHost) {
  StoreMacros({{u"Tell", Macro(u"<Action Name=\"MsgBox\"><Argument Name=\"Message\">Saved</Argument>"
                               u"<Argument Name=\"Title\">Notes</Argument></Action>" + Log(u"told"))}});
  // Apostrophes, double quotes, a one-line If and a continued line must all reach the action as
  // written; an apostrophe taken as the start of a comment would cut the SQL short. The UPDATE
  // then turns "ab" into "m7", which gives the second logged row.
  RunProcedure(session,
               u"Sub Go()\n  MacroRunner.RunSQL INSERT INTO Log (Msg) VALUES ('it''s: \"m7\"')\n"
               u"  If True Then MacroRunner.RunSQL INSERT INTO Log (Msg) _\n    VALUES ('ab')\n"
               u"  MacroRunner.RunSQL UPDATE Log SET Msg = \"m7\" WHERE Msg = 'ab'\n"
               u"  MacroRunner.OpenForm Orders\nEnd Sub",
               nullptr, u"Go", rt::Variant());
  EXPECT_EQ(Logged(), u"it's: \"m7\",m7,");
  EXPECT_TRUE(GetRuntimeForms(session)->IsLoaded(u"orders"));
  std::vector<std::u16string> asked;
  // Stands in for the host: it records each request and answers that button 1 was pressed, so the
  // macro can go on to its next action.
  session.hostSender = ([&](std::u16string_view method, std::u16string_view params, std::u16string_view) {
    asked.push_back(std::u16string(method) + u" " + std::u16string(params));
    return HostAnswer{{u"button", u"1"}};
  });
  // With the host context on, the box goes out as a "ui." request; it is switched off again right
  // after the run.
  SetHostUiContext(session, true, u"op-1");
  RunProcedure(session, Call(u"MacroRunner.Tell"), nullptr, u"Go", rt::Variant());
  SetHostUiContext(session, false, u"");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find(u"ui.msgBox"), std::u16string::npos);
  EXPECT_NE(asked[0].find(u"\"prompt\":\"Saved\""), std::u16string::npos) << rt::Utf16ToUtf8(asked[0]);
  // The row after the message box is written, so the macro continued once the host had answered.
  EXPECT_EQ(Logged(), u"told,");
}

TEST_F(StoredMacros, TheMacroRunnerStatementReachesTheRunner) {
  StoreMacros({{u"Startup", Macro(u"<Action Name=\"OpenForm\"><Argument Name=\"FormName\">Main</Argument></Action>")}});
  // The bracketed argument after the name does not keep the stored macro from being found and run.
  RunProcedure(session, u"Sub Go()\n  MacroRunner.Startup(1)\nEnd Sub", nullptr, u"Go", rt::Variant());
  EXPECT_TRUE(GetRuntimeForms(session)->IsLoaded(u"main"));
}

TEST(MacroText, DirDataBlobAndEntities) {
  // The spaces and the case of " big " are ignored. Reaching the second entry takes a step of L +
  // 2 = 8 bytes, and 300 comes out right only when more than the first byte of the number is read.
  EXPECT_EQ(FindMacroId(DirData({{u"A", 1}, {u"Big", 300}}), u" big "), 300);
  EXPECT_EQ(FindMacroId(DirData({{u"A", 1}}), u"B"), -1);
  EXPECT_EQ(FindMacroId({}, u"A"), -1);
  // Ten letters make 20 bytes, enough to pass the minimum of 16, so the empty result comes from
  // the incomplete opening tag.
  EXPECT_EQ(DecodeMacroBlob(rt::Utf16LeEncode(u"<UserInter")), u"");
  // A String written into the blob's binary column: the engine's compressed text.
  std::vector<uint8_t> narrow = {0xFF, 0xFE};
  for (char c : std::string_view("x<UserInterfaceMacro></UserInterfaceMacro>")) narrow.push_back(static_cast<uint8_t>(c));
  // The letter before the opening tag is cut away. Read as UTF-16 these bytes hold no tag, so the
  // second reading has to find it.
  EXPECT_EQ(DecodeMacroBlob(narrow), u"<UserInterfaceMacro></UserInterfaceMacro>");
  // The unknown name and the ampersand without a semicolon stay as written, while 65 and
  // hexadecimal 42 become A and B.
  EXPECT_EQ(DecodeXmlEntities(u"a &amp; b &#65;&#x42; &unknown; &"), u"a & b AB &unknown; &");
  EXPECT_EQ(GetMacroArgument(u"<Argument Name=\"X\"/>", u"X"), u"");
  // The argument's name is matched without regard to case, and its text comes back decoded and
  // trimmed.
  EXPECT_EQ(GetMacroArgument(u"<Argument Name=\"x\"> a &lt; b </Argument>", u"X"), u"a < b");
}

}  // namespace
}  // namespace vba
