/*
 * Turns values into delimited text and scans such text back into records. The reader walks the
 * text once, character by character, and keeps only its position, line count and end flag between
 * calls, so records come strictly in order and cannot be read again. Collecting a whole text at
 * once is a loop over the same reader.
 */
#include "core/delimited_text.h"

#include "automation/conv.h"
#include "core/base64.h"

namespace core {

std::u16string QuoteDelimitedField(const rt::Variant& value, std::u16string_view delimiter) {
  if (value.isNull() || value.isEmpty()) return {};
  // Bytes have no text of their own: they travel as Base64.
  const std::u16string text = value.isByteArray()
                                  ? Base64Encode(value.bytes().bytes.data(), value.bytes().bytes.size())
                                  : rt::CStr(value);
  const bool quote = (!delimiter.empty() && text.find(delimiter) != std::u16string::npos) ||
                     text.find_first_of(u"\"\r\n") != std::u16string::npos;
  if (!quote) return text;
  std::u16string out = u"\"";
  for (char16_t c : text) {
    if (c == u'"') out += u'"';
    out += c;
  }
  return out + u"\"";
}

DelimitedReader::DelimitedReader(std::u16string_view text, std::u16string_view delimiter,
                                 const sys::StopSignal* stop)
    : text_(text), separates_(delimiter.size() == 1), sep_(separates_ ? delimiter[0] : 0), stop_(stop) {}

bool DelimitedReader::Next(DelimitedRecord& record) {
  if (done_) return false;
  // The record's fields are written over those it held, so that a reader of
  // many records makes no new field storage per record.
  size_t used = 0;
  // The reference points into record.fields, which the next call may grow and move; field must
  // therefore be reassigned from each call.
  auto nextField = [&]() -> std::u16string& {
    if (used == record.fields.size()) record.fields.emplace_back();
    std::u16string& f = record.fields[used++];
    f.clear();
    return f;
  };
  std::u16string* field = &nextField();
  bool quoted = false;
  bool blank = true;
  size_t i = at_;
  const size_t size = text_.size();
  recordLine_ = line_;
  for (; i < size; ++i) {
    const char16_t c = text_[i];
    if (quoted) {
      if (c == u'"') {
        if (i + 1 < size && text_[i + 1] == u'"') {
          *field += u'"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        // A CR LF pair counts once, at its LF; a CR counts only when no LF follows.
        if (c == u'\n' || (c == u'\r' && (i + 1 == size || text_[i + 1] != u'\n'))) ++line_;
        *field += c;
      }
      continue;
    }
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < size && text_[i + 1] == u'\n') ++i;
      break;
    }
    // A delimiter or an opening quote also ends blankness, so a record of ,, or of "" is not
    // blank.
    if (c != u' ') blank = false;
    if (c == u'"') {
      quoted = true;
    } else if (separates_ && c == sep_) {
      field = &nextField();
    } else {
      *field += c;
    }
  }
  // Reaching the end of the text, not a line break, marks the last record: "a" alone is one
  // record, "a" with a line break gives a second, empty one, and an empty text gives one blank
  // record.
  if (i >= size) done_ = true;
  at_ = i + 1;
  ++line_;
  record.fields.resize(used);
  record.blank = blank;
  rt::CheckStop(stop_);
  return true;
}

std::vector<DelimitedRecord> SplitDelimitedRecords(std::u16string_view text, std::u16string_view delimiter,
                                                   const sys::StopSignal* stop) {
  std::vector<DelimitedRecord> records;
  DelimitedReader reader(text, delimiter, stop);
  DelimitedRecord record;
  while (reader.Next(record)) records.push_back(record);
  return records;
}

}  // namespace core
