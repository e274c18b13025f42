#include "engine/index/index_check.h"

#include <algorithm>
#include <bit>
#include <cstring>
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

// What was found on index pages checked, kept two ways. By content: a
// fingerprint of the page's bytes (two independent 64-bit lanes) leads to
// the findings, so a page the cache let go and read again unchanged is not
// walked again (the pages of a large file's index do not all stay cached).
// That table grows with the pages met, from 4096 slots to kMaxByContent,
// in sets of slots by their fingerprint. By image: the shared images met
// last and their fingerprints, so that an image met again is not
// fingerprinted again; an image is known by its address and its owner, so a
// later image at a freed one's address is not taken for it. Images the
// index upkeep wrote from checked ones are known by image only, with no
// first or last entry.
struct Fingerprint {
  uint64_t a = 0, b = 0;
  bool operator==(const Fingerprint&) const = default;
};

Fingerprint FingerprintOf(const Bytes& page) {
  // Four lanes of multiply-and-rotate over 8-byte words, folded into two.
  constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
  uint64_t l[4] = {k1, k2, k1 ^ 0x5851F42D4C957F2Dull, k2 ^ 0x14057B7EF767814Full};
  const uint8_t* p = page.data();
  const size_t n = page.size() / 32;
  for (size_t i = 0; i < n; ++i, p += 32) {
    for (int j = 0; j < 4; ++j) {
      uint64_t w;
      std::memcpy(&w, p + 8 * j, 8);
      l[j] = std::rotl(l[j] ^ (w * k2), 31) * k1;
    }
  }
  for (size_t i = n * 32; i < page.size(); ++i) l[i & 3] = (l[i & 3] ^ page[i]) * k1;
  const auto mix = [](uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return x;
  };
  return {mix(l[0] ^ std::rotl(l[1], 17) ^ page.size()), mix(l[2] ^ std::rotl(l[3], 29) ^ (page.size() << 1))};
}

struct CheckedPages : storage::FileEngineState {
  static constexpr size_t kByImage = 4096;
  static constexpr size_t kMinByContent = 4096;
  static constexpr size_t kMaxByContent = size_t{1} << 13;
  struct ByImage {
    std::weak_ptr<const Bytes> image;
    Fingerprint print;
    bool upkeep = false;  // taken as checked from the upkeep's write: no findings of its own
    uint64_t stamp = 0;   // when it was last put (imageOrder)
  };
  struct ByContent {
    Fingerprint print;
    bool used = false;
    IndexPageFindings findings;
  };
  // By address, as many as kByImage, the oldest put going first: a table of
  // slots by address lost most of the upkeep's images, whose addresses the
  // allocator hands out again and again to other short-lived images.
  std::unordered_map<const Bytes*, ByImage> byImage;
  std::deque<std::pair<const Bytes*, uint64_t>> imageOrder;  // oldest first
  uint64_t imageStamp = 0;
  std::vector<ByContent> byContent = std::vector<ByContent>(kMinByContent);
  size_t storedSinceGrowth = 0;
  uint64_t walks = 0;  // pages walked: not found by image or content
  // While the file's change mark stands at mark, what was found about pages
  // by number: each page's fingerprint as last read (a page read again
  // holds the same bytes until the file changes), and the leaves whose
  // previous leaf was found to name them back.
  std::unordered_map<int32_t, Fingerprint> printOfPage;
  std::unordered_map<int32_t, int32_t> confirmedLinks;
  // And the pages found sound, by number, with their first and last entries
  // one after the other in soundKeys: a page read again is then neither
  // fingerprinted nor walked, however many pages the index has (a search of
  // an index of more leaves than the table of findings holds walked the
  // leaf it read on every search). Writes move the mark, so this holds only
  // what reads met since the last write.
  struct SoundPage {
    uint32_t at = 0;
    uint16_t firstSize = 0, lastSize = 0;
    bool any = false;
  };
  static constexpr size_t kMaxSoundPages = size_t{1} << 16;
  static constexpr size_t kMaxSoundKeyBytes = size_t{1} << 21;
  std::unordered_map<int32_t, SoundPage> soundPages;
  Bytes soundKeys;
  IndexPageFindings recalled;  // the findings of a sound page handed out last
  uint64_t mark = 0;

  // Forgets what was found by page number once the file changed; the page
  // prints and leaf links also once they hold as many pages as the table of
  // findings.
  void Stand(const storage::FileEngine& engine) {
    if (mark != engine.changes) {
      printOfPage.clear();
      confirmedLinks.clear();
      soundPages.clear();
      soundKeys.clear();
      mark = engine.changes;
      return;
    }
    if (printOfPage.size() >= kMaxByContent) printOfPage.clear();
    if (confirmedLinks.size() >= kMaxByContent) confirmedLinks.clear();
  }

  // Notes a page found sound, up to kMaxSoundPages of them and 2 MiB of
  // their entries (entries are shorter than a page: the sizes fit 16 bits).
  void NoteSound(int32_t page, const IndexPageFindings& f) {
    if (!f.damage.empty() || soundPages.size() >= kMaxSoundPages ||
        soundKeys.size() + f.first.size() + f.last.size() > kMaxSoundKeyBytes)
      return;
    SoundPage& e = soundPages[page];
    e.at = static_cast<uint32_t>(soundKeys.size());
    e.firstSize = static_cast<uint16_t>(f.first.size());
    e.lastSize = static_cast<uint16_t>(f.last.size());
    e.any = f.any;
    soundKeys.insert(soundKeys.end(), f.first.begin(), f.first.end());
    soundKeys.insert(soundKeys.end(), f.last.begin(), f.last.end());
  }
  const IndexPageFindings& Recall(const SoundPage& e) {
    const uint8_t* at = soundKeys.data() + e.at;
    recalled.damage.clear();
    recalled.any = e.any;
    recalled.first.assign(at, at + e.firstSize);
    recalled.last.assign(at + e.firstSize, at + e.firstSize + e.lastSize);
    return recalled;
  }

  // The entry of an image met before, else null.
  ByImage* FindImage(const Bytes* address) {
    const auto it = byImage.find(address);
    return it == byImage.end() ? nullptr : &it->second;
  }
  // The entry of an image met now, made or renewed; the oldest past kByImage
  // go (an address put again since keeps its newer entry).
  ByImage& PutImage(const Bytes* address) {
    ByImage& e = byImage[address];
    e.stamp = ++imageStamp;
    imageOrder.emplace_back(address, e.stamp);
    while (imageOrder.size() > kByImage) {
      const auto [oldest, stamp] = imageOrder.front();
      imageOrder.pop_front();
      if (const auto it = byImage.find(oldest); it != byImage.end() && it->second.stamp == stamp) byImage.erase(it);
    }
    return e;  // the entries erased were older: references to this one hold
  }
  // Each fingerprint has a set of kWays slots side by side, the one used
  // last first: pages whose fingerprints share a slot no longer push each
  // other out at every pass (with one slot per fingerprint, an index of a
  // few hundred leaves had pairs of them walked again by every lookup).
  static constexpr size_t kWays = 8;
  ByContent* ContentSet(const Fingerprint& f) { return &byContent[f.a & (byContent.size() - kWays)]; }
  // The findings of that fingerprint, moved to the front of its set; null
  // when they are not kept.
  ByContent* FindContent(const Fingerprint& f) {
    ByContent* set = ContentSet(f);
    for (size_t way = 0; way < kWays && set[way].used; ++way)
      if (set[way].print == f) {
        std::rotate(set, set + way, set + way + 1);
        return set;
      }
    return nullptr;
  }
  // Puts the findings in front of their set, the least recently used going
  // out; doubles the table (up to its bound) once it took as many pages as
  // it has slots.
  ByContent& Store(const Fingerprint& f, IndexPageFindings findings) {
    if (++storedSinceGrowth > byContent.size() && byContent.size() < kMaxByContent) {
      std::vector<ByContent> old = std::exchange(byContent, std::vector<ByContent>(byContent.size() * 2));
      for (size_t i = 0; i < old.size(); i += kWays)
        for (size_t way = kWays; way-- > 0;)  // the one used last goes in last, in front
          if (old[i + way].used) Put(std::move(old[i + way]));
      storedSinceGrowth = 0;
    }
    ByContent e;
    e.print = f;
    e.used = true;
    e.findings = std::move(findings);
    return Put(std::move(e));
  }
  // e, not yet in its set, in front of it.
  ByContent& Put(ByContent e) {
    ByContent* set = ContentSet(e.print);
    std::rotate(set, set + kWays - 1, set + kWays);
    set[0] = std::move(e);
    return set[0];
  }
};

CheckedPages& Checked(storage::FileEngine& engine) {
  return storage::StateOf<CheckedPages>(engine, storage::EngineStateKind::CheckedIndexPages);
}

// The entry, found by the image's address, is of this image and not of an
// earlier one freed at that address.
bool SameImage(const CheckedPages::ByImage& entry, const storage::PageRef& image) {
  return !entry.image.expired() && !entry.image.owner_before(image) && !image.owner_before(entry.image);
}

const IndexPageFindings kTakenAsChecked{};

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
    // Each entry restored once, into the buffer the one before the last
    // left free.
    IndexEntryCursor e(pg);
    Bytes previous, current;
    while (e.Next()) {
      if (e.size() <= static_cast<size_t>(page::kPointerSize)) {
        f.damage = "holds an entry with no key before its pointer";
        return f;
      }
      current.resize(e.size());
      e.CopyTo(current.data());
      if (!f.any) {
        f.first = current;
      } else if (leaf ? CompareIndexKeys(previous, current) >= 0 : CompareEntryKeyParts(previous, current) > 0) {
        f.damage = "holds entries out of key order";
        f.last = std::move(current);
        return f;
      }
      f.any = true;
      std::swap(previous, current);
    }
    f.last = std::move(previous);
  } catch (const rt::Error& e) {
    // The reading's own error says which entry failed.
    f.damage = "holds entries that cannot be restored (" + rt::Utf16ToUtf8(e.description) + ")";
  }
  return f;
}

const IndexPageFindings& CheckIndexPage(storage::FileEngine& engine, const storage::PageRef& image, int32_t page) {
  CheckedPages& c = Checked(engine);
  const CheckedPages::ByImage* found = c.FindImage(image.get());
  const bool known = found && SameImage(*found, image);
  if (known && found->upkeep) return kTakenAsChecked;
  // A page read again while the file stands holds the bytes it held.
  if (page >= 0) {
    c.Stand(engine);
    if (const auto sound = c.soundPages.find(page); sound != c.soundPages.end()) return c.Recall(sound->second);
  }
  Fingerprint print;
  if (known) {
    print = found->print;
  } else {
    const auto byPage = page >= 0 ? c.printOfPage.find(page) : c.printOfPage.end();
    if (byPage != c.printOfPage.end()) {
      print = byPage->second;
    } else {
      print = FingerprintOf(*image);
      if (page >= 0) c.printOfPage[page] = print;
    }
  }
  if (!known) {
    CheckedPages::ByImage& seen = c.PutImage(image.get());
    seen.image = image;
    seen.print = print;
    seen.upkeep = false;
  }
  const IndexPageFindings* stored = nullptr;
  if (const CheckedPages::ByContent* kept = c.FindContent(print)) {
    stored = &kept->findings;
  } else {
    ++c.walks;
    stored = &c.Store(print, CheckIndexPage(*image)).findings;
  }
  if (page >= 0) c.NoteSound(page, *stored);
  return *stored;
}

void TakeIndexPageAsChecked(storage::FileEngine& engine, const storage::PageRef& before,
                            const storage::PageRef& after) {
  if (!before || !after) return;
  const bool indexPage = before->size() > page::kTypeOffset &&
                         ((*before)[page::kTypeOffset] == page::kTypeLeaf || (*before)[page::kTypeOffset] == page::kTypeIntermediate);
  if (indexPage) {
    // Only an image checked sound (by image, or by content when the cache
    // still held it unchanged) hands its standing on.
    CheckedPages& c = Checked(engine);
    const CheckedPages::ByImage* seen = c.FindImage(before.get());
    if (!seen || !SameImage(*seen, before)) return;
    if (!seen->upkeep) {
      const CheckedPages::ByContent* kept = c.FindContent(seen->print);
      if (!kept || !kept->findings.damage.empty()) return;
    }
  }
  CheckedPages::ByImage& taken = Checked(engine).PutImage(after.get());
  taken.image = after;
  taken.print = {};
  taken.upkeep = true;
}

uint64_t IndexPagesWalked(storage::FileEngine& engine) { return Checked(engine).walks; }

bool LeafLinkConfirmed(storage::FileEngine& engine, int32_t leaf, int32_t previous) {
  CheckedPages& c = Checked(engine);
  c.Stand(engine);
  const auto it = c.confirmedLinks.find(leaf);
  return it != c.confirmedLinks.end() && it->second == previous;
}

void NoteLeafLinkConfirmed(storage::FileEngine& engine, int32_t leaf, int32_t previous) {
  CheckedPages& c = Checked(engine);
  c.Stand(engine);
  c.confirmedLinks[leaf] = previous;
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
