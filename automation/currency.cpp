/*
 * Does fixed-point money arithmetic on 64-bit integers, passing through 128 bits where a product
 * or scaled value could outgrow 64. Conversion from Double, multiplication, division and rounding
 * to whole units share one helper that rounds ties to even and checks the range. Addition,
 * subtraction and negation are exact, so they only need an overflow check.
 */
#include "automation/currency.h"

#include <cmath>

#include "automation/error.h"

namespace rt {
namespace {

[[noreturn]] void CurrencyOverflow() { Raise(6, u"Currency"); }

// q = n / d rounded half to even (d > 0 or d < 0, non-zero).
int64_t DivHalfEven(__int128 n, __int128 d) {
  if (d < 0) {
    n = -n;
    d = -d;
  }
  __int128 q = n / d, r = n % d;
  // The remainder takes the sign of n, so its magnitude is compared. 25000 / 10000 gives q = 2 and
  // r = 5000, a tie that stays at 2; 35000 gives an odd 3 and moves to 4. The step follows the
  // sign of n because q itself may be 0.
  __int128 twice = (r < 0 ? -r : r) * 2;
  if (twice > d || (twice == d && (q & 1) != 0)) q += (n < 0 ? -1 : 1);
  if (q > INT64_MAX || q < INT64_MIN) CurrencyOverflow();
  return static_cast<int64_t>(q);
}

}  // namespace

Currency Currency::FromDouble(double v) {
  // The exact value of v times 10000, rounded half to even once: v is
  // m * 2^e with a 53-bit whole m, so the product is worked in 128 bits
  // (a Double product would round first, 92233720368547.75 giving ...7504).
  if (!std::isfinite(v) || std::fabs(v) >= 9223372036854775808.0 / static_cast<double>(kScale) * 2) CurrencyOverflow();
  int e = 0;
  const double fraction = std::frexp(v, &e);
  const __int128 m = static_cast<__int128>(std::ldexp(fraction, 53));
  e -= 53;
  __int128 scaled = m * kScale;
  int64_t r;
  if (e >= 0) {
    if (e > 63) CurrencyOverflow();
    scaled <<= e;
    if (scaled > INT64_MAX || scaled < INT64_MIN) CurrencyOverflow();
    r = static_cast<int64_t>(scaled);
  } else if (e < -120) {
    r = 0;
  } else {
    r = DivHalfEven(scaled, static_cast<__int128>(1) << -e);
  }
  return Currency{r};
}

Currency Currency::FromInt64(int64_t v) {
  if (v > INT64_MAX / kScale || v < INT64_MIN / kScale) CurrencyOverflow();
  return Currency{v * kScale};
}

int64_t Currency::RoundToInt64() const { return DivHalfEven(raw, kScale); }

std::u16string Currency::ToText() const {
  bool neg = raw < 0;
  // Negated in 128 bits because INT64_MIN has no positive 64-bit counterpart.
  unsigned __int128 m = neg ? -static_cast<__int128>(raw) : raw;
  uint64_t whole = static_cast<uint64_t>(m / kScale);
  unsigned frac = static_cast<unsigned>(m % kScale);
  std::u16string out;
  if (neg) out += u'-';
  std::string w = std::to_string(whole);
  out.append(w.begin(), w.end());
  if (frac) {
    char d[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                 char('0' + frac % 10), 0};
    // frac is non-zero here, so trimming must stop at a digit: 5000 leaves "5".
    int len = 4;
    while (d[len - 1] == '0') --len;
    out += u'.';
    out.append(d, d + len);
  }
  return out;
}

Currency operator+(Currency a, Currency b) {
  int64_t r;
  if (__builtin_add_overflow(a.raw, b.raw, &r)) CurrencyOverflow();
  return Currency{r};
}
Currency operator-(Currency a, Currency b) {
  int64_t r;
  if (__builtin_sub_overflow(a.raw, b.raw, &r)) CurrencyOverflow();
  return Currency{r};
}
Currency operator-(Currency a) {
  if (a.raw == INT64_MIN) CurrencyOverflow();
  return Currency{-a.raw};
}
Currency operator*(Currency a, Currency b) {
  // The raw product carries the scale twice, so one is divided out: 15000 * 15000 / 10000 = 22500.
  return Currency{DivHalfEven(static_cast<__int128>(a.raw) * b.raw, Currency::kScale)};
}
Currency operator/(Currency a, Currency b) {
  if (b.raw == 0) Raise(11, u"Currency");
  // Scaling up first keeps four decimals: 10000 * 10000 / 30000 rounds to 3333.
  return Currency{DivHalfEven(static_cast<__int128>(a.raw) * Currency::kScale, b.raw)};
}

}  // namespace rt
