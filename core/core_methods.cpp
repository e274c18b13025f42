#include "core/core_methods.h"

#include "core/app_config.h"
#include "core/app_folder.h"
#include "core/app_object_methods.h"
#include "core/compaction.h"
#include "core/database_info.h"
#include "core/database_methods.h"
#include "core/export_bundle.h"
#include "core/linked_tables.h"
#include "core/protected_runtime.h"
#include "core/security_methods.h"
#include "core/snapshot_methods.h"
#include "core/split_database.h"

namespace core {

void RegisterCoreMethods() {
  RegisterDatabaseMethods();
  RegisterDatabaseInfoMethods();
  RegisterCompactionMethods();
  RegisterExportBundleMethods();
  RegisterLinkedTableMethods();
  RegisterSplitMethods();
  RegisterSecurityMethods();
  RegisterAppObjectMethods();
  RegisterAppConfigMethods();
  RegisterAppFolderMethods();
  RegisterSnapshotMethods();
  RegisterProtectedRuntimeMethods();
}

}  // namespace core
