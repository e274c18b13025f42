#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/index/index_check.h"
#include "engine/index/index_page.h"
#include "engine/index/index_page_format.h"
#include "engine/storage/file_engine.h"

namespace idx {
namespace {

// A leaf of three entries (a one-byte key, then a row pointer).
Bytes Leaf(uint8_t a, uint8_t b, uint8_t c) {
  Bytes page = EmptyLeafPage(2);
  const EntryList entries{{0x7F, a, 0, 0, 1, 0}, {0x7F, b, 0, 0, 1, 1}, {0x7F, c, 0, 0, 1, 2}};
  const int32_t used = LayIndexPageEntries(page, entries, 0, 2, 0);
  storage::PutLe16(page.data() + page::kFreeSpaceOffset, static_cast<uint32_t>(page::kEntryAreaSize - used));
  return page;
}

storage::PageRef Image(const Bytes& page) { return std::make_shared<const Bytes>(page); }

TEST(IndexCheckMemo, FindingsFollowThePageBytesWhicheverImageHoldsThem) {
  storage::FileEngine engine;
  const Bytes sound = Leaf(1, 2, 3), outOfOrder = Leaf(1, 3, 2);
  ASSERT_TRUE(CheckIndexPage(sound).damage.empty());
  ASSERT_FALSE(CheckIndexPage(outOfOrder).damage.empty());

  // Read again into a new image (the cache let the page go): the same
  // findings, first and last entries included.
  const storage::PageRef first = Image(sound);
  const IndexPageFindings found = CheckIndexPage(engine, first);
  const IndexPageFindings again = CheckIndexPage(engine, Image(sound));
  EXPECT_TRUE(again.damage.empty());
  EXPECT_EQ(again.first, found.first);
  EXPECT_EQ(again.last, (Bytes{0x7F, 3, 0, 0, 1, 2}));

  // Changed bytes are walked on their own, before and after the sound ones.
  const storage::PageRef damaged = Image(outOfOrder);
  EXPECT_EQ(CheckIndexPage(engine, damaged).damage, "holds entries out of key order");
  EXPECT_TRUE(CheckIndexPage(engine, first).damage.empty());
  EXPECT_EQ(CheckIndexPage(engine, damaged).damage, "holds entries out of key order");

  // By page number: once the file changed, a page read again is walked on
  // its own bytes, not on those it held before.
  EXPECT_TRUE(CheckIndexPage(engine, Image(sound), 9).damage.empty());
  ++engine.changes;
  EXPECT_EQ(CheckIndexPage(engine, Image(outOfOrder), 9).damage, "holds entries out of key order");
  // While it stands, a damaged page stays damaged and a sound one keeps its
  // first and last entries.
  EXPECT_EQ(CheckIndexPage(engine, Image(outOfOrder), 9).damage, "holds entries out of key order");
  ASSERT_TRUE(CheckIndexPage(engine, Image(sound), 10).damage.empty());
  const IndexPageFindings byNumber = CheckIndexPage(engine, Image(sound), 10);
  EXPECT_TRUE(byNumber.damage.empty() && byNumber.any);
  EXPECT_EQ(byNumber.first, found.first);
  EXPECT_EQ(byNumber.last, found.last);
}

TEST(IndexCheckMemo, PagesMetAgainAreNotWalkedAgain) {
  // As many leaves as a lookup meets in an index of a few hundred thousand
  // rows, each read again into a new image: the second pass walks none,
  // whatever slots their fingerprints share.
  storage::FileEngine engine;
  std::vector<Bytes> leaves;
  for (int i = 0; i < 600; ++i) leaves.push_back(Leaf(static_cast<uint8_t>(i % 200), static_cast<uint8_t>(200 + i / 200), 250));
  for (const Bytes& leaf : leaves) (void)CheckIndexPage(engine, Image(leaf));
  const uint64_t walked = IndexPagesWalked(engine);
  EXPECT_EQ(walked, leaves.size());
  for (const Bytes& leaf : leaves) EXPECT_TRUE(CheckIndexPage(engine, Image(leaf)).damage.empty());
  EXPECT_EQ(IndexPagesWalked(engine), walked);
}

TEST(IndexCheckMemo, OnlyASoundPageHandsItsCheckToTheUpkeepsWrite) {
  struct Case {
    const char* name;
    bool beforeDamaged;
    bool beforeChecked;
    bool taken;  // the written image passes without a walk (no first or last entry known)
  };
  const Case cases[] = {
      {"checked sound", false, true, true},
      {"checked damaged", true, true, false},
      {"never checked", false, false, false},
  };
  for (const Case& c : cases) {
    storage::FileEngine engine;
    const storage::PageRef before = Image(c.beforeDamaged ? Leaf(1, 3, 2) : Leaf(1, 2, 3));
    if (c.beforeChecked) (void)CheckIndexPage(engine, before);
    const storage::PageRef after = Image(Leaf(4, 5, 6));
    TakeIndexPageAsChecked(engine, before, after);
    EXPECT_EQ(!CheckIndexPage(engine, after).any, c.taken) << c.name;
  }
}

TEST(IndexCheckMemo, ConfirmedLeafLinksLastUntilTheFileChanges) {
  storage::FileEngine engine;
  EXPECT_FALSE(LeafLinkConfirmed(engine, 7, 6));
  NoteLeafLinkConfirmed(engine, 7, 6);
  EXPECT_TRUE(LeafLinkConfirmed(engine, 7, 6));
  EXPECT_FALSE(LeafLinkConfirmed(engine, 7, 5));  // the leaf now names another neighbour
  ++engine.changes;
  EXPECT_FALSE(LeafLinkConfirmed(engine, 7, 6));
}

}  // namespace
}  // namespace idx
