// Currency: a fixed-point amount held as a 64-bit integer of ten-thousandths
// (four decimal places). Arithmetic that leaves the 64-bit range raises
// error 6 "Overflow".
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace rt {

struct Currency {
  static constexpr int64_t kScale = 10000;

  int64_t raw = 0;  // amount x 10000

  static constexpr Currency FromRaw(int64_t r) { return Currency{r}; }
  static constexpr Currency FromInt(int32_t v) { return Currency{int64_t{v} * kScale}; }
  // Rounds to four decimals with ties to even; NaN or out of range raises 6.
  static Currency FromDouble(double v);
  // Whole units, checked against the Currency range (raises 6).
  static Currency FromInt64(int64_t v);

  double ToDouble() const { return static_cast<double>(raw) / kScale; }
  // Rounded to a whole number, ties to even.
  int64_t RoundToInt64() const;

  // General text: up to four decimals, no trailing zeros, "-" when negative,
  // no grouping ("12.5", "-0.0001", "3").
  std::u16string ToText() const;

  friend constexpr bool operator==(Currency a, Currency b) = default;
  friend constexpr auto operator<=>(Currency a, Currency b) = default;
};

// Checked arithmetic; results round half to even at four decimals.
Currency operator+(Currency a, Currency b);
Currency operator-(Currency a, Currency b);
Currency operator-(Currency a);
Currency operator*(Currency a, Currency b);
// Division by zero raises 11 "Division by zero".
Currency operator/(Currency a, Currency b);

}  // namespace rt
