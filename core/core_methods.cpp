/*
 * Fans out to the registration function of each area of the core, so that one call fills the
 * dispatcher's table. It keeps no state and reports no result.
 */
#include "core/core_methods.h"

#include "core/app_config.h"
#include "core/app_folder.h"
#include "core/app_object_methods.h"
#include "core/compaction.h"
#include "core/database_info.h"
#include "core/attachment_store.h"
#include "core/data_methods.h"
#include "core/database_methods.h"
#include "core/export_bundle.h"
#include "core/expression_methods.h"
#include "core/form_session_methods.h"
#include "core/linked_tables.h"
#include "core/module_methods.h"
#include "core/protected_runtime.h"
#include "core/relationship_methods.h"
#include "core/saved_query_methods.h"
#include "core/security_methods.h"
#include "core/snapshot_methods.h"
#include "core/sql_describe.h"
#include "core/split_database.h"
#include "core/table_schema_methods.h"

namespace core {

// An area may need several calls: row data takes four (query, edit, batch, transfer) and
// attachments two. A new area needs its header included above and its call added here, or its
// methods stay unregistered. Nothing is caught between the calls, so an exception from one skips
// all that follow.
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
  RegisterTableDescriptionMethods();
  RegisterTableSchemaMethods();
  RegisterSqlDescribeMethods();
  RegisterSavedQueryMethods();
  RegisterAttachmentMethods();
  RegisterAttachmentReadingMethods();
  RegisterDataQueryMethods();
  RegisterDataEditMethods();
  RegisterDataBatchMethods();
  RegisterDataTransferMethods();
  RegisterRelationshipMethods();
  RegisterExpressionMethods();
  RegisterModuleMethods();
  RegisterFormSessionMethods();
}

}  // namespace core
