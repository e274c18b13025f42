#include "engine/objects/result_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace objects {

ResultRows::ResultRows(size_t columns) : columns_(std::max<size_t>(columns, 1)) {}

ResultRows::Cell& ResultRows::NextCell() {
  const size_t block = values_ >> kCellBits;
  if (block == cells_.size()) {
    cells_.emplace_back();
    if (block > 0) cells_.back().reserve(kCellsPerBlock);
  }
  ++values_;
  return cells_[block].emplace_back();
}

uint64_t ResultRows::StoreText(std::u16string_view text) {
  const size_t n = text.size();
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
    recent = &recent_[hash >> (64 - kRecentBits)];
    if (recent->length == n && std::memcmp(TextAt(recent->at), text.data(), n * sizeof(char16_t)) == 0)
      return recent->at;
  }
  // A text that does not fit the last block starts a new one; a text longer
  // than a block gets one of its own, and the next text starts another.
  if (texts_.empty() || texts_.back().size() + n > kTextBlockUnits) {
    const bool first = texts_.empty();
    texts_.emplace_back();
    if (!first) texts_.back().reserve(std::max(n, kTextBlockUnits));
  }
  std::vector<char16_t>& block = texts_.back();
  const uint64_t at = (static_cast<uint64_t>(texts_.size() - 1) << 32) | block.size();
  block.insert(block.end(), text.begin(), text.end());
  if (recent) *recent = {at, static_cast<uint32_t>(n)};
  return at;
}

inline void ResultRows::AddText(std::u16string_view text) {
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

void ResultRows::DropPartialRow() {
  for (size_t drop = values_ % columns_; drop > 0; --drop) {
    --values_;
    cells_[values_ >> kCellBits].pop_back();
  }
}

void ResultRows::SetOrder(std::vector<uint32_t> order) { order_ = std::move(order); }

const ResultRows::Cell& ResultRows::CellAt(size_t row, size_t column) const {
  const size_t index = (order_.empty() ? row : order_[row]) * columns_ + column;
  return cells_[index >> kCellBits][index & (kCellsPerBlock - 1)];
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
  return std::u16string_view(TextAt(cell.at), cell.length);
}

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
