// The handlers of the core's methods, one per method of the core's method
// table (core/method_table.cpp), which is the only place that names them.
// Each reads its parameters from the call, works on the open database and
// answers the call once.
#pragma once

#include "core/method_call.h"

namespace core {

// Database files
void HandleDbGetCapabilities(const MethodCall& call);
// The method table gives this no guard, since it has to run before a database is open, and marks
// it as replacing the open database, as it does close, compact, smart compact and split.
void HandleDbOpen(const MethodCall& call);
void HandleDbClose(const MethodCall& call);
void HandleDbGetInfo(const MethodCall& call);
// Has no guard, and its filePath may be left out in favour of the open database, so the handler
// itself has to cope with a call that gives no path while nothing is open.
void HandleDbVerifyOnly(const MethodCall& call);
void HandleDbBackup(const MethodCall& call);
void HandleDbCompact(const MethodCall& call);
void HandleDbSmartCompact(const MethodCall& call);
void HandleDbExportBundle(const MethodCall& call);
void HandleDbSplitDatabase(const MethodCall& call);

// Linked tables
void HandleLinkList(const MethodCall& call);
// The source may come as sourceFileRef or, failing that, as filePath. Neither is marked required,
// so a call with neither gets past the table's path check.
void HandleLinkInspectSource(const MethodCall& call);
void HandleLinkAttach(const MethodCall& call);
void HandleLinkRefresh(const MethodCall& call);

// Tables and indexes
void HandleSchemaListTables(const MethodCall& call);
void HandleSchemaGetTable(const MethodCall& call);
void HandleSchemaCreateTable(const MethodCall& call);
void HandleSchemaAlterTable(const MethodCall& call);
void HandleSchemaDropTable(const MethodCall& call);
void HandleSchemaCreateIndex(const MethodCall& call);
void HandleSchemaDropIndex(const MethodCall& call);

// Attachments
void HandleAttachList(const MethodCall& call);
void HandleAttachGet(const MethodCall& call);
void HandleAttachAdd(const MethodCall& call);
void HandleAttachDelete(const MethodCall& call);

// Rows
void HandleDataQueryPage(const MethodCall& call);
void HandleDataInsertRow(const MethodCall& call);
void HandleDataUpdateRowByKey(const MethodCall& call);
void HandleDataDeleteRowByKey(const MethodCall& call);
// Its changes parameter is an array, whereas HandleDataUpdateRowByKey takes an object of values
// under the same name.
void HandleDataApplyChanges(const MethodCall& call);
void HandleDataExportDelimited(const MethodCall& call);
void HandleDataImportDelimited(const MethodCall& call);

// SQL and saved queries
void HandleSqlDescribe(const MethodCall& call);
void HandleQueryList(const MethodCall& call);
void HandleQueryGetDef(const MethodCall& call);
void HandleQuerySaveDef(const MethodCall& call);
void HandleQueryDeleteDef(const MethodCall& call);
void HandleQueryValidate(const MethodCall& call);
void HandleQueryExecuteCommand(const MethodCall& call);

// Relationships
void HandleRelList(const MethodCall& call);
void HandleRelCreate(const MethodCall& call);
void HandleRelAlter(const MethodCall& call);
void HandleRelDelete(const MethodCall& call);

// Expressions, code and form sessions
void HandleExprEval(const MethodCall& call);
// Guarded for reading and writing alike, because the code it runs may do both.
void HandleModuleRun(const MethodCall& call);
void HandleModuleListProcs(const MethodCall& call);
// Opening and closing a session need no open database by their guards; triggering an event does,
// as that runs code.
void HandleFormOpenSession(const MethodCall& call);
void HandleFormCloseSession(const MethodCall& call);
void HandleFormTriggerEvent(const MethodCall& call);

// Application objects
void HandleAppListObjects(const MethodCall& call);
void HandleAppGetForm(const MethodCall& call);
void HandleAppSaveForm(const MethodCall& call);
void HandleAppGetReport(const MethodCall& call);
void HandleAppSaveReport(const MethodCall& call);
void HandleAppGetModule(const MethodCall& call);
void HandleAppSaveModule(const MethodCall& call);
void HandleAppDeleteObject(const MethodCall& call);
void HandleAppGetConfig(const MethodCall& call);
void HandleAppSaveConfig(const MethodCall& call);
void HandleAppPackToDb(const MethodCall& call);
void HandleAppUnpackFromDb(const MethodCall& call);
void HandleAppExportProtected(const MethodCall& call);
void HandleAppListSnapshots(const MethodCall& call);
void HandleAppGetSnapshot(const MethodCall& call);
void HandleAppRestoreSnapshot(const MethodCall& call);

// Security
void HandleSecurityGetStatus(const MethodCall& call);
// Guarded only by the open-database step, since a caller who has yet to log in cannot be asked for
// access first.
void HandleSecurityLogin(const MethodCall& call);
void HandleSecurityLogout(const MethodCall& call);
void HandleSecurityListUsers(const MethodCall& call);
void HandleSecuritySaveUser(const MethodCall& call);
void HandleSecurityDeleteUser(const MethodCall& call);
void HandleSecurityDisable(const MethodCall& call);

// Diagnostics (the app layer's handlers, over the call's params)
void HandleDiagGetReport(const MethodCall& call);
// Defined with its two neighbours beside the method table, where each unpacks the call for the
// app-layer function of the same name.
void HandleDiagLogClientError(const MethodCall& call);
void HandleDiagClearLog(const MethodCall& call);

}  // namespace core
