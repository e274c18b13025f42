// The built-ins of dates, objects and arrays, the environment, files and QR
// codes. Dialogs and domain aggregates have test files of their own.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "automation/date.h"
#include "sys/clock.h"
#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

// Adds nothing to its base; it gives these tests a suite name. Each test gets a fresh fixture
// object.
class EnvironmentBuiltins : public InterpreterTest {};

TEST_F(EnvironmentBuiltins, Dates) {
  const rt::Variant today = Eval("Date()");
  ASSERT_TRUE(today.isDate());
  // Equal to its own floor, so the serial has no time part.
  EXPECT_EQ(today.dateSerial(), std::floor(today.dateSerial()));
  const rt::Variant now = Eval("Now");  // a built-in named without parentheses is called
  EXPECT_TRUE(now.isDate());
  const rt::Variant stamp = Eval("Now()");
  ASSERT_TRUE(stamp.isDate());
  // Holds across midnight too, because the stamp is taken after the date.
  EXPECT_GE(stamp.dateSerial(), today.dateSerial());
  const sys::LocalTime t = sys::LocalNow();
  ExpectValues({
      {"Day(Date())", I(static_cast<int16_t>(t.day))},
      {"Year(\"2024-03-05\")", I(2024)},
      {"Month(\"2024-03-05\")", I(3)},
      {"Day(45356.75)", I(5)},
  });
  // Null, text that is no date and a missing argument each have an error number of their own.
  ExpectErrors({{"Year(Null)", 94}, {"Month(\"someday\")", 13}, {"Day()", 9}});
}

TEST_F(EnvironmentBuiltins, ObjectsAndArrays) {
  // Dimension 1 runs from 1 to 3 and dimension 2 from 0 to 4. No bound occurs twice, so a mixed-up
  // dimension or end shows in the result.
  rt::Array grid = rt::Array::Make2({1, 3}, {0, 4});
  SetGlobal("grid", rt::Variant(grid));
  // An array without dimensions, for which UBound raises 9, unlike the empty Array(), which gives
  // -1.
  SetGlobal("never", rt::Variant(rt::Array()));
  SetGlobal("pair", Eval("Array(1, 2)"));
  SetGlobal("bytes", rt::Variant::FromBytes({1, 2, 3}));
  ExpectValues({
      {"TypeName(CreateObject(\"  Scripting.DICTIONARY \"))", S("Dictionary")},
      {"CreateObject(\"Excel.Application\") Is Nothing", B(true)},
      {"UBound(Array())", L(-1)},
      {"LBound(Array())", L(0)},
      {"pair(1)", L(2)},
      {"UBound(pair)", L(1)},
      {"UBound(5)", L(-1)},
      {"LBound(5)", L(0)},
      {"LBound(grid)", L(1)},
      {"UBound(grid, 2)", L(4)},
      {"UBound(bytes)", L(2)},
      {"CurrentDb() Is Nothing", B(true)},
  });
  // Dimensions count from 1, so for a one-dimensional array both 0 and 2 are out of range.
  ExpectErrors({
      {"UBound(pair, 2)", 9},
      {"UBound(pair, 0)", 9},
      {"UBound(never)", 9},
      {"LBound(bytes, 2)", 9},
      {"UBound(pair, Null)", 94},
      {"CreateObject(Null)", 94},
  });
}

TEST_F(EnvironmentBuiltins, Environ) {
  ::setenv("QD_INTERPRETER_TEST", "value one", 1);
  ExpectValues({
      {"Environ(\"QD_INTERPRETER_TEST\")", S("value one")},
      {"Environ$(\"qd_interpreter_test\")", S("value one")},
      {"Environ(\"QD_NOT_SET_ANYWHERE\")", S("")},
      {"Environ(1)", S("")},
  });
  // Null counts as the empty name here and raises 5, where CreateObject(Null) raises 94.
  ExpectErrors({{"Environ(\"\")", 5}, {"Environ(Null)", 5}});
  ::unsetenv("QD_INTERPRETER_TEST");
}

TEST_F(EnvironmentBuiltins, DirWalksTheOrdinaryFilesOfAFolder) {
  storage::testing::MemoryDir dir;
  // The hidden file and the folder created below both fit "*.txt", yet neither may appear in the
  // results.
  for (const char* name : {"b.txt", "a.TXT", "c.dat", ".hidden.txt"}) std::ofstream(dir / name) << "x";
  std::filesystem::create_directory(dir / "sub.txt");
  SetGlobal("folder", rt::Variant(rt::U(dir.path())));
  // The order of the rows matters: each Dir() continues the search the row before it left behind.
  ExpectValues({
      {"Dir(folder & \"/*.txt\")", S("a.TXT")},
      {"Dir()", S("b.txt")},
      {"Dir()", S("")},
  });
  // The empty result above closed the search, so there is nothing left to continue.
  ExpectErrors({{"Dir()", 5}});
  // The search is still open after "c.dat", and the "?.dat" pattern simply replaces it.
  ExpectValues({
      {"Dir(folder & \"\\\")", S("a.TXT")},
      {"Dir$()", S("b.txt")},
      {"Dir()", S("c.dat")},
      {"Dir(folder & \"/?.dat\")", S("c.dat")},
      {"Dir(folder & \"/nothing*\")", S("")},
      {"Dir(folder & \"/missing/*.*\")", S("")},
  });
  ExpectErrors({{"Dir()", 5}});
}

// What the QR code writer was asked.
struct QrCall {
  // RecordingQrWriter fills these by position, so the order text, path, level, pixels must match
  // its list.
  std::u16string text, path, level;
  int32_t pixels = 0;
};
QrCall& LastQr() {
  // The writer is a plain function and cannot capture the test, so its record is kept in a static
  // that outlives each test.
  static QrCall q;
  return q;
}
bool RecordingQrWriter(const std::u16string& text, const std::u16string& path, int32_t pixels,
                       const std::u16string& level) {
  // Recorded before the raise, so even a failing call leaves its arguments behind.
  LastQr() = {text, path, level, pixels};
  if (text.empty()) rt::Raise(rt::OnBase(1000), u"QrCodeLib.CreateQRCode", u"Text is empty.");
  return true;
}

TEST_F(EnvironmentBuiltins, CreateQrCodeDefaultsItsSizeAndLevel) {
  // Has to run before the writer is set below; without one the call raises 5.
  ExpectErrors({{"CreateQRCode(\"x\", \"/tmp/q.bmp\")", 5}});  // no writer in this process
  session.qrCodeWriter = &RecordingQrWriter;
  ExpectValues({{"CreateQRCode(\"hello\", \"/tmp/q.bmp\")", B(true)}});
  EXPECT_EQ(LastQr().pixels, 8);
  EXPECT_EQ(LastQr().level, u"M");
  EXPECT_EQ(LastQr().path, u"/tmp/q.bmp");
  // A Null size is treated like a missing one.
  ExpectValues({{"CreateQRCode(\"hello\", \"p\", Null)", B(true)}});
  EXPECT_EQ(LastQr().pixels, 8);
  ExpectValues({{"CreateQRCode(\"hello\", \"p\", \"2.5\", \"q\")", B(true)}});
  // Together with the 3.5 below, which becomes 4, this shows that halves go to the even number
  // rather than up.
  EXPECT_EQ(LastQr().pixels, 2);
  EXPECT_EQ(LastQr().level, u"q");
  ExpectValues({{"CreateQRCode(\"hello\", \"p\", 3.5, Null)", B(true)}});
  EXPECT_EQ(LastQr().pixels, 4);
  EXPECT_EQ(LastQr().level, u"M");
  // A Null text reaches the writer as the empty text, so the error is the writer's own. A missing
  // path raises 9 before the writer is called.
  ExpectErrors({{"CreateQRCode(Null, \"p\")", rt::OnBase(1000), u"Text is empty."}, {"CreateQRCode(\"x\")", 9}});
}

}  // namespace
}  // namespace vba
