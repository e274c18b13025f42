// Decimal: sign, 96-bit unsigned magnitude and a power-of-ten scale 0..28,
// value = (-1)^sign * magnitude / 10^scale. Results that do not fit raise
// error 6 "Overflow"; results with more digits than fit are rounded (half to
// even) to the largest scale that still fits.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/currency.h"

namespace rt {

class Decimal {
 public:
  static constexpr int kMaxScale = 28;

  constexpr Decimal() = default;
  // Raw parts; scale above 28 raises 5.
  static Decimal FromParts(bool negative, uint32_t hi, uint32_t mid, uint32_t lo, int scale);
  static Decimal FromInt64(int64_t v);
  // Nearest Decimal to the value's 15-significant-digit decimal form (as the
  // variant conversion does); NaN, infinity or |v| >= 2^96 raise 6.
  static Decimal FromDouble(double v);
  static Decimal FromCurrency(Currency c);
  // Plain decimal text: optional blanks, sign, digits with at most one ".",
  // optional exponent. Extra digits beyond 28-29 significant are rounded half
  // to even. Nothing else is accepted (returns nullopt); too large raises 6.
  static std::optional<Decimal> Parse(std::u16string_view text);

  bool negative() const { return negative_; }
  int scale() const { return scale_; }
  uint32_t hi() const { return hi_; }
  uint32_t mid() const { return mid_; }
  uint32_t lo() const { return lo_; }
  bool IsZero() const { return hi_ == 0 && mid_ == 0 && lo_ == 0; }

  double ToDouble() const;
  // Rounded half to even to a whole number; out of int64 raises 6.
  int64_t ToInt64() const;
  // Rounded half to even to four decimals; out of range raises 6.
  Currency ToCurrency() const;

  // All significant digits, no exponent, no trailing fractional zeros
  // ("1.5", "-0.001", "79228162514264337593543950335").
  std::u16string ToText() const;

  // Rounding to `places` decimals (0..28): half to even, or half away from
  // zero. Places at or above the current scale return the value unchanged.
  Decimal RoundHalfEven(int places) const;
  Decimal RoundHalfAway(int places) const;
  // Toward zero to a whole number (Fix) and toward minus infinity (Int).
  Decimal Truncate() const;
  Decimal Floor() const;

  Decimal operator-() const;
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  // Division by zero raises 11 "Division by zero".
  friend Decimal operator/(const Decimal& a, const Decimal& b);

  // Numeric comparison (1.50 == 1.5, -0 == 0).
  friend int Compare(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return Compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    int c = Compare(a, b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
  }

 private:
  uint32_t hi_ = 0, mid_ = 0, lo_ = 0;  // 96-bit magnitude
  uint8_t scale_ = 0;                   // 0..28
  bool negative_ = false;
};

}  // namespace rt
