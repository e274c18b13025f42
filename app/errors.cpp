#include "app/errors.h"

#include <cerrno>
#include <new>

#include "automation/text.h"
#include "sys/error.h"

namespace app {

namespace {

rt::Error FileError(int err, std::u16string source, std::u16string_view subject) {
  int32_t number = 75;
  std::u16string text = u"Path/File access error";
  if (err == ENOENT) {
    number = 53;
    text = u"File not found";
  } else if (err == EACCES || err == EPERM) {
    number = 70;
    text = u"Permission denied";
  } else if (err == ENOSPC) {
    number = 61;
    text = u"Disk full";
  }
  if (!subject.empty()) {
    text += u": ";
    text += subject;
  }
  return rt::Error(number, std::move(source), std::move(text));
}

}  // namespace

rt::Error ErrorFromException(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const rt::Error& err) {
    return err;
  } catch (const sys::SysError& err) {
    return FileError(err.Errno(), rt::Utf8ToUtf16(err.Operation()), rt::Utf8ToUtf16(err.Path()));
  } catch (const std::bad_alloc&) {
    return rt::Error(7, u"", std::u16string(rt::StandardErrorText(7)));
  } catch (const std::exception& err) {
    return rt::Error(51, u"", u"Internal error: " + rt::Utf8ToUtf16(err.what()));
  } catch (...) {
    return rt::Error(51, u"", u"Internal error");
  }
}

void RaiseFromErrno(int err, std::u16string_view source, std::u16string_view path) {
  throw FileError(err, std::u16string(source), path);
}

}  // namespace app
