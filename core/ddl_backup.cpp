#include "core/ddl_backup.h"

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/errors.h"
#include "app/json_reader.h"
#include "automation/text.h"
#include "core/app_config.h"
#include "core/core_files.h"

namespace core {

// Off only for false or 0, written as a literal or as a text in any case.
bool AutoBackupOnDdlEnabled(app::CoreState& core) {
  const std::u16string value = rt::LowerCase(rt::Trim(app::JsonGetString(LoadAppConfig(core), u"autoBackupOnDdl")));
  return value != u"false" && value != u"0";
}

void BackupBeforeDdl(app::CoreState& core) {
  const std::u16string path = core.ActivePath;
  if (path.empty()) return;
  // The backup is a courtesy: the design change goes ahead without it, and
  // the crash log says it is missing.
  try {
    if (!AutoBackupOnDdlEnabled(core)) return;
    if (!CopyFileOverwrite(path, path + u".pre_ddl.bak"))
      app::AppendLog(u"WARN", u"BackupBeforeDdl", u"The backup " + path + u".pre_ddl.bak could not be written.");
  } catch (...) {
    app::LogCurrentError(u"WARN", u"BackupBeforeDdl", u"The backup before a design change failed");
  }
}

}  // namespace core
