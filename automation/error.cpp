/*
 * Builds errors from a number, a source and a description, and supplies the texts of common
 * numbers. Raise completes a missing description through StandardErrorText before it throws, while
 * StepTrace copies a caught error under a new source and keeps its number and description. The
 * number stays in the form it was given; the base is stripped only for the text lookup.
 */
#include "automation/error.h"

#include "automation/text.h"

namespace rt {

Error::Error(int32_t number_, std::u16string source_, std::u16string description_)
    : number(number_), source(std::move(source_)), description(std::move(description_)) {}

const char* Error::what() const noexcept {
  try {
    // The text is rebuilt in what_ on each call, so an earlier pointer must not be used after the
    // next call on the same object.
    what_ = Utf16ToUtf8(source) + ": " + Utf16ToUtf8(description) + " (" + std::to_string(number) + ")";
  } catch (...) {
    // what() is noexcept, so an exception leaving it would end the process; a literal needs no
    // allocation.
    return "error";
  }
  return what_.c_str();
}

std::u16string_view StandardErrorText(int32_t number) {
  switch (ErrorCode(number)) {
    case 5: return u"Invalid procedure call or argument";
    case 6: return u"Overflow";
    case 7: return u"Out of memory";
    case 9: return u"Subscript out of range";
    case 11: return u"Division by zero";
    case 13: return u"Type mismatch";
    case 28: return u"Out of stack space";
    case 35: return u"Sub or Function not defined";
    case 91: return u"Object variable or With block variable not set";
    case 94: return u"Invalid use of Null";
    case 424: return u"Object required";
    case 438: return u"Object doesn't support this property or method";
    case 449: return u"Argument not optional";
    case 450: return u"Wrong number of arguments or invalid property assignment";
    case 457: return u"This key is already associated with an element of this collection";
    case 3021: return u"No current record.";
    case 3027: return u"Cannot update. Database or object is read-only.";
    case 3251: return u"Operation is not supported for this type of object.";
    case 3265: return u"Item not found in this collection.";
    case 3420: return u"Object invalid or no longer set.";
    case 3421: return u"Data type conversion error.";
    // This value lies below kObjectErrorBase, so ErrorCode passes it through whole.
    case static_cast<int32_t>(0x80004005u): return u"Unspecified error";
    default: return {};
  }
}

void Raise(int32_t number, std::u16string_view source, std::u16string_view description) {
  // A number without a standard text still raises, with an empty description.
  std::u16string text(description.empty() ? StandardErrorText(number) : description);
  throw Error(number, std::u16string(source), std::move(text));
}

std::u16string StepTrace::Source() const {
  std::u16string src(name_);
  src += u" [";
  src += step_;
  src += u"]";
  return src;
}

Error StepTrace::chain(const Error& e) const {
  std::u16string src = Source();
  if (!e.source.empty()) src += u" -> " + e.source;
  return Error(e.number, std::move(src), e.description);
}

Error StepTrace::replace(const Error& e) const { return Error(e.number, Source(), e.description); }

}  // namespace rt
