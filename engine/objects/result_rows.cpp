/*
 * Turns pushed values into 16-byte cells, with text characters in separate blocks, and rebuilds
 * Variants from them on demand. Text is stored before its cell is made, and the cell keeps the
 * text's block and offset, so that address still holds after the block goes to the scratch file.
 * Starting a new block is what may trigger spilling; reads then find an empty vector and fetch the
 * block through a small cache. Adding, dropping a partial row and spilling share one value count,
 * from which block, row and column are worked out.
 */
#include "engine/objects/result_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/storage/file_errors.h"
#include "sys/scratch_file.h"

namespace objects {

namespace {

constexpr size_t kNoBlock = std::numeric_limits<size_t>::max();
constexpr char16_t kSource[] = u"Recordset";

}  // namespace

// A block in the file has an empty vector in cells_ or texts_ (a block in
// memory never is: it is made for the value that goes into it).
struct ResultRows::Spill {
  sys::ScratchFile file;
  std::vector<uint64_t> cellsAt;    // per block of cells: its offset in the file
  std::vector<uint64_t> textsAt;    // per text block: its offset
  std::vector<uint32_t> textUnits;  // per text block: its length
  struct CachedCells {
    size_t block = kNoBlock;
    std::vector<Cell> cells;
  };
  struct CachedText {
    size_t block = kNoBlock;
    std::vector<char16_t> units;
  };
  // A block has one possible slot, its number modulo the slot count, so neighbouring blocks do not
  // evict each other when there are at least two slots. With 8 slots, blocks 3 and 11 compete for
  // slot 3.
  std::vector<CachedCells> cells;  // read back, by block modulo their number
  std::vector<CachedText> texts;

  Spill(size_t cached) : cells(cached), texts(cached) {}

  // Writes at the current end of the file and returns that offset; the caller must keep it, as the
  // file itself records no block boundaries.
  uint64_t Append(const void* data, size_t bytes) {
    const uint64_t at = file.Size();
    storage::WithFileErrors(kSource, [&] {
      file.WriteAt(at, data, bytes);
      return 0;
    });
    return at;
  }
  void Read(uint64_t at, void* data, size_t bytes) const {
    storage::WithFileErrors(kSource, [&] {
      file.ReadAt(at, data, bytes);
      return 0;
    });
  }
};

// At least one column, because row counts and row starts are found by dividing by columns_.
ResultRows::ResultRows(size_t columns) : columns_(std::max<size_t>(columns, 1)) {}

// Defined here, where Spill is complete, since the unique_ptr member needs the full type to delete
// it.
ResultRows::~ResultRows() = default;

void ResultRows::SetMemoryBound(size_t residentBytes, size_t cachedBlocks) {
  residentLimit_ = residentBytes;
  cachedBlocks_ = std::max<size_t>(cachedBlocks, 1);
}

// Resizing empties the slots of an existing cache, because the modulo that places blocks changes
// with their number. Text views into blocks read back earlier end here.
void ResultRows::SetCachedBlocks(size_t blocks) {
  cachedBlocks_ = std::max<size_t>(blocks, 1);
  if (spill_) {
    spill_->cells.assign(cachedBlocks_, {});
    spill_->texts.assign(cachedBlocks_, {});
  }
}

size_t ResultRows::RowsInCachedBlocks() const {
  // One block is held back because a run seldom starts on a block boundary. With 8 cached blocks
  // and 5 columns, 7 * 4096 / 5 gives 5734 rows, whose 28670 cells touch at most 8 blocks wherever
  // they begin.
  return std::max<size_t>(1, (cachedBlocks_ > 1 ? cachedBlocks_ - 1 : 1) * kCellsPerBlock / columns_);
}

// The returned reference is good until the next value is added: growth or spilling may then free
// the memory behind it.
ResultRows::Cell& ResultRows::NextCell() {
  const size_t block = values_ >> kCellBits;
  if (block == cells_.size()) {
    cells_.emplace_back();
    if (block > 0) cells_.back().reserve(kCellsPerBlock);
    // A block is charged at its full 64 KB even while the first one is still growing, so the same
    // amount can be taken off when it spills.
    residentBytes_ += kCellsPerBlock * sizeof(Cell);
    if (residentBytes_ > residentLimit_) SpillFilledBlocks();
  }
  ++values_;
  return cells_[block].emplace_back();
}

void ResultRows::SpillFilledBlocks() {
  // Filled: every block of cells before the one where the row being built
  // starts (a partial row may still be dropped), every text block but the
  // last. The oldest go first.
  const size_t cellsFilled = (values_ - values_ % columns_) >> kCellBits;
  const size_t textsFilled = texts_.empty() ? 0 : texts_.size() - 1;
  if (cellsChecked_ >= cellsFilled && textsChecked_ >= textsFilled) return;
  if (!spill_) spill_ = std::make_unique<Spill>(cachedBlocks_);
  Spill& spill = *spill_;
  for (; cellsChecked_ < cellsFilled && residentBytes_ > residentLimit_; ++cellsChecked_) {
    std::vector<Cell>& block = cells_[cellsChecked_];
    spill.cellsAt.resize(cellsChecked_ + 1, 0);
    spill.cellsAt[cellsChecked_] = spill.Append(block.data(), block.size() * sizeof(Cell));
    // Swapping with a temporary releases the memory, which clear() would not have to do, and
    // leaves the empty vector that marks the block as spilled.
    std::vector<Cell>().swap(block);
    residentBytes_ -= kCellsPerBlock * sizeof(Cell);
  }
  for (; textsChecked_ < textsFilled && residentBytes_ > residentLimit_; ++textsChecked_) {
    std::vector<char16_t>& block = texts_[textsChecked_];
    spill.textsAt.resize(textsChecked_ + 1, 0);
    spill.textUnits.resize(textsChecked_ + 1, 0);
    spill.textsAt[textsChecked_] = spill.Append(block.data(), block.size() * sizeof(char16_t));
    spill.textUnits[textsChecked_] = static_cast<uint32_t>(block.size());
    residentBytes_ -= std::max(block.capacity(), kTextBlockUnits) * sizeof(char16_t);
    std::vector<char16_t>().swap(block);
  }
}

bool ResultRows::CellsSpilled(size_t block) const { return cells_[block].empty(); }
bool ResultRows::TextSpilled(size_t block) const { return texts_[block].empty(); }

const char16_t* ResultRows::TextAt(uint64_t at) const {
  const size_t block = static_cast<size_t>(at >> 32);
  const size_t offset = static_cast<size_t>(at & 0xFFFFFFFFu);
  if (!TextSpilled(block)) return texts_[block].data() + offset;
  Spill::CachedText& cached = spill_->texts[block % spill_->texts.size()];
  if (cached.block != block) {
    // The slot is disowned until the read succeeds; if the read throws, half-filled units are not
    // taken for a valid block later.
    cached.block = kNoBlock;
    cached.units.resize(spill_->textUnits[block]);
    spill_->Read(spill_->textsAt[block], cached.units.data(), cached.units.size() * sizeof(char16_t));
    cached.block = block;
  }
  return cached.units.data() + offset;
}

uint64_t ResultRows::StoreText(std::u16string_view text) {
  const size_t n = text.size();
  // Zero is also the address of the first stored text, so readers must test the length before they
  // call TextAt; block 0 may not even exist.
  if (n == 0) return 0;  // read back without a block
  RecentText* recent = nullptr;
  if (n <= kRecentMaxUnits && values_ >= kRecentFromValues) {
    // The length, the first unit and the last four pick the slot: cheap,
    // and a clash only costs a text stored twice.
    uint64_t tail = 0;
    const size_t last = std::min<size_t>(n, 4);
    std::memcpy(&tail, text.data() + n - last, last * sizeof(char16_t));
    const uint64_t hash = (tail ^ (uint64_t{text[0]} << 48) ^ n) * 0x9E3779B97F4A7C15ull;
    if (!recent_) recent_ = std::make_unique<RecentText[]>(size_t{1} << kRecentBits);
    // The top 10 bits of the hash give a slot from 0 to 1023. Texts such as "ab-one-cdef" and
    // "ab-two-cdef" share a slot, so the full comparison below decides whether they are equal.
    recent = &recent_[hash >> (64 - kRecentBits)];
    // A text in a block gone to the file is not read back to be shared.
    if (recent->length == n && !TextSpilled(static_cast<size_t>(recent->at >> 32)) &&
        std::memcmp(TextAt(recent->at), text.data(), n * sizeof(char16_t)) == 0)
      return recent->at;
  }
  // A text that does not fit the last block starts a new one; a text longer
  // than a block gets one of its own, and the next text starts another.
  bool made = false;
  if (texts_.empty() || texts_.back().size() + n > kTextBlockUnits) {
    const bool first = texts_.empty();
    texts_.emplace_back();
    if (!first) texts_.back().reserve(std::max(n, kTextBlockUnits));
    residentBytes_ += std::max(n, kTextBlockUnits) * sizeof(char16_t);
    made = true;
  }
  std::vector<char16_t>& block = texts_.back();
  // Taken before the insert, while the block's size is still the offset where this text will
  // start: 100 units already in the third block give 2 << 32 | 100.
  const uint64_t at = (static_cast<uint64_t>(texts_.size() - 1) << 32) | block.size();
  block.insert(block.end(), text.begin(), text.end());
  if (recent) *recent = {at, static_cast<uint32_t>(n)};
  // Runs after the text is in place; the block just made is the last one and so is not itself
  // spilled.
  if (made && residentBytes_ > residentLimit_) SpillFilledBlocks();
  return at;
}

inline void ResultRows::AddText(std::u16string_view text) {
  // The text must be stored before the cell is made. With one column, the 4096th cell completes
  // its block, and a spill started by StoreText would then write and free that block before the
  // cell was filled in.
  const uint64_t at = StoreText(text);
  Cell& cell = NextCell();
  cell.kind = static_cast<uint16_t>(rt::VarType::String);
  cell.length = static_cast<uint32_t>(text.size());
  cell.at = at;
}

void ResultRows::Push(const rt::Variant& value) {
  using rt::VarType;
  const VarType kind = value.isArray() ? VarType::Variant : value.type();
  // Kept aside: what a cell cannot hold, and texts too long for its length.
  auto aside = [&] {
    // Values kept aside stay in memory: they are neither counted in residentBytes_ nor moved to
    // the scratch file.
    side_.push_back(value);
    Cell& cell = NextCell();
    cell.kind = kSide;
    cell.length = 0;
    cell.at = side_.size() - 1;
  };
  switch (kind) {
    case VarType::Empty:
    case VarType::Null: {
      Cell& cell = NextCell();
      cell.kind = static_cast<uint16_t>(kind);
      cell.length = 0;
      cell.whole = 0;
      return;
    }
    case VarType::Boolean:
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
    case VarType::LongLong:
    case VarType::Currency:
    case VarType::Error: {
      int64_t whole = 0;
      switch (kind) {
        case VarType::Boolean: whole = value.boolean() ? 1 : 0; break;
        case VarType::Byte: whole = value.byte(); break;
        case VarType::Integer: whole = value.integer(); break;
        case VarType::Long: whole = value.long_(); break;
        case VarType::LongLong: whole = value.longLong(); break;
        case VarType::Currency: whole = value.currency().raw; break;
        default: whole = value.errorCode(); break;
      }
      Cell& cell = NextCell();
      cell.kind = static_cast<uint16_t>(kind);
      cell.length = 0;
      cell.whole = whole;
      return;
    }
    case VarType::Single: {
      Cell& cell = NextCell();
      cell.kind = static_cast<uint16_t>(kind);
      cell.length = 0;
      // Clears all eight bytes of the payload first, as the float fills just four of them.
      cell.whole = 0;
      cell.single = value.single();
      return;
    }
    case VarType::Double:
    case VarType::Date: {
      Cell& cell = NextCell();
      cell.kind = static_cast<uint16_t>(kind);
      cell.length = 0;
      cell.real = kind == VarType::Date ? value.dateSerial() : value.double_();
      return;
    }
    case VarType::String: {
      const std::u16string& text = value.str();
      if (text.size() > std::numeric_limits<uint32_t>::max()) return aside();
      return AddText(text);
    }
    default:
      return aside();
  }
}

void ResultRows::PushText(std::u16string_view text) {
  if (text.size() > std::numeric_limits<uint32_t>::max()) return Push(rt::Variant(text));
  AddText(text);
}

void ResultRows::PushFrom(const ResultRows& from, size_t row, size_t column) {
  const Cell& cell = from.CellAt(row, column);
  if (cell.kind == kSide) return Push(from.side_[cell.at]);
  if (cell.kind == static_cast<uint16_t>(rt::VarType::String)) {
    if (cell.length == 0) return AddText({});
    return AddText(std::u16string_view(from.TextAt(cell.at), cell.length));
  }
  // Copied before NextCell, which may move or free the memory the reference points to when from is
  // this same store.
  const Cell copy = cell;
  NextCell() = copy;
}

// Walks back one value at a time, so a row may straddle blocks: with 3 columns and 4097 values, it
// pops one cell from block 1 and then one from block 0. Texts and side values of the dropped cells
// remain stored, with no cell naming them.
void ResultRows::DropPartialRow() {
  for (size_t drop = values_ % columns_; drop > 0; --drop) {
    --values_;
    cells_[values_ >> kCellBits].pop_back();
  }
}

void ResultRows::SetOrder(std::vector<uint32_t> order) { order_ = std::move(order); }

const ResultRows::Cell& ResultRows::CellAt(size_t row, size_t column) const {
  // With 3 columns and order_[2] equal to 1400, row 2 column 1 is value 4201: block 1, cell 105.
  const size_t index = (order_.empty() ? row : order_[row]) * columns_ + column;
  const size_t block = index >> kCellBits;
  if (!CellsSpilled(block)) return cells_[block][index & (kCellsPerBlock - 1)];
  Spill::CachedCells& cached = spill_->cells[block % spill_->cells.size()];
  if (cached.block != block) {
    cached.block = kNoBlock;
    cached.cells.resize(kCellsPerBlock);
    // A fixed size is enough because a block of cells is spilled only once full.
    spill_->Read(spill_->cellsAt[block], cached.cells.data(), kCellsPerBlock * sizeof(Cell));
    cached.block = block;
  }
  return cached.cells[index & (kCellsPerBlock - 1)];
}

rt::VarType ResultRows::Kind(size_t row, size_t column) const {
  const Cell& cell = CellAt(row, column);
  if (cell.kind != kSide) return static_cast<rt::VarType>(cell.kind);
  const rt::Variant& value = side_[cell.at];
  return value.isArray() ? rt::VarType::Variant : value.type();
}

std::u16string_view ResultRows::Text(size_t row, size_t column) const {
  const Cell& cell = CellAt(row, column);
  if (cell.kind == kSide) return side_[cell.at].str();
  if (cell.length == 0) return {};
  // The cell reference survives TextAt, which replaces cached text blocks but leaves the cached
  // cells alone.
  return std::u16string_view(TextAt(cell.at), cell.length);
}

// Undoes Push: integers widened to 64 bits are narrowed to the type named by the cell's kind,
// which held them before, so no digits are lost.
rt::Variant ResultRows::Value(size_t row, size_t column) const {
  using rt::VarType;
  const Cell& cell = CellAt(row, column);
  if (cell.kind == kSide) return side_[cell.at];
  switch (static_cast<VarType>(cell.kind)) {
    case VarType::Empty: return rt::Variant();
    case VarType::Null: return rt::Variant::Null();
    case VarType::Boolean: return rt::Variant(cell.whole != 0);
    case VarType::Byte: return rt::Variant(static_cast<uint8_t>(cell.whole));
    case VarType::Integer: return rt::Variant(static_cast<int16_t>(cell.whole));
    case VarType::Long: return rt::Variant(static_cast<int32_t>(cell.whole));
    case VarType::LongLong: return rt::Variant(cell.whole);
    case VarType::Currency: return rt::Variant(rt::Currency::FromRaw(cell.whole));
    case VarType::Error: return rt::Variant::FromError(static_cast<int32_t>(cell.whole));
    case VarType::Single: return rt::Variant(cell.single);
    case VarType::Double: return rt::Variant(cell.real);
    case VarType::Date: return rt::Variant::FromDate(cell.real);
    case VarType::String:
    default:
      if (cell.length == 0) return rt::Variant(std::u16string());
      return rt::Variant(std::u16string_view(TextAt(cell.at), cell.length));
  }
}

}  // namespace objects
