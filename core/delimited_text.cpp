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

std::vector<DelimitedRecord> SplitDelimitedRecords(std::u16string_view text, std::u16string_view delimiter,
                                                   const sys::StopSignal* stop) {
  const bool separates = delimiter.size() == 1;
  const char16_t sep = separates ? delimiter[0] : 0;
  std::vector<DelimitedRecord> records;
  DelimitedRecord record;
  std::u16string field;
  bool quoted = false;
  bool blank = true;
  auto endRecord = [&] {
    record.fields.push_back(std::move(field));
    field.clear();
    record.blank = blank;
    records.push_back(std::move(record));
    record = DelimitedRecord();
    blank = true;
    rt::CheckStop(stop);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (quoted) {
      if (c == u'"') {
        if (i + 1 < text.size() && text[i + 1] == u'"') {
          field += u'"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      endRecord();
      continue;
    }
    if (c != u' ') blank = false;
    if (c == u'"') {
      quoted = true;
    } else if (separates && c == sep) {
      record.fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  endRecord();
  return records;
}

}  // namespace core
