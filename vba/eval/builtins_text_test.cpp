// The text built-ins with the error numbers each one raises.
#include "vba/eval/eval_test_util.h"
#include "vba/eval/text_limits.h"

namespace vba {
namespace {

using namespace vba::testing;

// Each test gets a session of its own, so a variable set in one test is unknown in the next.
class TextBuiltins : public InterpreterTest {};

// Null is treated differently by argument: Len passes it on as Null, Left and String's second
// argument take it as text, and a Null position or count raises 94.
TEST_F(TextBuiltins, LengthsPartsAndBlanks) {
  // The tab comes in through a variable to show that Trim removes the trailing blank but keeps the
  // leading tab. The ideographic space in the case before it is removed.
  SetGlobal("tabbed", S("\tabc "));
  // Len counts the characters of a number's text, so 12.5 gives 4. Asking for more than there is
  // gives what is left: Left of 5 from "abc" is "abc", Mid from 5 is "".
  ExpectValues({
      {"Len(Null)", rt::Variant::Null()},
      {"Len(\"abc\")", L(3)},
      {"Len(12.5)", L(4)},
      {"Left(Null, 2)", S("")},
      {"Left(\"abc\", 5)", S("abc")},
      {"Left$(\"abc\", 2)", S("ab")},
      {"Right(\"abc\", 2)", S("bc")},
      {"Right(\"abc\", 0)", S("")},
      {"Mid(\"abc\", 2)", S("bc")},
      {"Mid(\"abc\", 5)", S("")},
      {"Mid$(\"abcdef\", 2, 3)", S("bcd")},
      {"Mid(\"abc\", 2, 0)", S("")},
      {"Trim(\"  a b　\")", S("a b")},
      {"Trim(tabbed)", S("\tabc")},
      {"LTrim(\"  a  \")", S("a  ")},
      {"RTrim$(\"  a  \")", S("  a")},
      {"UCase(\"straße ä\")", S("STRAßE Ä")},
      {"LCase(\"ÄB\")", S("äb")},
      {"Space(3)", S("   ")},
      {"String(3, \"xyz\")", S("xxx")},
      {"String(2, Null)", S("  ")},
      {"Len(Space(0))", L(0)},
  });
  // The last two cases pass 2^24 = 16777216 characters: Space by one, and Replace by turning
  // 100000 blanks into 100000 * 168 = 16800000. Both raise 7, while a negative count raises 5 and
  // a missing argument 9.
  ExpectErrors({
      {"Mid(\"abc\", 0)", 5},
      {"Mid(\"abc\", 1, -1)", 5},
      {"Mid(\"abc\", Null)", 94},
      {"Left(\"abc\", -1)", 5},
      {"Left(\"abc\")", 9},
      {"Right(\"abc\", 1073741824)", 5},
      {"Space(-1)", 5},
      {"String(3, \"\")", 5},
      {"String(Null, \"x\")", 94},
      {"String(3)", 9},
      {"Space(16777217)", 7},
      {"Len(Replace(Space(100000), \" \", Space(168)))", 7},
  });
}

TEST_F(TextBuiltins, SplitCharactersAndCodes) {
  SetGlobal("parts", Eval("Split(\"a b c\")"));
  // Adjacent delimiters keep the empty part between them, so the array is "a", "", "b" and its
  // upper bound 2.
  SetGlobal("commas", Eval("Split(\"a,,b\", \",\")"));
  // Empty text gives an array without elements, seen as an upper bound of -1.
  SetGlobal("none", Eval("Split(\"\")"));
  SetGlobal("whole", Eval("Split(\"a,b\", \"\")"));
  // Chr and Asc work in the Windows-1252 code page, where 128 is the euro sign; a character
  // outside it becomes 63, the question mark. AscW gives a signed 16-bit number: 32768 - 65536 =
  // -32768.
  ExpectValues({
      {"UBound(parts)", L(2)},
      {"parts(2)", S("c")},
      {"UBound(commas)", L(2)},
      {"commas(1)", S("")},
      {"UBound(none)", L(-1)},
      {"whole(0)", S("a,b")},
      {"Chr(65)", S("A")},
      {"Chr$(128)", S("€")},
      {"ChrW(-1)", rt::Variant(std::u16string(1, u'\xFFFF'))},
      {"ChrW(8364)", S("€")},
      {"Asc(\"\")", L(0)},
      {"Asc(\"A\")", L(65)},
      {"Asc(\"€\")", L(128)},
      {"Asc(\"中\")", L(63)},
      {"AscW(ChrW(32768))", L(-32768)},
      {"AscW(\"a\")", L(97)},
  });
  // ChrW takes both signed and unsigned 16-bit codes, so 65536 and -32769 are the first values
  // outside its range.
  ExpectErrors({{"Split(\"a\", Null)", 94}, {"Chr(256)", 5}, {"Chr(-1)", 5}, {"ChrW(65536)", 5}, {"ChrW(-32769)", 5}});
}

TEST_F(TextBuiltins, SearchingReplacingComparing) {
  // Positions count from the start of the whole text, even with a later start. Replace, however,
  // returns only the text from its start on: start 2 in "aaa" gives "bb". Without a compare
  // argument case matters, so "a" (97) sorts after "B" (66).
  ExpectValues({
      {"InStr(\"abcabc\", \"c\")", L(3)},
      {"InStr(4, \"abcabc\", \"c\")", L(6)},
      {"InStr(0, \"\", \"c\")", L(0)},
      {"InStr(7, \"abc\", \"\")", L(7)},
      {"InStr(\"abc\")", L(0)},
      {"InStr(\"ABC\", \"b\")", L(0)},
      {"InStr(1, \"ABC\", \"b\", 1)", L(2)},
      {"InStr(5, \"abc\", \"c\")", L(0)},
      {"InStrRev(\"abcabc\", \"c\")", L(6)},
      {"InStrRev(\"abcabc\", \"c\", 5)", L(3)},
      {"InStrRev(\"abcabc\", \"C\", , 1)", L(6)},
      {"InStrRev(\"abc\", \"x\")", L(0)},
      {"Replace(\"aaa\", \"a\", \"b\")", S("bbb")},
      {"Replace(\"aaa\", \"a\", \"b\", 1, 2)", S("bba")},
      {"Replace(\"aaa\", \"a\", \"b\", 2)", S("bb")},
      {"Replace(\"aaa\", \"\", \"b\")", S("aaa")},
      {"Replace(\"aaa\", \"a\", \"b\", 1, 0)", S("aaa")},
      {"Replace(\"AbA\", \"a\", \"b\", , , 1)", S("bbb")},
      {"Replace(\"AbA\", \"a\", \"b\")", S("AbA")},
      {"Replace(\"abc\", \"b\", \"x\", 4)", S("")},
      {"Replace(\"aaaa\", \"aa\", \"b\")", S("bb")},
      {"StrComp(\"a\", \"B\")", L(1)},
      {"StrComp(\"a\", \"B\", 1)", L(-1)},
      {"StrComp(\"abc\", \"ABC\", vbTextCompare)", L(0)},
      {"StrComp(Null, \"\")", L(0)},
  });
  // InStr rejects start 0 here, though the same start over an empty text gives 0 above.
  ExpectErrors({
      {"InStr(0, \"abc\", \"c\")", 5},
      {"InStr(Null, \"abc\", \"c\")", 94},
      {"InStrRev(\"abcabc\", \"c\", 0)", 5},
      {"InStrRev(\"abc\", \"c\", -2)", 5},
      {"InStrRev(\"abc\", \"c\", , 77)", 5},
      {"Replace(\"abc\", \"b\", \"x\", 0)", 5},
      {"Replace(\"abc\", \"b\", \"x\", 1, -2)", 5},
      {"StrComp(\"a\", \"b\", Null)", 94},
  });
}

TEST_F(TextBuiltins, FormatTakesItsFormatAsAValue) {
  SetGlobal("f", S("0.00"));
  // Serial 45356 is March 5, 2024, and the fraction is 14:07:09; neither named format below shows
  // the time.
  SetGlobal("when", rt::Variant::FromDate(45356.5882986111));
  // A named format is found whatever its case and outer blanks.
  ExpectValues({
      {"Format(3.5)", S("3.5")},
      {"Format(3.14159, \"0.00\")", S("3.14")},
      {"Format(when, \"Long Date\")", S("Tuesday, March 5, 2024")},
      {"Format$(when, \"  short date  \")", S("3/5/2024")},
      // A format held in a variable is that variable's value.
      {"Format(3.14159, f)", S("3.14")},
      {"Format(Null, \"0.00\")", S("")},
  });
}

}  // namespace
}  // namespace vba
