/*
 * The tests call library procedures by name and check three outcomes: a result from the emulation,
 * a 453 refusal, or another error that the emulation raises. The fixture's Call packs the
 * arguments into an array and hands over a scripted dialog service, while Refusal turns an
 * expected 453 into its description for comparison. Display services, registered pairs and the
 * allow-all switch are shared by the whole process, so a test that changes them affects later
 * tests unless they are put back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "platform/win_pal.h"
#include "ui/scripted_dialogs.h"

namespace platform {
namespace {

// The items are filled from zero whatever the lower bound is. One value with lbound 5 gives bounds
// 5 to 5 and sits in items[0]; an empty list gives bounds 0 to -1.
rt::Array Args(std::vector<rt::Variant> values, int32_t lbound = 0) {
  rt::Array a = rt::Array::Make1(lbound, lbound + static_cast<int32_t>(values.size()) - 1);
  for (size_t i = 0; i < values.size(); ++i) a.items[i] = values[i];
  return a;
}

// The description of the 453 a call raises; "" (and a failure) when it raises
// nothing else.
std::u16string Refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const rt::Error& e) {
    // These checks don't end the function, so the description still reaches the caller's own
    // comparison. An rt::Error with another number fails here.
    EXPECT_EQ(e.number, 453) << e.what();
    EXPECT_EQ(e.source, u"WinPal.CallProcedure");
    return e.description;
  }
  // The ASSERT macros need a function returning void, so the failure is recorded this way and an
  // empty text is returned.
  ADD_FAILURE() << "no error";
  return {};
}

// Display services recorded for one test (none are set afterwards) and the
// caller's scripted dialogs.
class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDisplayServices({[this] {
                          // The lambda holds the fixture's this pointer, so TearDown has to clear
                          // the services before the fixture is destroyed.
                          ++beeps_;
                          return true;
                        },
                        [](int32_t index) -> std::optional<int32_t> {
                          // Index 0 is the one metric with an answer; for others the empty
                          // optional stands for a metric that is not known.
                          if (index == 0) return 1920;
                          return std::nullopt;
                        }});
  }
  void TearDown() override { SetDisplayServices({}); }
  rt::Variant Call(std::u16string_view lib, std::u16string_view proc, std::vector<rt::Variant> args = {}) {
    return interop_->CallProcedure(lib, proc, Args(std::move(args)), 3, dialogs_);
  }
  std::shared_ptr<IWinPalInterop> interop_ = WinPalInterop();
  ui::ScriptedDialogs script_;
  // Call reads this pointer each time, so a test can set it to null to act as a caller without
  // dialogs.
  ui::DialogService* dialogs_ = &script_;  // the caller's service
  int beeps_ = 0;
};

// Case is ignored and ".dll" may be left off these libraries, but a near miss such as
// "kernel32.dl" fails. A procedure counts only with its own library: Sleep is allowed in kernel32
// and not in user32.
TEST_F(Interop, TheAllowListByLibraryFileNameAndProcedure) {
  struct Case {
    std::u16string library, procedure;
    bool allowed;
  } cases[] = {
      {u"kernel32", u"Sleep", true},           {u"KERNEL32.DLL", u"sleep", true},
      {u"user32.dll", u"MessageBoxW", true},    {u"user32", u"keybd_event", true},
      {u"ole32", u"CoCreateGuid", true},        {u"advapi32.dll", u"RegQueryValueExNULL", true},
      {u"kernel32.dll", u"CreateFileW", false}, {u"gdi32.dll", u"BitBlt", false},
      {u"kernel32.dl", u"Sleep", false},        {u"user32", u"Sleep", false},
      {u"C:\\Windows\\kernel32.dll", u"Sleep", true},  // the file name counts
  };
  for (const Case& c : cases)
    EXPECT_EQ(interop_->IsProcedureAllowed(c.library, c.procedure), c.allowed)
        << rt::Utf16ToUtf8(c.library + u"!" + c.procedure);
}

TEST_F(Interop, RegisteredPairsAndAllowAllLastForTheProcess) {
  // This must run before the registration, which cannot be undone through the calls used here.
  EXPECT_FALSE(interop_->IsProcedureAllowed(u"mylib.dll", u"DoIt"));
  interop_->AllowProcedure(u"C:\\Libs\\mylib.dll", u"DoIt");
  interop_->AllowProcedure(u"C:\\Libs\\mylib.dll", u"DoIt");  // twice changes nothing
  // A newly fetched interface and different case still find the pair, which was registered with a
  // folder in front.
  EXPECT_TRUE(WinPalInterop()->IsProcedureAllowed(u"MYLIB.DLL", u"doit"));
  EXPECT_FALSE(interop_->IsProcedureAllowed(u"mylib", u"DoIt"));  // another key
  // Allowed, yet never loaded from the path it came with.
  EXPECT_EQ(Refusal([&] { Call(u"C:\\Libs\\mylib.dll", u"DoIt"); }),
            u"Calling procedure failed: DLL path separators are prohibited.");
  // Without a folder the call passes the path check and the allow list, and then stops at loading.
  EXPECT_EQ(Refusal([&] { Call(u"mylib.dll", u"DoIt"); }), u"Specified DLL could not be loaded: mylib.dll");

  interop_->SetAllowAll(true);
  EXPECT_TRUE(WinPalInterop()->IsProcedureAllowed(u"gdi32", u"BitBlt"));
  // Allow-all lifts the list but not the ban on separators, and "/" counts as one too.
  EXPECT_EQ(Refusal([&] { Call(u"/usr/lib/libc.so.6", u"system"); }),
            u"Calling procedure failed: DLL path separators are prohibited.");
  // The switch outlives the test, and the tests that expect gdi32 to be refused depend on it being
  // off.
  interop_->SetAllowAll(false);
}

TEST_F(Interop, RefusalsComeBeforeAnyEmulation) {
  // IsProcedureAllowed accepts a kernel32.dll with a folder in front, so this refusal comes from
  // the separator check and not from the list.
  EXPECT_EQ(Refusal([&] { Call(u"C:\\Windows\\System32\\kernel32.dll", u"Sleep"); }),
            u"Calling procedure failed: DLL path separators are prohibited.");
  EXPECT_EQ(Refusal([&] { Call(u"./kernel32", u"Sleep"); }),
            u"Calling procedure failed: DLL path separators are prohibited.");
  EXPECT_EQ(Refusal([&] { Call(u"gdi32.dll", u"BitBlt"); }),
            u"Calling procedure 'BitBlt' in 'gdi32.dll' is restricted by security policy.");
  // Allowed but not emulated: nothing is loaded.
  EXPECT_EQ(Refusal([&] { Call(u"user32", u"GetCursorPos"); }), u"Specified DLL could not be loaded: user32");
  EXPECT_EQ(Refusal([&] { Call(u"advapi32.dll", u"RegOpenKeyExW"); }),
            u"Specified DLL could not be loaded: advapi32.dll");
}

TEST_F(Interop, EmulatedProcedures) {
  EXPECT_TRUE(Call(u"kernel32", u"Sleep").isEmpty());
  EXPECT_TRUE(Call(u"kernel32.dll", u"Sleep", {rt::Variant(int32_t{1})}).isEmpty());
  // Tick values differ on every run, so only the type is compared.
  EXPECT_EQ(Call(u"kernel32", u"GetTickCount").type(), rt::VarType::Long);
  EXPECT_EQ(Call(u"kernel32", u"GetTickCount64").type(), rt::VarType::Long);

  // The recorded service would answer 1920 for index 0, so a result of 0 shows that it was not
  // asked.
  EXPECT_EQ(Call(u"user32", u"GetSystemMetrics"), rt::Variant(int32_t{0}));  // no argument, no question
  // 0.4 converts to index 0, which gives 1920.
  EXPECT_EQ(Call(u"user32", u"GetSystemMetrics", {rt::Variant(0.4)}), rt::Variant(int32_t{1920}));
  EXPECT_NE(Refusal([&] { Call(u"user32", u"GetSystemMetrics", {rt::Variant(int32_t{999})}); }).find(u"999"),
            std::u16string::npos);

  EXPECT_EQ(Call(u"kernel32", u"Beep", {rt::Variant(int32_t{440}), rt::Variant(int32_t{1})}), rt::Variant(int32_t{1}));
  EXPECT_EQ(beeps_, 1);
  // Refusal returns "" when nothing is raised, so any other text proves that the call was refused.
  EXPECT_NE(Refusal([&] { Call(u"kernel32", u"Beep", {rt::Variant(int32_t{5}), rt::Variant(int32_t{1})}); }),
            u"");

  // The answers are used up in order: the first box returns 1 and the second returns 2.
  script_.messageAnswers = {1, 2};
  EXPECT_EQ(Call(u"user32", u"MessageBoxW",
                 {rt::Variant(int32_t{0}), rt::Variant(u"Saved"), rt::Variant(u"Export"), rt::Variant(int32_t{64})}),
            rt::Variant(int32_t{1}));
  EXPECT_EQ(Call(u"user32", u"MessageBox", {rt::Variant(int32_t{0}), rt::Variant(u"Only text")}),
            rt::Variant(int32_t{2}));
  // This one must stop the test, because the lines below index both calls.
  ASSERT_EQ(script_.messageCalls.size(), 2u);
  EXPECT_EQ(script_.messageCalls[0].prompt, u"Saved");
  EXPECT_EQ(script_.messageCalls[0].title, u"Export");
  EXPECT_EQ(script_.messageCalls[0].style, 64);
  // With two arguments instead of four, even the text that was passed is dropped.
  EXPECT_EQ(script_.messageCalls[1].prompt, u"");  // too few arguments: the defaults
  EXPECT_EQ(script_.messageCalls[1].title, u"Quorindale Studio");
  EXPECT_EQ(script_.messageCalls[1].style, 0);

  // The arguments count from the array's own lower bound.
  EXPECT_EQ(interop_->CallProcedure(u"user32", u"GetSystemMetrics", Args({rt::Variant(int32_t{0})}, 5), 3, dialogs_),
            rt::Variant(int32_t{1920}));
}

TEST_F(Interop, EmulationsThatCannotWorkRaise) {
  // Arguments that do not convert, and a negative time, are errors.
  try {
    // Refusal accepts only 453, so errors with other numbers are caught by hand here.
    Call(u"kernel32", u"Sleep", {rt::Variant(u"soon")});
    ADD_FAILURE();
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 13)) << e.what();
  }
  try {
    Call(u"kernel32", u"Sleep", {rt::Variant(int32_t{-1})});
    ADD_FAILURE();
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 5)) << e.what();
  }
  // Without a display nothing can be measured.
  SetDisplayServices({[] { return false; }, nullptr});
  EXPECT_NE(Refusal([&] { Call(u"user32", u"GetSystemMetrics", {rt::Variant(int32_t{0})}); }).find(u"no display"),
            std::u16string::npos);
  // The beep service now returns false, and the refusal names the procedure.
  EXPECT_NE(Refusal([&] { Call(u"kernel32", u"Beep"); }).find(u"Beep"), std::u16string::npos);
  // Without a dialog service the message box raises the dialogs' own error.
  dialogs_ = nullptr;
  try {
    Call(u"user32", u"MessageBoxA", {rt::Variant(int32_t{0}), rt::Variant(u"t"), rt::Variant(u"c"), rt::Variant(int32_t{0})});
    ADD_FAILURE();
  } catch (const rt::Error& e) {
    EXPECT_TRUE(rt::IsError(e, 5)) << e.what();
  }
}

}  // namespace
}  // namespace platform
