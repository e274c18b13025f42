#include "reports/report_output.h"

#include "automation/file_error.h"
#include "automation/format.h"
#include "automation/text.h"
#include "engine/objects/catalog_table.h"
#include "sys/destination.h"
#include "sys/replacing_file.h"

namespace reports {

namespace {

// Stands in for the system clock, which is the process's, not a session's or
// a report run's; only tests that pin report bytes set it.
std::optional<double>& FixedClock() {
  static std::optional<double> serial;
  return serial;
}

}  // namespace

std::u16string FileFailureText(const sys::SysError& e, const std::string& path) {
  return rt::FileErrorFromErrno(e.Errno(), u"", rt::Utf8ToUtf16(path)).description;
}

bool WriteReplacingFile(const std::string& path, std::u16string& failure,
                        const std::function<void(sys::ReplacingFile&)>& write) {
  const sys::ResolvedPath target = sys::ResolveWriteDestination(path);
  if (target.refusal != sys::PathRefusal::None) {
    failure = std::u16string(sys::PathRefusalText(target.refusal)) + u" " + rt::Utf8ToUtf16(path);
    return false;
  }
  try {
    sys::ReplacingFile file(target.path);
    write(file);
    file.Commit();
    return true;
  } catch (const sys::SysError& e) {
    failure = FileFailureText(e, path);
    return false;
  }
}

std::u16string ReportTimeStamp() {
  const rt::Variant now = FixedClock() ? rt::Variant::FromDate(*FixedClock()) : objects::NowDate();
  return rt::FormatValue(now, u"yyyy-mm-dd HH:nn:ss");
}

void SetReportClock(std::optional<double> serial) { FixedClock() = serial; }

}  // namespace reports
