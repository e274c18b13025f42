// Decimal arithmetic on a 96-bit magnitude. Intermediate results are held in
// a wider fixed-size unsigned integer (Wide) and brought back to 96 bits by
// Fit(), which drops decimal places with round-half-to-even (taking any
// discarded remainder into account) and raises "Overflow" when even scale 0
// does not fit.
#include "automation/decimal.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "automation/error.h"

namespace rt {
namespace {

constexpr int kWords = 12;  // 384 bits: enough for 96-bit * 10^57 and 96x96 products

struct Wide {
  std::array<uint32_t, kWords> w{};  // little-endian words

  static Wide FromParts(uint32_t hi, uint32_t mid, uint32_t lo) {
    Wide r;
    r.w[0] = lo;
    r.w[1] = mid;
    r.w[2] = hi;
    return r;
  }
  static Wide FromU64(uint64_t v) {
    Wide r;
    r.w[0] = static_cast<uint32_t>(v);
    r.w[1] = static_cast<uint32_t>(v >> 32);
    return r;
  }
  bool IsZero() const {
    for (uint32_t x : w)
      if (x) return false;
    return true;
  }
  bool Fits96() const {
    for (int i = 3; i < kWords; ++i)
      if (w[i]) return false;
    return true;
  }
  bool FitsU64() const {
    for (int i = 2; i < kWords; ++i)
      if (w[i]) return false;
    return true;
  }
  uint64_t Low64() const { return (uint64_t{w[1]} << 32) | w[0]; }
  // Multiplies by m; returns false when the product leaves the width.
  bool MulSmall(uint32_t m) {
    uint64_t carry = 0;
    for (auto& x : w) {
      uint64_t p = uint64_t{x} * m + carry;
      x = static_cast<uint32_t>(p);
      carry = p >> 32;
    }
    return carry == 0;
  }
  bool AddSmall(uint32_t a) {
    uint64_t carry = a;
    for (auto& x : w) {
      if (!carry) break;
      uint64_t s = uint64_t{x} + carry;
      x = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
    return carry == 0;
  }
  // Divides by d (non-zero) and returns the remainder.
  uint32_t DivSmall(uint32_t d) {
    uint64_t rem = 0;
    for (int i = kWords - 1; i >= 0; --i) {
      uint64_t cur = (rem << 32) | w[i];
      w[i] = static_cast<uint32_t>(cur / d);
      rem = cur % d;
    }
    return static_cast<uint32_t>(rem);
  }
  bool MulPow10(int n) {
    while (n > 0) {
      int k = n > 9 ? 9 : n;
      static constexpr uint32_t p[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
      if (!MulSmall(p[k])) return false;
      n -= k;
    }
    return true;
  }
  int BitLength() const {
    for (int i = kWords - 1; i >= 0; --i)
      if (w[i]) return i * 32 + (32 - __builtin_clz(w[i]));
    return 0;
  }
  bool Bit(int i) const { return (w[i / 32] >> (i % 32)) & 1u; }
  void ShiftLeft1() {
    for (int i = kWords - 1; i > 0; --i) w[i] = (w[i] << 1) | (w[i - 1] >> 31);
    w[0] <<= 1;
  }
};

int Cmp(const Wide& a, const Wide& b) {
  for (int i = kWords - 1; i >= 0; --i)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  return 0;
}
Wide Add(const Wide& a, const Wide& b) {
  Wide r;
  uint64_t carry = 0;
  for (int i = 0; i < kWords; ++i) {
    uint64_t s = uint64_t{a.w[i]} + b.w[i] + carry;
    r.w[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  return r;
}
Wide Sub(const Wide& a, const Wide& b) {  // a >= b
  Wide r;
  int64_t borrow = 0;
  for (int i = 0; i < kWords; ++i) {
    int64_t d = int64_t{a.w[i]} - b.w[i] - borrow;
    borrow = d < 0;
    r.w[i] = static_cast<uint32_t>(d + (borrow ? (int64_t{1} << 32) : 0));
  }
  return r;
}
Wide Mul(const Wide& a, const Wide& b) {  // caller keeps the product within the width
  Wide r;
  for (int i = 0; i < kWords; ++i) {
    if (!a.w[i]) continue;
    uint64_t carry = 0;
    for (int j = 0; i + j < kWords; ++j) {
      uint64_t cur = uint64_t{r.w[i + j]} + uint64_t{a.w[i]} * b.w[j] + carry;
      r.w[i + j] = static_cast<uint32_t>(cur);
      carry = cur >> 32;
    }
  }
  return r;
}
// Long division, bit by bit; q = a / b, r = a % b (b non-zero).
void DivMod(const Wide& a, const Wide& b, Wide& q, Wide& r) {
  q = Wide{};
  r = Wide{};
  for (int i = a.BitLength() - 1; i >= 0; --i) {
    r.ShiftLeft1();
    if (a.Bit(i)) r.w[0] |= 1u;
    if (Cmp(r, b) >= 0) {
      r = Sub(r, b);
      q.w[i / 32] |= 1u << (i % 32);
    }
  }
}
Wide Pow10(int n) {
  Wide r = Wide::FromU64(1);
  r.MulPow10(n);
  return r;
}

enum class RoundMode { HalfEven, HalfAway, TowardZero, Floor };

// Divides m by 10^k and rounds by mode. `sticky` says that m itself was
// already rounded down from a larger exact value (a non-zero remainder was
// dropped earlier), which breaks exact ties upward.
Wide DivRound(const Wide& m, int k, RoundMode mode, bool negative, bool sticky = false) {
  if (k <= 0) return m;
  Wide d = Pow10(k), q, r;
  DivMod(m, d, q, r);
  bool up = false;
  bool inexact = !r.IsZero() || sticky;
  switch (mode) {
    case RoundMode::TowardZero: break;
    case RoundMode::Floor: up = negative && inexact; break;
    case RoundMode::HalfAway:
    case RoundMode::HalfEven: {
      Wide twice = Add(r, r);
      int c = Cmp(twice, d);
      if (c > 0 || (c == 0 && sticky)) up = true;
      else if (c == 0) up = mode == RoundMode::HalfAway || (q.w[0] & 1u);
      break;
    }
  }
  if (up) q.AddSmall(1);
  return q;
}

[[noreturn]] void DecimalOverflow() { Raise(6, u"Decimal"); }

}  // namespace

// Brings a wide magnitude with a scale (possibly above 28 or below 0) into a
// Decimal, dropping the fewest decimal places that make it fit.
static Decimal Fit(bool negative, Wide m, int scale, bool sticky = false) {
  if (scale < 0) {
    if (!m.MulPow10(-scale) || !m.Fits96()) DecimalOverflow();
    scale = 0;
  }
  int drop = scale > Decimal::kMaxScale ? scale - Decimal::kMaxScale : 0;
  for (;;) {
    Wide q = drop > 0 ? DivRound(m, drop, RoundMode::HalfEven, negative, sticky) : m;
    if (q.Fits96()) return Decimal::FromParts(negative && !q.IsZero(), q.w[2], q.w[1], q.w[0], scale - drop);
    if (drop >= scale) DecimalOverflow();
    ++drop;
  }
}

Decimal Decimal::FromParts(bool negative, uint32_t hi, uint32_t mid, uint32_t lo, int scale) {
  if (scale < 0 || scale > kMaxScale) Raise(5, u"Decimal");
  Decimal d;
  d.negative_ = negative;
  d.hi_ = hi;
  d.mid_ = mid;
  d.lo_ = lo;
  d.scale_ = static_cast<uint8_t>(scale);
  return d;
}

Decimal Decimal::FromInt64(int64_t v) {
  uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  return FromParts(v < 0, 0, static_cast<uint32_t>(m >> 32), static_cast<uint32_t>(m), 0);
}

Decimal Decimal::FromCurrency(Currency c) {
  uint64_t m = c.raw < 0 ? uint64_t(0) - uint64_t(c.raw) : uint64_t(c.raw);
  return FromParts(c.raw < 0, 0, static_cast<uint32_t>(m >> 32), static_cast<uint32_t>(m), 4);
}

// A value read from its significant digits m (kept of them) with the given
// scale, rounded to fit; sticky when digits beyond m were not all zero.
static Decimal FromDigits(bool neg, const Wide& m, int kept, int scale, bool sticky) {
  if (m.IsZero()) return Decimal();
  if (scale < -40) DecimalOverflow();
  if (scale - kept > Decimal::kMaxScale + 1)
    return Decimal::FromParts(false, 0, 0, 0, Decimal::kMaxScale);  // below half the smallest step
  return Fit(neg, m, scale, sticky);
}

// The digits of a double that is the double nearest to m / 10^k, for a
// whole m below 10^15 and k up to 6 places (prices, quantities, most values
// read from text): m/10^k differs from the double by at most half its
// step, less than a quarter of half a step of the 15th significant digit,
// so m/10^k is the double's reading to 15 significant digits. False for any
// other double.
static bool ShortDigitsOf(double a, uint64_t& m, int& k) {
  static constexpr double kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  for (k = 0; k < 7; ++k) {
    const double scaled = a * kPow10[k];
    if (scaled >= 1e15) return false;
    const double r = std::round(scaled);
    if (r != 0 && r / kPow10[k] == a) {
      m = static_cast<uint64_t>(r);
      return true;
    }
  }
  return false;
}

Decimal Decimal::FromDouble(double v) {
  if (!std::isfinite(v) || std::fabs(v) >= 79228162514264337593543950336.0) DecimalOverflow();
  if (v == 0) return Decimal();
  uint64_t digits = 0;
  int places = 0;
  if (ShortDigitsOf(std::fabs(v), digits, places)) {
    // Widened to the 15 significant digits the text reading below gives.
    static constexpr uint64_t kPowers[] = {1ull,          10ull,          100ull,          1000ull,
                                           10000ull,      100000ull,      1000000ull,      10000000ull,
                                           100000000ull,  1000000000ull,  10000000000ull,  100000000000ull,
                                           1000000000000ull, 10000000000000ull, 100000000000000ull};
    int count = 1;
    while (count < 15 && digits >= kPowers[count]) ++count;
    digits *= kPowers[15 - count];
    return FromDigits(v < 0, Wide::FromU64(digits), 15, 15 - count + places, false);
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);  // 15 significant digits
  // "[-]d.ddddddddddddddde[+-]x..": the 15 digits and the exponent are read
  // here as Parse would read them, without the text round trip.
  const char* p = buf;
  const bool neg = *p == '-';
  if (neg) ++p;
  uint64_t m = 0;
  int kept = 0;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p == '.') continue;
    m = m * 10 + static_cast<uint64_t>(*p - '0');
    if (m != 0) ++kept;
  }
  if (p >= r.ptr) DecimalOverflow();
  ++p;
  const bool eneg = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  int exp = 0;
  for (; p < r.ptr; ++p) exp = exp * 10 + (*p - '0');
  if (eneg) exp = -exp;
  return FromDigits(neg, Wide::FromU64(m), kept, 14 - exp, false);
}

std::optional<Decimal> Decimal::Parse(std::u16string_view s) {
  size_t i = 0, n = s.size();
  auto blank = [&](char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000; };
  while (i < n && blank(s[i])) ++i;
  while (n > i && blank(s[n - 1])) --n;
  bool neg = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  Wide m;
  int digits = 0, frac = 0, kept = 0, dropped = 0;
  bool sticky = false, point = false;
  for (; i < n; ++i) {
    char16_t c = s[i];
    if (c == u'.' && !point) {
      point = true;
      continue;
    }
    if (c < u'0' || c > u'9') break;
    ++digits;
    if (point) ++frac;
    if (kept == 0 && c == u'0') continue;  // leading zeros carry no digits
    if (kept < 40) {
      m.MulSmall(10);
      m.AddSmall(c - u'0');
      ++kept;
    } else {
      ++dropped;  // beyond 40 significant digits: only tie-breaking matters
      if (c != u'0') sticky = true;
    }
  }
  if (digits == 0) return std::nullopt;
  int exp = 0;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    size_t j = i + 1;
    bool eneg = false;
    if (j < n && (s[j] == u'+' || s[j] == u'-')) eneg = s[j++] == u'-';
    if (j >= n || s[j] < u'0' || s[j] > u'9') return std::nullopt;
    for (; j < n && s[j] >= u'0' && s[j] <= u'9'; ++j)
      if (exp < 10000) exp = exp * 10 + (s[j] - u'0');
    if (eneg) exp = -exp;
    i = j;
  }
  if (i != n) return std::nullopt;
  return FromDigits(neg, m, kept, frac - dropped - exp, sticky);
}

double Decimal::ToDouble() const {
  std::u16string t = ToText();
  std::string a(t.begin(), t.end());
  double d = 0;
  std::from_chars(a.data() + (negative_ ? 1 : 0), a.data() + a.size(), d);
  return negative_ ? -d : d;
}

static Wide Mag(const Decimal& d) { return Wide::FromParts(d.hi(), d.mid(), d.lo()); }

int64_t Decimal::ToInt64() const {
  Wide q = DivRound(Mag(*this), scale_, RoundMode::HalfEven, negative_);
  if (!q.FitsU64()) DecimalOverflow();
  uint64_t u = q.Low64();
  if (negative_) {
    if (u > uint64_t{1} << 63) DecimalOverflow();
    return static_cast<int64_t>(uint64_t(0) - u);
  }
  if (u > uint64_t(INT64_MAX)) DecimalOverflow();
  return static_cast<int64_t>(u);
}

Currency Decimal::ToCurrency() const {
  Wide m = Mag(*this);
  if (scale_ < 4) m.MulPow10(4 - scale_);
  else m = DivRound(m, scale_ - 4, RoundMode::HalfEven, negative_);
  if (!m.FitsU64()) DecimalOverflow();
  uint64_t u = m.Low64();
  if (negative_) {
    if (u > uint64_t{1} << 63) DecimalOverflow();
    return Currency::FromRaw(static_cast<int64_t>(uint64_t(0) - u));
  }
  if (u > uint64_t(INT64_MAX)) DecimalOverflow();
  return Currency::FromRaw(static_cast<int64_t>(u));
}

std::u16string Decimal::ToText() const {
  Wide m = Mag(*this);
  std::u16string digits;
  while (!m.IsZero()) digits.insert(digits.begin(), char16_t(u'0' + m.DivSmall(10)));
  if (digits.empty()) return u"0";
  int sc = scale_;
  // Trailing fractional zeros are not shown.
  while (sc > 0 && digits.back() == u'0') {
    digits.pop_back();
    --sc;
  }
  if (sc > 0) {
    if (static_cast<int>(digits.size()) <= sc) digits.insert(0, sc - digits.size() + 1, u'0');
    digits.insert(digits.end() - sc, u'.');
  }
  if (negative_) digits.insert(digits.begin(), u'-');
  return digits;
}

static Decimal RoundTo(const Decimal& d, int places, RoundMode mode) {
  if (places < 0) places = 0;
  if (places >= d.scale()) return d;
  Wide q = DivRound(Mag(d), d.scale() - places, mode, d.negative());
  return Decimal::FromParts(d.negative() && !q.IsZero(), q.w[2], q.w[1], q.w[0], places);
}

Decimal Decimal::RoundHalfEven(int places) const { return RoundTo(*this, places, RoundMode::HalfEven); }
Decimal Decimal::RoundHalfAway(int places) const { return RoundTo(*this, places, RoundMode::HalfAway); }
Decimal Decimal::Truncate() const { return RoundTo(*this, 0, RoundMode::TowardZero); }
Decimal Decimal::Floor() const { return RoundTo(*this, 0, RoundMode::Floor); }

Decimal Decimal::operator-() const {
  Decimal r = *this;
  r.negative_ = !negative_ && !IsZero();
  return r;
}

static Decimal AddSigned(const Decimal& a, bool bneg, const Decimal& b) {
  int scale = a.scale() > b.scale() ? a.scale() : b.scale();
  Wide ma = Mag(a), mb = Mag(b);
  ma.MulPow10(scale - a.scale());
  mb.MulPow10(scale - b.scale());
  if (a.negative() == bneg) return Fit(bneg, Add(ma, mb), scale);
  int c = Cmp(ma, mb);
  if (c == 0) return Decimal::FromParts(false, 0, 0, 0, scale);
  if (c > 0) return Fit(a.negative(), Sub(ma, mb), scale);
  return Fit(bneg, Sub(mb, ma), scale);
}

Decimal operator+(const Decimal& a, const Decimal& b) { return AddSigned(a, b.negative(), b); }
Decimal operator-(const Decimal& a, const Decimal& b) { return AddSigned(a, !b.negative() && !b.IsZero(), b); }

Decimal operator*(const Decimal& a, const Decimal& b) {
  Wide p = Mul(Mag(a), Mag(b));
  bool neg = a.negative() != b.negative() && !p.IsZero();
  return Fit(neg, p, a.scale() + b.scale());
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  if (b.IsZero()) Raise(11, u"Decimal");
  if (a.IsZero()) return Decimal();
  // Quotient at scale 29 (one digit more than can be kept), then fitted with
  // the remainder as a tie breaker.
  int e = 29 + b.scale() - a.scale();  // 1..57
  Wide n = Mag(a);
  n.MulPow10(e);
  Wide q, r;
  DivMod(n, Mag(b), q, r);
  bool neg = a.negative() != b.negative();
  Decimal d = Fit(neg, q, 29, !r.IsZero());
  // An exact quotient drops its trailing zeros (10 / 4 gives 2.5).
  if (r.IsZero()) {
    Wide m = Mag(d);
    int sc = d.scale();
    while (sc > 0) {
      Wide t = m;
      if (t.DivSmall(10) != 0) break;
      m = t;
      --sc;
    }
    d = Decimal::FromParts(neg, m.w[2], m.w[1], m.w[0], sc);
  }
  return d;
}

int Compare(const Decimal& a, const Decimal& b) {
  bool az = a.IsZero(), bz = b.IsZero();
  if (az && bz) return 0;
  bool an = a.negative() && !az, bn = b.negative() && !bz;
  if (an != bn) return an ? -1 : 1;
  int scale = a.scale() > b.scale() ? a.scale() : b.scale();
  Wide ma = Mag(a), mb = Mag(b);
  ma.MulPow10(scale - a.scale());
  mb.MulPow10(scale - b.scale());
  int c = Cmp(ma, mb);
  return an ? -c : c;
}

}  // namespace rt
