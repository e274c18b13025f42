// Turning a value that arrived as text (a JSON request, a line of delimited
// text) into the type of a column and assigning it to the column of the
// record being added or edited.
#pragma once

#include <cstdint>
#include <string_view>

#include "automation/variant.h"

namespace objects {
class Field;
}

namespace core {

// Assigns the text to field.Value by the column's type:
//   unquoted null            Null, for every type
//   Yes/No (1)               true/1/-1/yes/on, false/0/no/off, blank False
//   Date/Time (8, 20)        the date reader after "T" becomes a blank
//   Currency (5)             exact to four decimals ("," and "$" dropped)
//   Decimal (16)             exact, rounded half to even to the column's scale
//   Byte, Integer, Long      whole numbers in range ("," dropped)
//   Single, Double           numbers ("," dropped)
//   anything else            the text unchanged, blanks kept; longer than
//                            a Text column's size: 3163 (too small)
// Blank text gives Null for the typed columns other than Yes/No. A refused
// text raises 3421 (source "QuorindaleCore.AssignFieldValue") with the
// message of its type; a Long or Currency out of range raises 6. Errors of
// the assignment itself reach the caller unchanged.
void AssignFieldValue(objects::Field& field, std::u16string_view text, bool isString);
// The value AssignFieldValue assigns to a column of the type (decimalScale:
// a Decimal column's scale, -1 when its definition gives none), with the
// same refusals; the text's length is not checked here.
rt::Variant ColumnValueOfText(int32_t type, int32_t decimalScale, std::u16string_view text, bool isString);

}  // namespace core
