// Value comparison of the SQL evaluation, and the removal of duplicate rows.
// Every ordering and equality test of the SQL evaluators goes through
// CompareValues: ORDER BY keys, MIN and MAX, BETWEEN, IN lists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "automation/stop_check.h"
#include "automation/text.h"
#include "automation/variant.h"

namespace rt {
class Collection;
}

namespace sql {

// A result row: one value per column, in column order; a row set keeps its
// rows in order.
using Row = std::vector<rt::Variant>;
using RowSet = std::vector<Row>;

// The text of a value for text comparisons: a String as it is, anything
// else its text form.
std::u16string TextOf(const rt::Variant& v);

// Three-way comparison: -1 when a sorts before b, 0 when equal, 1 after;
// negated when descending (0 stays 0). First matching rule:
// 1. Null sorts before everything, two Nulls are equal;
// 2. two numeric values (Empty as 0, Booleans as -1/0, every number kind,
//    text that reads as a number) compare as Doubles; a Date against a Date
//    or a numeric value compares by its serial;
// 3. otherwise both texts (rt::ToText) are compared ignoring case, width and
//    kana after rt::FoldArabicText, the unfolded texts breaking a tie.
// So "10" equals 10, "9" sorts before "10", "9a" after "10a", "abc" equals
// "ABC", and 1/15/2024 sorts after 12/1/2023. Raises what the text
// conversion raises for values without a text (arrays, Error values).
int32_t CompareValues(const rt::Variant& a, const rt::Variant& b, bool descending = false);
// The number CompareValues compares v by when it compares it as a number
// (rule 2: a numeric value, or a Date by its serial); none otherwise. Two
// values that both have one compare as these numbers do.
std::optional<double> ComparedNumberOf(const rt::Variant& v);
// The comparison of sort keys: values of one stored kind compare as that kind
// (two texts as texts, "10" before "9"; numbers and dates as numbers, dates
// in time order), without reading a text as a possible number; values of
// different kinds as CompareValues does.
int32_t CompareStoredValues(const rt::Variant& a, const rt::Variant& b, bool descending = false);

// The key a value sorts by, made once per value so that a sort compares
// keys instead of converting values at every comparison. Keys of values of
// one stored class compare as CompareStoredValues compares the values: Null
// before everything; numbers, dates, Booleans and Empty by number (dates in
// time order); texts by their fold (the Arabic fold, then case, width and
// kana), the fold without the Arabic fold breaking a tie. A number and a
// text do not compare by their keys (a text may read as a number):
// CompareSortKey answers nullopt for them.
struct SortKey {
  enum class Kind : uint8_t { Null, Number, Text };
  Kind kind = Kind::Null;
  double number = 0;
  std::u16string text;  // Text: the folded text
  std::u16string tie;   // Text: the fold without the Arabic fold, when it differs from text
  bool hasTie = false;
};
// The key of v; nullopt for a value of no such class (an array, an Error).
std::optional<SortKey> SortKeyOf(const rt::Variant& v);
// A text's SortKey::text appended to key; true when the text holds Arabic
// letters, tie then receiving its SortKey::tie.
bool AppendTextSortKey(std::u16string_view s, std::u16string& key, std::u16string& tie);
// -1, 0 or 1 as CompareStoredValues(a's value, b's value, descending), or
// nullopt when one key is a number and the other a text.
std::optional<int32_t> CompareSortKey(const SortKey& a, const SortKey& b, bool descending = false);

// A typed hash key of a value: a number, or a text (the number texts of the
// join rule apart from other texts). Keys of one kind meet only when their
// numbers or texts are equal; keys of different kinds never meet.
struct ValueKey {
  enum class Kind : uint8_t { Number, NumberText, Text };
  Kind kind = Kind::Text;
  double number = 0;   // Number: never -0
  std::u16string text;  // NumberText and Text
  bool operator==(const ValueKey& o) const {
    return kind == o.kind && (kind == Kind::Number ? number == o.number : text == o.text);
  }
  static ValueKey OfNumber(double d) {
    ValueKey k;
    k.kind = Kind::Number;
    k.number = d == 0 ? 0.0 : d;  // -0 meets 0
    return k;
  }
  static ValueKey OfText(std::u16string t, Kind kind = Kind::Text) {
    ValueKey k;
    k.kind = kind;
    k.text = std::move(t);
    return k;
  }
};
struct ValueKeyHash {
  size_t operator()(const ValueKey& k) const;
};

// The number under which a value compares as a number under CompareValues
// (a Date by its serial, every numeric value and numeric text as a Double),
// or nullopt for a value that compares as text.
std::optional<ValueKey> NumberKeyOf(const rt::Variant& v);

// Hash keys for equality under CompareValues: appends to keys the key under
// which a non-Null value can meet another as a number (NumberKeyOf) and,
// when withText, its folded text. Two values that CompareValues finds equal
// share at least one key when both are numbers or both texts are appended;
// a numeric value meets a value without a number only through the text.
// Values that share a key may still differ, so the comparison decides.
// Raises what CompareValues raises for a value without a text (only when
// the text is asked for).
void AppendEqualityKeys(const rt::Variant& v, std::vector<ValueKey>& keys, bool withText = true);

// Keeps the first row of each distinct combination of the values in columns
// 0 to columnCount - 1, in input order; a set of fewer than 2 rows is left
// as it is. Values meet by their text (rt::ToText) without regard to case,
// width and kana, Null and Empty counting as one value: 1 and "1" are
// duplicates, "x" and "X" too. A row shorter than columnCount raises 9.
// With a stop signal, a pass that it stops raises 18 between rows.
void RemoveDuplicateRows(RowSet& rows, int32_t columnCount, const sys::StopSignal* stop = nullptr);

// The rows already met, as RemoveDuplicateRows meets them, for a DISTINCT
// that drops a repeated row as it is made: memory for the distinct keys
// only. First(values, n) is true for the first row of its key (of values
// 0 to n - 1).
class DistinctRows {
 public:
  template <class ElementOf>
  bool First(int32_t columnCount, ElementOf elementOf) {
    // A lone whole number meets by its number the keys whose text is its
    // text, without a text of its own made and folded.
    int64_t number = 0;
    if (columnCount == 1 && WholeNumberOf(elementOf(0), number)) return seenNumbers_.insert(number).second;
    key_.clear();
    for (int32_t i = 0; i < columnCount; ++i) {
      if (i > 0) key_.push_back(u'\x1F');
      const rt::Variant& v = elementOf(i);
      key_ += rt::IsNullOrEmpty(v) ? std::u16string(u"<NULL>") : TextOf(v);
    }
    // Keys meet the way keyed collections compare them: ignoring case.
    std::u16string folded = rt::FoldText(key_);
    if (columnCount == 1 && NumberWritten(folded, number)) return seenNumbers_.insert(number).second;
    return seen_.insert(std::move(folded)).second;
  }

 private:
  // A Byte, Integer, Long or LongLong value: its number.
  static bool WholeNumberOf(const rt::Variant& v, int64_t& number);
  // A key that is a whole number's text as rt::ToText writes it: its number.
  static bool NumberWritten(std::u16string_view key, int64_t& number);

  std::unordered_set<std::u16string> seen_;
  std::unordered_set<int64_t> seenNumbers_;  // single keys that are whole numbers' texts
  std::u16string key_;
};
// The same over a runtime Collection of row arrays (each read from its lower
// bound): the caller's variable is replaced by a new Collection holding the
// kept rows. An item that is no array raises 13.
void RemoveDuplicateRows(std::shared_ptr<rt::Collection>& rows, int32_t columnCount);

}  // namespace sql
