/*
 * Refuses text lengths above kMaxTextLength; a length of exactly 16777216 still passes.
 */
#include "vba/eval/text_limits.h"

#include "automation/error.h"

namespace vba {

void CheckTextLength(size_t length) {
  if (length > kMaxTextLength) {
    rt::Raise(7, u"VbaInterpreter", u"Out of memory: the text would be longer than 16777216 characters");
  }
}

}  // namespace vba
