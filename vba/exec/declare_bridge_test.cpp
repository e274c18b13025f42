/*
 * Tests the bridge from its text helpers up to calls through the platform: library names, type
 * words, the allow check, and the errors and results of InvokeDeclare. The calls use procedures
 * registered directly in the fixture's session, so no module has to be entered first.
 */
#include "vba/exec/declare_bridge.h"

#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

class DeclareBridge : public InterpreterTest {};

TEST_F(DeclareBridge, NamesAndTypes) {
  EXPECT_EQ(NormalizeLibraryName(u"kernel32"), u"kernel32.dll");
  EXPECT_EQ(NormalizeLibraryName(u"C:\\Windows\\System32\\User32"), u"User32.dll");
  EXPECT_EQ(NormalizeLibraryName(u"advapi32.dll"), u"advapi32.dll");
  EXPECT_EQ(MapDeclareParamType(u"  Long "), 3);
  EXPECT_EQ(MapDeclareParamType(u"LongPtr"), 3);
  EXPECT_EQ(MapDeclareParamType(u"string"), 8);
  // Whole words are compared, so LongLong does not count as Long.
  EXPECT_EQ(MapDeclareParamType(u"LongLong"), 12);
  EXPECT_EQ(MapDeclareParamType(u""), 12);
  EXPECT_TRUE(IsDeclareAllowed(u"User32", u"ShowWindow"));
  EXPECT_TRUE(IsDeclareAllowed(u"C:\\Windows\\System32\\kernel32.dll", u"Sleep"));
  EXPECT_FALSE(IsDeclareAllowed(u"shell32", u"ShellExecuteW"));
  // Added with a folder and asked for below with an ending and a capital S: both reduce to the
  // same file name, matched without regard to case.
  AddAllowedApi(u"C:\\Windows\\shell32", u"ShellExecuteW");
  EXPECT_TRUE(IsDeclareAllowed(u"Shell32.dll", u"ShellExecuteW"));
}

TEST_F(DeclareBridge, InvokeChecksTheRegistryAndThePolicy) {
  storage::testing::ExpectError([&] { InvokeDeclare(session, u"Beep", rt::Array()); }, 453,
                                u"DeclareBridge.InvokeDeclare", u"Specified DLL function not declared: Beep");
  session.declares.Register({u"Pause", u"C:\\Windows\\System32\\kernel32.dll", u"Sleep", u""});
  // The bridge's check passes on the file name; the platform refuses the path.
  storage::testing::ExpectError([&] { InvokeDeclare(session, u"pause", rt::Array::FromList({L(0)})); }, 453,
                                u"WinPal.CallProcedure");
  session.declares.Register({u"Ticks", u"kernel32", u"GetTickCount", u"Long"});
  // The lookup takes the declared name in any case, while the platform gets GetTickCount and code
  // 3 for Long.
  EXPECT_EQ(InvokeDeclare(session, u"TICKS", rt::Array()).type(), rt::VarType::Long);
}

}  // namespace
}  // namespace vba
