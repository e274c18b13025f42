#include "core/ddl_backup.h"

#include "app/core_state.h"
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
  try {
    if (!AutoBackupOnDdlEnabled(core)) return;
    CopyFileOverwrite(path, path + u".pre_ddl.bak");
  } catch (...) {
  }
}

}  // namespace core
