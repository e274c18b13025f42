// Value comparison of the SQL evaluation, and the removal of duplicate rows.
// Every ordering and equality test of the SQL evaluators goes through
// CompareValues: ORDER BY keys, MIN and MAX, BETWEEN, IN lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Hash keys for equality under CompareValues: appends to keys the texts
// under which a non-Null value can meet another (its number, for values
// that compare as numbers, and its folded text). Two values that
// CompareValues finds equal share at least one key; values that share a key
// may still differ, so the comparison decides. Raises what CompareValues
// raises for a value without a text.
void AppendEqualityKeys(const rt::Variant& v, std::vector<std::u16string>& keys);

// Keeps the first row of each distinct combination of the values in columns
// 0 to columnCount - 1, in input order; a set of fewer than 2 rows is left
// as it is. Values meet by their text (rt::ToText) without regard to case,
// width and kana, Null and Empty counting as one value: 1 and "1" are
// duplicates, "x" and "X" too. A row shorter than columnCount raises 9.
void RemoveDuplicateRows(RowSet& rows, int32_t columnCount);
// The same over a runtime Collection of row arrays (each read from its lower
// bound): the caller's variable is replaced by a new Collection holding the
// kept rows. An item that is no array raises 13.
void RemoveDuplicateRows(std::shared_ptr<rt::Collection>& rows, int32_t columnCount);

}  // namespace sql
