/*
 * Turns a value and a format text into displayed text, first by exact lookup of the trimmed,
 * lower-cased format in two small tables, then by handing the format to the value formatter. Null,
 * Empty and an empty format are settled before that. The lookup and formatting run guarded, so an
 * error there leads to the value's plain text instead of reaching the caller.
 */
#include "vba/eval/format_named.h"

#include <optional>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/format.h"
#include "automation/text.h"

namespace vba {

namespace {

struct NamedFormat {
  std::u16string_view key;   // trimmed, lower case
  std::u16string_view name;  // the formatter's name of it
};
constexpr NamedFormat kNamedFormats[] = {
    {u"general date", u"General Date"}, {u"long date", u"Long Date"},     {u"medium date", u"Medium Date"},
    {u"short date", u"Short Date"},     {u"long time", u"Long Time"},     {u"medium time", u"Medium Time"},
    {u"short time", u"Short Time"},     {u"currency", u"Currency"},       {u"fixed", u"Fixed"},
    {u"standard", u"Standard"},         {u"percent", u"Percent"},         {u"scientific", u"Scientific"},
};

struct TwoStateFormat {
  std::u16string_view key;
  std::u16string_view whenTrue, whenFalse;
};
constexpr TwoStateFormat kTwoStateFormats[] = {
    {u"yes/no", u"Yes", u"No"}, {u"true/false", u"True", u"False"}, {u"on/off", u"On", u"Off"}};

// The normalised key serves only the lookup; a format expression is passed on as given, since its
// blanks and letter case can matter.
std::u16string Formatted(const rt::Variant& value, std::u16string_view formatText) {
  const std::u16string key = rt::LowerCase(rt::Trim(formatText));
  for (const NamedFormat& f : kNamedFormats)
    if (key == f.key) return rt::FormatValue(value, f.name);
  for (const TwoStateFormat& f : kTwoStateFormats)
    if (key == f.key) return std::u16string(rt::ToBoolean(value) ? f.whenTrue : f.whenFalse);
  return rt::FormatValue(value, formatText);
}

}  // namespace

std::u16string FormatNamed(const rt::Variant& value, std::u16string_view formatText) {
  if (rt::IsNullOrEmpty(value)) return {};
  if (formatText.empty()) return rt::ToText(value);
  rt::ErrState failed;
  // The optional keeps a format that rightly yields "" apart from a failure; only a failure goes
  // on to the plain text.
  if (auto text = rt::StepOr(failed, std::optional<std::u16string>(),
                             [&] { return std::optional<std::u16string>(Formatted(value, formatText)); })) {
    return *text;
  }
  return rt::StepOr(failed, std::u16string(), [&] { return rt::ToText(value); });
}

}  // namespace vba
