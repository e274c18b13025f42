#include "core/core_methods.h"

#include "core/app_config.h"
#include "core/app_folder.h"
#include "core/app_object_methods.h"
#include "core/database_methods.h"
#include "core/protected_runtime.h"
#include "core/security_methods.h"
#include "core/snapshot_methods.h"

namespace core {

void RegisterCoreMethods() {
  RegisterDatabaseMethods();
  RegisterSecurityMethods();
  RegisterAppObjectMethods();
  RegisterAppConfigMethods();
  RegisterAppFolderMethods();
  RegisterSnapshotMethods();
  RegisterProtectedRuntimeMethods();
}

}  // namespace core
