// Every conversion between values and every reading of text as a number, in
// the fixed en-US locale ("." decimals, "," groups, "True"/"False", M/d/yyyy).
// Each caller names the reading it needs:
//
//   Val                 the interpreter's lenient reading (suffix checks raise)
//   SqlNumber           the SQL reading (never raises)
//   RequestInt32        SqlNumber rounded half to even to a 32-bit integer
//   TryParseNumberText  the strict whole-text parse behind IsNumeric and the
//                       variant conversion of text to a number
//   IndexKeyNumber      the number of a value inside an index key
//   JsonScalarToValue   a raw JSON scalar to a value
//
// Errors: 6 "Overflow", 13 "Type mismatch", 94 "Invalid use of Null",
// 91 for Nothing, 5 for bad arguments, 3421 "Data type conversion error."
// from the storage checks. Conversion errors carry an empty source; a caller
// that owns a source re-raises with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation/variant.h"

namespace rt {

// ---- Reading text as a number ----------------------------------------------

// The interpreter's numeric reading. Every tab, line feed, carriage return,
// blank and U+3000 is removed from the whole text; the longest leading number
// is read (sign, digits, one ".", exponent E/e, or "&H"/"&O" literals; digits
// beyond the 32nd are not significant); no number gives 0. A "&H"/"&O" value
// 32768..65535 becomes negative (65536 subtracted) unless "!", "#", "&" or "@"
// follows it. A following "%" needs a whole Integer, "&" a whole Long, "@" at
// most four decimals within the Currency range: a fraction raises 13, out of
// range raises 6. A result beyond the Double range raises 6.
double Val(std::u16string_view text);

// The SQL reading: Val's removal set and leading number, no suffix checks, no
// error ever (a huge exponent gives an infinite result).
double SqlNumber(std::u16string_view text);

// SqlNumber rounded half to even to a 32-bit integer; out of range raises 6.
// "12.5" -> 12, "13.5" -> 14, "1 2" -> 12, "&H10" -> 16.
int32_t RequestInt32(std::u16string_view text);

// The strict reading: blanks around; one sign leading or trailing, or
// enclosing parentheses (negative); an optional "$"; digits with "," groups
// (positions unchecked) and at most one "."; an optional exponent; or a whole
// "&H"/"&O" literal (16-bit rule as Val). The whole text must be used.
// nullopt when the text is no number or its value is beyond the Double range.
std::optional<double> TryParseNumberText(std::u16string_view text);

// The number of a value inside an index key: arrays, objects, Null and Empty
// give 0; a Date, or text that reads as a date, gives its serial; other text
// gives its leading number (leading blanks skipped, "." decimals, 0 when none);
// other values their numeric conversion (True -1), else 0. Never raises.
double IndexKeyNumber(const Variant& v);

// A raw JSON scalar: trimmed; empty or "null" gives Null; a quoted text gives
// the text between the quotes unchanged; "true"/"false" a Boolean (case
// ignored); numeric text a Double when it contains ".", else a Long (a whole
// number outside the Long range raises 6); anything else the trimmed text.
Variant JsonScalarToValue(std::u16string_view raw);

// ---- Numeric tests ---------------------------------------------------------

// True for Empty, every number kind, Boolean, and text that
// TryParseNumberText accepts; False for Null, Date, Error and arrays. An
// object is tested through its default value (Nothing, or an object without
// one, is not numeric).
bool IsNumeric(const Variant& v);
// True for a Date, or text that TryParseDate accepts. Numbers are not dates.
bool IsDateValue(const Variant& v);

// ---- Rounding ----------------------------------------------------------------

double RoundHalfEven(double x);  // 2.5 -> 2, 3.5 -> 4, -2.5 -> -2
double RoundHalfAway(double x);  // 2.5 -> 3, -2.5 -> -3
// x rounded to `places` decimals with ties to even (0.125, 2 -> 0.12);
// places < 0 raises 5.
double RoundDigits(double x, int places);
// Half to even, then the Long range (else 6). NaN raises 6.
int32_t RoundToLong(double x);
int64_t RoundToLongLong(double x);

// ---- The variant conversion ------------------------------------------------
//
// Null raises 94, Nothing 91, an object is read through its default value,
// Error values and arrays raise 13 (byte arrays convert only to String),
// text that does not convert raises 13, a value out of the target's range
// raises 6. Empty gives 0, False, "" or date 0. Booleans are -1 and 0 as
// numbers and "True"/"False" as text. Whole-number targets round half to
// even, then check the range.

bool ToBoolean(const Variant& v);  // numbers: non-zero is True; text "True"/"False" (any case) or numeric
uint8_t ToByte(const Variant& v);
int16_t ToInteger(const Variant& v);
int32_t ToLong(const Variant& v);
int64_t ToLongLong(const Variant& v);
float ToSingle(const Variant& v);
double ToDouble(const Variant& v);   // Dates give their serial
Currency ToCurrency(const Variant& v);
Decimal ToDecimal(const Variant& v);
// Date serial: text through TryParseDate, retried as a number within the date
// range; numbers within the date range; otherwise 13 (text) or 6 (number).
double ToDate(const Variant& v);
// The text form (CStr): see NumberToText and DateToText. Byte arrays give
// their bytes read as UTF-16 little-endian code units.
std::u16string ToText(const Variant& v);

// The one coercion by type code (Empty, Null, the number kinds, Date, String,
// Boolean, Decimal; Variant returns v). Converting Null to Null or to Variant
// is allowed; Null to anything else raises 94.
Variant ChangeType(const Variant& v, VarType to);

// ---- Storage checks (fixed columns) ----------------------------------------

// A fixed whole-number column: a value that is not numeric raises 3421
// "Data type conversion error."; its Double outside lo..hi raises 6 "Overflow"
// (checked before rounding, so 255.4 overflows a Byte); then rounded half to
// even. Both errors carry `source`.
int64_t StorageWholeNumber(const Variant& v, int64_t lo, int64_t hi, std::u16string_view source);

// ---- Number to text --------------------------------------------------------

// At most 15 significant digits, trailing zeros dropped; plain notation when
// -5 < decimal exponent < 15, else "d.dddE+XX" (two exponent digits at least).
// 1/3 -> "0.333333333333333", 1E15 -> "1E+15", 0.00001 -> "1E-05".
std::u16string DoubleToText(double d);
// The same with 7 significant digits: 45296790 -> "4.529679E+07".
std::u16string SingleToText(float f);
std::u16string IntToText(int64_t v);  // plain digits, "-" when negative

// ---- The interpreter's conversion built-ins ---------------------------------
// Their arguments reach them through NumericReading (Val of the value's text,
// Null and Empty counting as "0", so True reads as 0) except CBool, CDate,
// CStr and CDec, which take the value itself.

// Val of the text form of v, Null and Empty read as "0".
double NumericReading(const Variant& v);
int32_t CLng(double x);       // half to even; outside Long raises 6
int16_t CInt(double x);       // as CLng, then -32768..32767 or 6
uint8_t CByte(double x);      // as CLng, then the low 8 bits (300 -> 44, -1 -> 255)
int64_t CLngLng(double x);    // half to even; outside LongLong raises 6
float CSng(double x);         // beyond the Single range raises 6
Currency CCur(double x);      // four decimals, ties to even; out of range 6
bool CBool(const Variant& v);           // Null and Empty False, then ToBoolean
double CDate(const Variant& v);         // ToDate (Null raises 94)
std::u16string CStr(const Variant& v);  // Null and Empty give ""
Decimal CDec(const Variant& v);         // ToDecimal

}  // namespace rt
