/*
 * Brings exceptions and errno values to one rt::Error, so the rest of the program handles a single
 * error form. Exceptions are rethrown and sorted by type; system errors and bare errno values
 * share one helper, so both routes number the same errno alike. Logging reuses that sorting.
 */
#include "app/errors.h"

#include <new>
#include <string>

#include "app/crash_log.h"
#include "automation/conv.h"

#include "automation/file_error.h"
#include "automation/text.h"
#include "sys/error.h"

namespace app {

namespace {

rt::Error FileError(int err, std::u16string source, std::u16string_view subject) {
  return rt::FileErrorFromErrno(err, std::move(source), subject);
}

}  // namespace

rt::Error ErrorFromException(std::exception_ptr e) {
  try {
    // e must not be null. The std::bad_alloc clause has to stand before its base std::exception,
    // or running out of memory would become 51.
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

void LogCurrentError(std::u16string_view level, std::u16string_view source, std::u16string_view what) {
  const rt::Error e = ErrorFromException(std::current_exception());
  AppendLog(level, source, std::u16string(what) + u": #" + rt::IntToText(e.number) + u" " + e.description);
}

void RaiseFromErrno(int err, std::u16string_view source, std::u16string_view path) {
  throw FileError(err, std::u16string(source), path);
}

}  // namespace app
