// Delimited text as the core writes and reads it: fields joined by a
// delimiter, records ended by a line break, a field quoted with double
// quotes (inner quotes doubled) when it holds the delimiter, a quote or a
// line break.
//
// The reader is one scanner over the whole text, so that a line break
// inside a quoted field belongs to the field: every text the writer makes
// reads back as the same records and fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "automation/stop_check.h"
#include "automation/variant.h"

namespace core {

// The field text of a value: "" for Null and Empty, else its text (numbers
// with ".", Booleans as True/False, dates as m/d/yyyy h:nn:ss AM/PM), quoted
// when it holds the delimiter, a double quote, a carriage return or a line
// feed.
std::u16string QuoteDelimitedField(const rt::Variant& value, std::u16string_view delimiter);

struct DelimitedRecord {
  std::vector<std::u16string> fields;
  bool blank = false;  // the record's text is empty or blanks only
};

// The records of a text. Outside quotes a carriage return and line feed
// pair, a lone carriage return or a lone line feed ends a record; a text
// that ends with a line break has an empty last record. Inside quotes every
// character is kept, "" stands for one quote, and a quote that is never
// closed runs to the end of the text. A quote opens a quoted part anywhere
// in a field. Only a delimiter of exactly one character separates fields;
// fields are not trimmed.
// With a stop signal, a split that it stops raises 18 between records.
std::vector<DelimitedRecord> SplitDelimitedRecords(std::u16string_view text, std::u16string_view delimiter,
                                                   const sys::StopSignal* stop = nullptr);

}  // namespace core
