/*
 * Turns names and values into text that can be pasted into an SQL statement, and tells SQL text
 * from an object name by how it begins. The functions share no state and can be called in any
 * order. Names go into brackets, values become literals according to their variant type, and a
 * value that cannot be written is reported through a flag instead of an error.
 */
#include "shell_core/sql_names.h"

#include "automation/conv.h"
#include "automation/date.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/storage_sql.h"

namespace classic {

std::u16string QuoteSqlName(std::u16string_view name) {
  const std::u16string t = rt::Trim(name);
  // The size test comes first because front and back need a non-empty string. A name such as a]b
  // fails the test and leaves as [a]]b].
  if (t.size() >= 2 && t.front() == u'[' && t.back() == u']') return t;
  std::u16string out = u"[";
  for (char16_t c : t) {
    out += c;
    if (c == u']') out += u']';
  }
  out += u']';
  return out;
}

namespace {

std::u16string TwoDigits(int n) {
  std::u16string s = rt::IntToText(n);
  return n < 10 && n >= 0 ? u"0" + s : s;
}

}  // namespace

std::u16string FormatSqlLiteral(const rt::Variant& value, bool& isNull) {
  isNull = false;
  if (value.isArray()) {
    isNull = true;
    return {};
  }
  switch (value.type()) {
    case rt::VarType::Empty:
    case rt::VarType::Null:
      isNull = true;
      return {};
    case rt::VarType::Boolean:
      return value.boolean() ? u"True" : u"False";
    case rt::VarType::Date: {
      const rt::DateTimeParts p = rt::DateParts(value.dateSerial());
      return u"#" + rt::IntToText(p.year) + u"-" + TwoDigits(p.month) + u"-" + TwoDigits(p.day) + u" " +
             TwoDigits(p.hour) + u":" + TwoDigits(p.minute) + u":" + TwoDigits(p.second) + u"#";
    }
    case rt::VarType::Integer:
    case rt::VarType::Long:
    case rt::VarType::LongLong:
    case rt::VarType::Byte:
    case rt::VarType::Single:
    case rt::VarType::Double:
    case rt::VarType::Currency:
    case rt::VarType::Decimal: {
      // The window's display locale writes "." already; the replacement keeps
      // the literal plain should that locale ever use a comma.
      std::u16string s = rt::Trim(rt::ToText(value));
      for (char16_t& c : s)
        if (c == u',') c = u'.';
      return s;
    }
    case rt::VarType::String:
      return vba::SqlTextLiteral(value.str());
    default: {
      rt::ErrState st;
      std::u16string text;
      // Types without a case of their own try the general text conversion, and a failed one ends
      // here as null.
      if (!rt::Step(st, [&] { text = rt::ToText(value); })) {
        isNull = true;
        return {};
      }
      return vba::SqlTextLiteral(text);
    }
  }
}

bool IsSqlText(std::u16string_view text) {
  std::u16string s(text);
  for (char16_t& c : s)
    if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
  s = rt::LTrim(s);
  // Eleven characters are enough because PARAMETERS with its blank, the longest beginning tested,
  // has exactly that length.
  const std::u16string head = rt::UpperCase(std::u16string_view(s).substr(0, 11));
  const std::u16string_view h(head);
  return h.starts_with(u"SELECT ") || h.starts_with(u"TRANSFORM ") || h.starts_with(u"PARAMETERS ") ||
         h.starts_with(u"(");
}

}  // namespace classic
