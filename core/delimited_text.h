// Delimited text as the core writes and reads it: fields joined by a
// delimiter, records ended by a line break, a field quoted with double
// quotes (inner quotes doubled) when it holds the delimiter, a quote or a
// line break.
//
// The reader is one scanner over the whole text, so that a line break
// inside a quoted field belongs to the field: every text the writer makes
// reads back as the same records and fields.
#pragma once

#include <cstdint>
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

// The records of a text, one at a time. Outside quotes a carriage return
// and line feed pair, a lone carriage return or a lone line feed ends a
// record; a text that ends with a line break has an empty last record.
// Inside quotes every character is kept, "" stands for one quote, and a
// quote that is never closed runs to the end of the text. A quote opens a
// quoted part anywhere in a field. Only a delimiter of exactly one character
// separates fields; fields are not trimmed. The text must outlive the
// reader; a reader keeps no record of its own, so reading a large text holds
// one record at a time.
// With a stop signal, a read that it stops raises 18 after a record.
class DelimitedReader {
 public:
  DelimitedReader(std::u16string_view text, std::u16string_view delimiter, const sys::StopSignal* stop = nullptr);

  // The next record over `record` (its fields' storage reused); false once
  // the last record was read.
  bool Next(DelimitedRecord& record);
  // True once the last record was read.
  bool AtEnd() const { return done_; }
  // The line of the text (from 1) the record last read starts on; the line
  // breaks inside quoted fields count (CR LF once).
  int32_t Line() const { return recordLine_; }

 private:
  std::u16string_view text_;
  bool separates_ = false;  // the delimiter is one character
  char16_t sep_ = 0;
  const sys::StopSignal* stop_ = nullptr;
  size_t at_ = 0;      // where the next record begins
  bool done_ = false;  // the last record was read
  int32_t line_ = 1;   // the line where the next record begins
  int32_t recordLine_ = 0;
};

// Every record of a text, as DelimitedReader reads them.
std::vector<DelimitedRecord> SplitDelimitedRecords(std::u16string_view text, std::u16string_view delimiter,
                                                   const sys::StopSignal* stop = nullptr);

}  // namespace core
