/*
 * Maps an errno value to a runtime error number and text in one switch, then adds the subject and
 * hands both to Error with the caller's source.
 */
#include "automation/file_error.h"

#include <cerrno>

namespace rt {

Error FileErrorFromErrno(int errnoValue, std::u16string source, std::u16string_view subject) {
  int32_t number;
  std::u16string text;
  switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
      number = 53, text = u"File not found";
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      number = 70, text = u"Permission denied";
      break;
    case EBADF:
      number = 52, text = u"Bad file name or number";
      break;
    case EEXIST:
      number = 58, text = u"File already exists";
      break;
    case EBUSY:
      number = 55, text = u"File already open";
      break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      number = 61, text = u"Disk full";
      break;
    case EMFILE:
    case ENFILE:
      number = 67, text = u"Too many files";
      break;
    case EIO:
      number = 57, text = u"Device I/O error";
      break;
    // An unlisted value, 0 included, takes this general number, so the function returns an error
    // whatever it is given.
    default:
      number = 75, text = u"Path/File access error";
      break;
  }
  // ENOENT with the subject a.txt reads "File not found: a.txt".
  if (!subject.empty()) {
    text += u": ";
    text += subject;
  }
  return Error(number, std::move(source), std::move(text));
}

}  // namespace rt
