/*
 * Exercises the shared platform object and the text box editors it makes, with real files in a
 * temporary directory where a file is needed. The editor tests drive a fake control reached by
 * member name and then look at the fake's public fields, so what the editor wrote is checked at
 * the control itself. The object is shared by the whole process, so the test that switches on the
 * allow-all state must switch it off again before it ends.
 */
#include "platform/win_pal.h"

#include <gtest/gtest.h>

#include <string>

#include "automation/dispatch.h"
#include "automation/text.h"
#include "sys/fs.h"
#include "sys/test_util.h"

namespace platform {
namespace {

using sys::testing::TempDir;

TEST(WinPalObject, EveryAccessorReachesTheSameObject) {
  const std::shared_ptr<IWinPal> a = GetWinPal();
  EXPECT_EQ(a, GetWinPal());
  EXPECT_EQ(a->GetFiles(), WinPalFiles());
  EXPECT_EQ(a->GetShell(), WinPalShell());
  EXPECT_EQ(a->GetInterop(), WinPalInterop());
  // State set through one view is seen through another.
  WinPalInterop()->SetAllowAll(true);
  EXPECT_TRUE(a->GetInterop()->IsProcedureAllowed(u"gdi32", u"BitBlt"));
  // Switching off through the other view proves the sharing in both directions and keeps the
  // allow-all state from reaching later tests.
  a->GetInterop()->SetAllowAll(false);
  EXPECT_FALSE(WinPalInterop()->IsProcedureAllowed(u"gdi32", u"BitBlt"));
}

TEST(WinPalObject, RootOperations) {
  const auto pal = GetWinPal();
  EXPECT_EQ(pal->GetPlatformName(), u"WINDOWS");

  // Each kind of break becomes one CR LF. In "x\r\r\ny" the first CR stands alone and the second
  // pairs with the LF, so two breaks come out, not three.
  struct Case {
    std::u16string in, out;
  } newlines[] = {
      {u"a\rb\nc\r\nd", u"a\r\nb\r\nc\r\nd"},
      {u"x\r\r\ny", u"x\r\n\r\ny"},
      {u"\n\n", u"\r\n\r\n"},
      {u"", u""},
  };
  for (const Case& c : newlines) EXPECT_EQ(pal->NormalizeNewlines(c.in), c.out);

  std::shared_ptr<rt::Dictionary> d1 = NewDictionary(), d2 = pal->NewDictionary();
  ASSERT_TRUE(d1 && d2);
  // The two must be separate dictionaries: the key added to d1 has to leave d2 with a count of 0.
  EXPECT_NE(d1, d2);
  d1->Add(rt::Variant(u"k"), rt::Variant(int32_t{1}));
  EXPECT_FALSE(d1->Exists(rt::Variant(u"K")));  // keys compared exactly
  EXPECT_EQ(d2->Count(), 0);

  const auto ui = pal->GetUiDefaults();
  EXPECT_EQ(ui->GetMonospaceFontName(), u"Consolas");
  EXPECT_EQ(ui->GetUiFontName(), u"Segoe UI");
  EXPECT_EQ(ui->GetAltUiFontName(), u"Segoe UI");
  EXPECT_EQ(ui->GetUiFontSize(), 9.0f);
  const auto shell = WinPalShell();
  EXPECT_EQ(shell->ReservedText(), u"");
  EXPECT_FALSE(shell->ReservedRequest(u"x"));
  EXPECT_FALSE(shell->ReservedFlag());
}

TEST(WinPalObject, SetFileLength) {
  TempDir d;
  const auto pal = GetWinPal();
  const std::string f = d / "f";
  EXPECT_FALSE(pal->SetFileLength(rt::Utf8ToUtf16(f), 10));
  EXPECT_FALSE(sys::FileExists(f));  // nothing is created
  sys::WriteFileAtomic(f, "abc");
  EXPECT_TRUE(pal->SetFileLength(rt::Utf8ToUtf16(f), 10));
  // The length 10 is given because the literal holds zero bytes: without it the string would end
  // at "abc" and the seven padding bytes would go unchecked.
  EXPECT_EQ(sys::ReadFileBytes(f), std::string("abc\0\0\0\0\0\0\0", 10));
  EXPECT_TRUE(pal->SetFileLength(rt::Utf8ToUtf16(f), 0));
  EXPECT_EQ(sys::FileSize(f), 0u);
  // A negative length and a path that names a directory are both refused with false.
  EXPECT_FALSE(pal->SetFileLength(rt::Utf8ToUtf16(f), -1));
  EXPECT_FALSE(pal->SetFileLength(rt::Utf8ToUtf16(d.path()), 0));
}

// A text box reached by member name, with or without SelColor, holding its
// text with the line breaks given to it.
class FakeTextBox : public rt::Object {
 public:
  explicit FakeTextBox(bool rich) : rich_(rich) {}
  std::u16string text;
  int32_t selStart = 0, selLength = 0, selColor = -1;
  bool textFails = false;

  std::u16string TypeName() const override { return u"TextBox"; }
  // The table is static and shared by all boxes, so its handlers take the box as a parameter and
  // keep no state of their own.
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override {
    using M = rt::DispatchTable<FakeTextBox>;
    static const M plain(u"Text", {
        M::Prop(u"Text",
                [](FakeTextBox& b, rt::Args) -> rt::Variant {
                  if (b.textFails) rt::Raise(5, u"TextBox");
                  return b.text;
                },
                [](FakeTextBox& b, rt::Args a) { b.text = rt::ToText(a.back().value()); }),
        M::Prop(u"SelStart", [](FakeTextBox& b, rt::Args) -> rt::Variant { return b.selStart; },
                [](FakeTextBox& b, rt::Args a) { b.selStart = rt::ToLong(a.back().value()); }),
        M::Prop(u"SelLength", [](FakeTextBox& b, rt::Args) -> rt::Variant { return b.selLength; },
                [](FakeTextBox& b, rt::Args a) { b.selLength = rt::ToLong(a.back().value()); }),
    });
    // A plain box lets SelColor fall through to the table, which does not list it; that is how a
    // control without the member is imitated.
    if (rich_ && rt::UpperEquals(name, u"SelColor")) {
      // Only a Let stores a colour; every kind of call returns the current one.
      if (kind == rt::CallKind::Let) selColor = rt::ToLong(args.back().value());
      return selColor;
    }
    return plain.Invoke(*this, name, kind, args);
  }

 private:
  bool rich_;
};

TEST(TextBoxEditor, CaretLineAndColumn) {
  struct Case {
    std::u16string text;
    int32_t caret, line, column;
  } cases[] = {
      {u"ab\r\ncd", 5, 2, 2},
      {u"ab\r\ncd", 0, 1, 1},
      {u"ab\ncd\nef", 7, 3, 2},  // a Qt text control holds LF alone
      {u"ab\ncd", 3, 2, 1},
      {u"ab\r\ncd", 3, 1, 4},    // between CR and LF: still on the first line
      {u"abc", 10, 1, 11},       // a caret past the end keeps its own position
  };
  auto box = std::make_shared<FakeTextBox>(false);
  auto editor = GetWinPal()->NewTextBoxEditor(box);
  for (const Case& c : cases) {
    editor->SetText(c.text);
    editor->SelectRange(c.caret, 0);
    EXPECT_EQ(editor->GetText(), c.text);
    EXPECT_EQ(editor->GetCaretLine(), c.line) << rt::Utf16ToUtf8(c.text) << " @" << c.caret;
    EXPECT_EQ(editor->GetCaretColumn(), c.column) << rt::Utf16ToUtf8(c.text) << " @" << c.caret;
  }
  // A text that cannot be read: line 1, the column from the caret alone.
  box->textFails = true;
  // Set on the box directly; the column is then 4 + 1 = 5, as no line start can be found.
  box->selStart = 4;
  EXPECT_EQ(editor->GetText(), u"");
  EXPECT_EQ(editor->GetCaretLine(), 1);
  EXPECT_EQ(editor->GetCaretColumn(), 5);
}

TEST(TextBoxEditor, RangesColoursAndMissingMembers) {
  auto rich = std::make_shared<FakeTextBox>(true);
  auto editor = GetWinPal()->NewTextBoxEditor(rich);
  editor->ColorRange(2, 3, 0x0000FF);
  EXPECT_EQ(rich->selStart, 2);
  EXPECT_EQ(rich->selLength, 3);
  EXPECT_EQ(rich->selColor, 0x0000FF);

  auto plain = std::make_shared<FakeTextBox>(false);
  auto plainEditor = GetWinPal()->NewTextBoxEditor(plain);
  plainEditor->ColorRange(1, 4, 0x00FF00);  // no SelColor: the range is still selected
  EXPECT_EQ(plain->selStart, 1);
  EXPECT_EQ(plain->selLength, 4);

  auto unbound = GetWinPal()->NewTextBoxEditor(nullptr);
  unbound->SetText(u"x");
  unbound->SelectRange(1, 1);
  unbound->ColorRange(1, 1, 1);
  EXPECT_EQ(unbound->GetText(), u"");
  EXPECT_EQ(unbound->GetCaretLine(), 0);
  EXPECT_EQ(unbound->GetCaretColumn(), 0);

  // The editor keeps its control alive.
  std::weak_ptr<FakeTextBox> watch = plain;
  // The weak pointer owns nothing, so once the test's own reference is gone only the editor can
  // keep the box alive, and dropping the editor must free it.
  plain.reset();
  EXPECT_FALSE(watch.expired());
  plainEditor.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace platform
