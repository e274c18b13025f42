#include "engine/index/index_check.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page_format.h"

namespace idx {

namespace {

// Deeper than this a tree can only be a cycle.
constexpr int kMaxDepth = 64;

struct LeafLinks {
  int32_t page, prev, next;
};

struct Checker {
  IndexStore& store;
  int32_t root;
  bool strict;
  int32_t owner;
  IndexTreeCheck report;
  std::set<int32_t> seen;
  std::vector<LeafLinks> leaves;
  int leafDepth = -1;

  void Fail(const std::string& m) { report.problems.push_back(m); }

  bool Layout(int32_t p, const Bytes& pg, EntryList& es) {
    const std::string at = "page " + std::to_string(p) + ": ";
    if (pg[0] != page::kTypeLeaf && pg[0] != page::kTypeIntermediate) {
      Fail(at + "type " + std::to_string(pg[0]) + " is not an index page");
      return false;
    }
    int32_t lastEnd = 0;
    try {
      es = ParseIndexPageEntries(pg, lastEnd);
    } catch (const rt::Error&) {
      Fail(at + "entries cannot be restored");
      return false;
    }
    if (!strict) return true;
    if (pg[1] != 1) Fail(at + "byte 1 is not 1");
    if (storage::Le16(pg.data() + page::kFreeSpaceOffset) != page::kEntryAreaSize - lastEnd) Fail(at + "free space");
    const int32_t prefix = storage::Le16(pg.data() + page::kPrefixLengthOffset);
    for (const Bytes& e : es) {
      if (prefix > 0 && static_cast<int32_t>(e.size()) < prefix + page::kPointerSize) {
        Fail(at + "prefix reaches the pointer");
        break;
      }
    }
    Bytes copy = pg;
    LayIndexPageEntries(copy, es, 0, static_cast<int32_t>(es.size()) - 1, prefix);
    if (!std::equal(copy.begin() + page::kBitmaskOffset, copy.end(), pg.begin() + page::kBitmaskOffset)) {
      Fail(at + "bitmask or entry area differs from its entries");
    }
    return true;
  }

  void Walk(int32_t p, int depth, const Bytes* lo, const Bytes* hi) {
    const std::string at = "page " + std::to_string(p) + ": ";
    if (p <= 0 || p >= store.TotalPages()) {
      Fail(at + "outside the file");
      return;
    }
    if (!seen.insert(p).second) {
      Fail(at + "reached twice");
      return;
    }
    if (depth > kMaxDepth) {
      Fail(at + "deeper than " + std::to_string(kMaxDepth) + " levels");
      return;
    }
    ++report.pages;
    const Bytes pg = store.ReadPage(p);
    EntryList es;
    if (!Layout(p, pg, es)) return;
    if (owner > 0 && storage::Le32(pg.data() + page::kOwnerOffset) != owner) {
      Fail(at + "belongs to the definition at page " + std::to_string(storage::Le32(pg.data() + page::kOwnerOffset)));
    }
    if (pg[0] == page::kTypeLeaf) {
      if (leafDepth < 0) leafDepth = depth;
      if (depth != leafDepth) Fail(at + "leaf at another depth");
      if (strict && p != root && es.empty()) Fail(at + "empty leaf in the tree");
      for (size_t i = 0; i < es.size(); ++i) {
        if (es[i].size() < 5) Fail(at + "short entry");
        if (i > 0 && CompareIndexKeys(es[i - 1], es[i]) >= 0) Fail(at + "entries out of order");
        if (lo && CompareEntryKeyParts(es[i], *lo) < 0) Fail(at + "entry below its separator range");
        if (hi && CompareEntryKeyParts(es[i], *hi) > 0) Fail(at + "entry above its separator");
        report.entries.push_back(es[i]);
      }
      leaves.push_back({p, storage::Le32(pg.data() + page::kPrevPageOffset),
                        storage::Le32(pg.data() + page::kNextPageOffset)});
      return;
    }
    const int32_t tail = storage::Le32(pg.data() + page::kTailPageOffset);
    if (tail <= 0 || tail >= store.TotalPages()) Fail(at + "tail page " + std::to_string(tail));
    const Bytes* below = lo;
    for (size_t i = 0; i < es.size(); ++i) {
      if (es[i].size() < 5) Fail(at + "short separator");
      if (i > 0 && CompareEntryKeyParts(es[i - 1], es[i]) > 0) Fail(at + "separators out of order");
      if (lo && CompareEntryKeyParts(es[i], *lo) < 0) Fail(at + "separator below its range");
      if (hi && CompareEntryKeyParts(es[i], *hi) > 0) Fail(at + "separator above its bound");
      Walk(EntryChildPage(es[i]), depth + 1, below, &es[i]);
      below = &es[i];
    }
    if (tail > 0 && tail < store.TotalPages()) Walk(tail, depth + 1, below, hi);
  }
};

// What was found on the index page images checked last, by image: as many
// as a file's page cache holds, so that pages read again unchanged are not
// walked again. An entry keeps its image only weakly (the cache, not this,
// decides how long an image lives); an image is known by its address and its
// owner, so a later image at a freed one's address is not taken for it.
struct CheckedImages : storage::FileEngineState {
  static constexpr size_t kKept = 2048;
  struct Entry {
    std::weak_ptr<const Bytes> image;
    IndexPageFindings findings;
    uint64_t stamp = 0;
  };
  std::unordered_map<const Bytes*, Entry> byImage;
  std::deque<std::pair<const Bytes*, uint64_t>> order;  // oldest first
  uint64_t stamp = 0;
};

CheckedImages& Checked(storage::FileEngine& engine) {
  return storage::StateOf<CheckedImages>(engine, storage::EngineStateKind::CheckedIndexPages);
}

}  // namespace

IndexPageFindings CheckIndexPage(const Bytes& pg) {
  IndexPageFindings f;
  if (pg.size() != static_cast<size_t>(page::kPageSize)) {
    f.damage = "is not a whole page";
    return f;
  }
  const uint8_t type = pg[page::kTypeOffset];
  if (type != page::kTypeLeaf && type != page::kTypeIntermediate) {
    f.damage = "has type " + std::to_string(type) + ", that of no index page";
    return f;
  }
  const bool leaf = type == page::kTypeLeaf;
  try {
    IndexEntryCursor e(pg);
    Bytes previous;
    while (e.Next()) {
      if (e.size() <= static_cast<size_t>(page::kPointerSize)) {
        f.damage = "holds an entry with no key before its pointer";
        return f;
      }
      f.last.resize(e.size());
      e.CopyTo(f.last.data());
      if (!f.any) {
        f.first = f.last;
      } else if (leaf ? CompareIndexKeys(previous, f.last) >= 0 : CompareEntryKeyParts(previous, f.last) > 0) {
        f.damage = "holds entries out of key order";
        return f;
      }
      f.any = true;
      previous = f.last;
    }
  } catch (const rt::Error& e) {
    // The reading's own error says which entry failed.
    f.damage = "holds entries that cannot be restored (" + rt::Utf16ToUtf8(e.description) + ")";
  }
  return f;
}

namespace {

IndexPageFindings& Remember(storage::FileEngine& engine, const storage::PageRef& image,
                            IndexPageFindings findings) {
  CheckedImages& c = Checked(engine);
  CheckedImages::Entry& e = c.byImage[image.get()];
  e.image = image;
  e.findings = std::move(findings);
  e.stamp = ++c.stamp;
  c.order.emplace_back(image.get(), e.stamp);
  while (c.order.size() > CheckedImages::kKept) {
    const auto [oldest, stamp] = c.order.front();
    c.order.pop_front();
    // An address checked again since has a newer stamp: that entry stays.
    if (const auto it = c.byImage.find(oldest); it != c.byImage.end() && it->second.stamp == stamp) c.byImage.erase(it);
  }
  return e.findings;  // the entries erased were others: references to this one hold
}

// What was found on the image when it was checked; null when it was not.
const IndexPageFindings* Known(storage::FileEngine& engine, const storage::PageRef& image) {
  CheckedImages& c = Checked(engine);
  const auto it = c.byImage.find(image.get());
  if (it == c.byImage.end()) return nullptr;
  const std::weak_ptr<const Bytes>& known = it->second.image;
  return !known.expired() && !known.owner_before(image) && !image.owner_before(known) ? &it->second.findings : nullptr;
}

}  // namespace

const IndexPageFindings& CheckIndexPage(storage::FileEngine& engine, const storage::PageRef& image) {
  if (const IndexPageFindings* known = Known(engine, image)) return *known;
  return Remember(engine, image, CheckIndexPage(*image));
}

void TakeIndexPageAsChecked(storage::FileEngine& engine, const storage::PageRef& before,
                            const storage::PageRef& after) {
  if (!before || !after) return;
  const bool indexPage = before->size() > page::kTypeOffset &&
                         ((*before)[page::kTypeOffset] == page::kTypeLeaf || (*before)[page::kTypeOffset] == page::kTypeIntermediate);
  const IndexPageFindings* known = indexPage ? Known(engine, before) : nullptr;
  if (!indexPage || (known && known->damage.empty())) Remember(engine, after, IndexPageFindings{});
}

std::string IndexBoundsDamage(const IndexPageFindings& f, const Bytes* low, const Bytes* high) {
  if (!f.any) return {};
  if (low && CompareEntryKeyParts(f.first, *low) < 0) return "holds a key below the separator before it";
  if (high && CompareEntryKeyParts(f.last, *high) > 0) return "holds a key above its separator";
  return {};
}

IndexTreeCheck CheckIndexTree(IndexStore& store, int32_t root, bool strict, int32_t owner) {
  Checker c{store, root, strict, owner, {}, {}, {}};
  c.Walk(root, 1, nullptr, nullptr);
  c.report.depth = c.leafDepth;
  for (size_t i = 0; i < c.leaves.size(); ++i) {
    const int32_t prev = i == 0 ? 0 : c.leaves[i - 1].page;
    const int32_t next = i + 1 == c.leaves.size() ? 0 : c.leaves[i + 1].page;
    if (c.leaves[i].prev != prev || c.leaves[i].next != next) {
      c.Fail("leaf " + std::to_string(c.leaves[i].page) + ": chain links");
    }
  }
  const EntryList& e = c.report.entries;
  for (size_t i = 1; i < e.size(); ++i) {
    if (CompareEntryKeyParts(e[i - 1], e[i]) > 0) {
      c.Fail("keys out of order across leaves");
      break;
    }
  }
  return std::move(c.report);
}

}  // namespace idx
