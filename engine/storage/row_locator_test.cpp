// The one reading and writing of row locator texts: what is a locator and
// what is refused, and that every locator written reads back as itself.
#include "engine/storage/row_locator.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "automation/text.h"

namespace storage {
namespace {

// Runs each text through ParseRowLocator and RowLocatorOf, which must agree. The table holds both
// sides of each limit: slot 65535 and 65536, page 2147483647 and 2147483648. Leading zeros are
// accepted, so several texts can name one row.
TEST(RowLocator, ReadsTwoDigitRunsAndRefusesAnythingElse) {
  const struct {
    std::u16string_view text;
    bool ok;
    int32_t page;
    int32_t slot;
  } cases[] = {
      {u"57|3", true, 57, 3},
      {u"0|0", true, 0, 0},
      {u"2147483647|65535", true, 2147483647, 65535},
      {u"0057|003", true, 57, 3},
      {u"12abc|3", false, 0, 0},
      {u"12|3x", false, 0, 0},
      {u"12|65536", false, 0, 0},
      {u"12|70000", false, 0, 0},
      {u"2147483648|1", false, 0, 0},
      {u"99999999999|1", false, 0, 0},
      {u"123", false, 0, 0},
      {u"", false, 0, 0},
      {u"|", false, 0, 0},
      {u"12|", false, 0, 0},
      {u"|3", false, 0, 0},
      {u"1|2|3", false, 0, 0},
      {u"-1|3", false, 0, 0},
      {u"+1|3", false, 0, 0},
      {u" 1|3", false, 0, 0},
      {u"1|3 ", false, 0, 0},
      {u"1.0|3", false, 0, 0},
      {u"&H10|3", false, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string shown = rt::Utf16ToUtf8(c.text);
    const std::optional<RowLocator> at = ParseRowLocator(c.text);
    // An assertion that stops the test, since the lines below dereference the result.
    ASSERT_EQ(at.has_value(), c.ok) << shown;
    if (c.ok) {
      EXPECT_EQ(at->page, c.page) << shown;
      EXPECT_EQ(at->slot, c.slot) << shown;
      EXPECT_EQ(RowLocatorOf(c.text, u"Test").page, c.page) << shown;
      continue;
    }
    try {
      RowLocatorOf(c.text, u"Test.Source");
      // Reached only when nothing was raised; ADD_FAILURE records the failure without throwing, so
      // the catch does not hide it.
      ADD_FAILURE() << shown << " was read as a locator";
    } catch (const rt::Error& e) {
      EXPECT_EQ(e.number, 5) << shown;
      EXPECT_EQ(e.source, u"Test.Source") << shown;
      // The message must show the refused text in quotes, even when it is empty.
      EXPECT_NE(e.description.find(u"\"" + std::u16string(c.text) + u"\""), std::u16string::npos) << shown;
    }
  }
}

// Writes locators and reads them back, including values past 16 bits on the page side, then checks
// that the order is numeric.
TEST(RowLocator, WrittenLocatorsReadBackAndOrderByPageThenSlot) {
  for (RowLocator at : {RowLocator{1, 0}, RowLocator{57, 3}, RowLocator{65536, 0}, RowLocator{70000, 65535},
                        RowLocator{2147483647, 65535}}) {
    const std::u16string text = FormatRowLocator(at);
    EXPECT_EQ(ParseRowLocator(text), at) << rt::Utf16ToUtf8(text);
  }
  EXPECT_EQ(FormatRowLocator(57, 3), u"57|3");
  // Compared as numbers, not as texts ("10|0" sorts before "9|5" as text).
  EXPECT_LT(*ParseRowLocator(u"9|5"), *ParseRowLocator(u"10|0"));
  // On the same page the slots decide, 5 before 10; as text "9|10" would come first.
  EXPECT_LT(*ParseRowLocator(u"9|5"), *ParseRowLocator(u"9|10"));
}

}  // namespace
}  // namespace storage
