/*
 * Holds one constant table of the core's methods, each row tying a method name to its handler,
 * guard steps, parameters and whether it replaces the open database, and serves calls from it.
 * BuildCoreMethods turns the rows into entries for the app layer, each with a callback that keeps
 * a pointer to its row. When called, it goes through ServeCoreMethod, which builds the MethodCall,
 * runs the guards, checks the path parameters and only then calls the handler; the first refusal
 * ends the call. The lookups by name read the same table, so a method's facts are changed in one
 * row.
 */
#include "core/method_table.h"

#include <vector>

#include "app/diagnostics.h"
#include "app/envelopes.h"
#include "automation/text.h"
#include "core/core_files.h"
#include "core/internal_tables.h"
#include "core/method_handlers.h"
#include "engine/objects/table_read_watch.h"

namespace core {

namespace {

// ---- Guards ------------------------------------------------------------------

constexpr GuardStep kO{Guard::OpenDatabase, {}};
constexpr GuardStep kR{Guard::ReadAccess, {}};
constexpr GuardStep kW{Guard::Writable, {}};
constexpr GuardStep kA{Guard::Admin, {}};
constexpr GuardStep kT{Guard::NoPausedTransaction, {}};
// Builds the protected-runtime step with a phrase for the feature concerned: P(u"Query deletion")
// gives the guard NoProtectedRuntime with that text. Pass a string literal, because a view does
// not keep its text alive.
constexpr GuardStep P(std::u16string_view feature) { return {Guard::NoProtectedRuntime, feature}; }
// Here the text is the name of a parameter, not a phrase. The step therefore only suits methods
// that take the table under tableName, as the five schema and index changes that use it do.
constexpr GuardStep kOwnTable{Guard::NotOwnTable, u"tableName"};

// Read access for what returns database content; the write guard (which
// refuses a Viewer) for what changes data or runs code; the administrator
// for design changes, whole-file copies and source export. The design of
// the program's own tables is refused to everyone, and their description
// to all but the administrator.
constexpr GuardStep kRead[] = {kR};
// Differs from kRead by naming the open-database step outright. Lists without kO leave the case of
// no open database to their other steps or to the handler.
constexpr GuardStep kOpenRead[] = {kO, kR};
constexpr GuardStep kGetTable[] = {kO, kR, {Guard::OwnTableAdminOnly, u"tableName"}};
// For security.getStatus and security.login, which must work for a caller who has no access yet;
// adding kR here would block the very call that grants it.
constexpr GuardStep kOpenOnly[] = {kO};
constexpr GuardStep kWrite[] = {kW};
// For module.run and form.triggerEvent: the code they run can read and change data, so both kinds
// of access are asked for before it starts.
constexpr GuardStep kOpenReadWrite[] = {kO, kR, kW};
constexpr GuardStep kWriteAdmin[] = {kW, kA};
constexpr GuardStep kAdmin[] = {kA};
// kT holds off a whole-file copy while a transaction is paused, when the file may not yet reflect
// a finished state.
constexpr GuardStep kAdminCopy[] = {kA, kT};
constexpr GuardStep kOpenAdminCopy[] = {kO, kA, kT};
// Refreshing a link remains possible in a protected runtime, where the administrator is not asked
// for, while kLinkAttach refuses new links there. Write access is needed in both cases.
constexpr GuardStep kLinkRefresh[] = {kW, {Guard::AdminUnlessProtected, {}}};
constexpr GuardStep kSplit[] = {kW, kA, P(u"Splitting database")};
constexpr GuardStep kLinkAttach[] = {kW, kA, P(u"Attaching linked tables")};
// Same steps as kIndex and a different phrase. The lists are kept apart, like those below, so that
// the protected-runtime step can name the feature that was asked for.
constexpr GuardStep kSchema[] = {kW, kA, P(u"Schema modification"), kOwnTable};
constexpr GuardStep kIndex[] = {kW, kA, P(u"Index modification"), kOwnTable};
constexpr GuardStep kQuerySave[] = {kW, kA, P(u"Query design modification")};
constexpr GuardStep kQueryDelete[] = {kW, kA, P(u"Query deletion")};
constexpr GuardStep kRelation[] = {kW, kA, P(u"Relationship modification")};
// Listing procedures shows something of the source, so it is refused in a protected runtime, as
// kGetModule is. module.run has no such step: code can still run where its source cannot be read.
constexpr GuardStep kListProcs[] = {P(u"Inspecting VBA procedures"), kO, kR};
constexpr GuardStep kSaveForm[] = {kW, kA, P(u"Form design saving")};
constexpr GuardStep kSaveReport[] = {kW, kA, P(u"Report design saving")};
constexpr GuardStep kGetModule[] = {P(u"Reading VBA source code"), kO, kR};
constexpr GuardStep kSaveModule[] = {kW, kA, P(u"VBA module editing")};
constexpr GuardStep kDeleteObject[] = {kW, kA, P(u"App object deletion")};
constexpr GuardStep kSaveConfig[] = {kW, kA, P(u"App configuration modification")};
constexpr GuardStep kPack[] = {kW, kA, P(u"Source folder import")};
// Asks for the administrator but not for write access, because the export writes to a folder and
// not to the database. kPack goes the other way, into the database, and so needs kW.
constexpr GuardStep kUnpack[] = {P(u"Exporting source code to folder"), kO, kA};
constexpr GuardStep kExportProtected[] = {kW, kA, P(u"Re-exporting a protected runtime")};
constexpr GuardStep kListSnapshots[] = {P(u"Viewing version snapshots"), kO, kR};
constexpr GuardStep kGetSnapshot[] = {P(u"Reading snapshot source"), kO, kR};
constexpr GuardStep kRestoreSnapshot[] = {kW, kA, P(u"Snapshot restore")};
constexpr GuardStep kSaveUser[] = {kW, kA, P(u"User account modification")};
constexpr GuardStep kDeleteUser[] = {kW, kA, P(u"User account deletion")};
constexpr GuardStep kDisable[] = {kW, kA, P(u"Disabling security")};

// ---- Parameters ----------------------------------------------------------------

using app::ParamSpec;
using T = app::ParamType;
// Names the third field of a spec. The fields are positional, so a spec that gives a default text
// as its fourth field has to write out false before it.
constexpr bool kRequired = true;

// The fourth field is text that describes the default: a value here, a phrase such as "the open
// database" in the next spec. Nothing in the serving code below applies it, so it has to be kept
// in step with what the handler does. By this spec a caller who wants to write must send readOnly
// as false.
constexpr ParamSpec kDbOpen[] = {{u"filePath", T::SourceFile, kRequired}, {u"readOnly", T::Boolean, false, u"true"}};
constexpr ParamSpec kDbVerifyOnly[] = {{u"filePath", T::SourceFile, false, u"the open database"}};
constexpr ParamSpec kDbBackup[] = {{u"dstPath", T::TargetFile, kRequired}};
constexpr ParamSpec kDbCompact[] = {{u"srcPath", T::SourceFile, false, u"the open database"},
                                    {u"dstPath", T::TargetFile, kRequired}};
constexpr ParamSpec kDbExportBundle[] = {{u"dstDir", T::TargetFolder, kRequired}};
// The default of backendFileRef is the name of another parameter: the target is taken from dstPath
// when backendFileRef is absent. That is why neither is marked required. Both are typed
// TargetFile, so whichever is given goes through the path check.
constexpr ParamSpec kDbSplit[] = {{u"backendFileRef", T::TargetFile, false, u"dstPath"},
                                  {u"dstPath", T::TargetFile},
                                  {u"includeTables", T::TextArray, false, u"every local table"}};

constexpr ParamSpec kLinkInspect[] = {{u"sourceFileRef", T::SourceFile, false, u"filePath"},
                                      {u"filePath", T::SourceFile}};
// Attaching has to name its tables, while kLinkRefreshParams lets them be left out and then means
// every linked table.
constexpr ParamSpec kLinkAttachParams[] = {{u"sourceFileRef", T::SourceFile, false, u"filePath"},
                                           {u"filePath", T::SourceFile},
                                           {u"localPrefix", T::Text},
                                           {u"onConflict", T::Text, false, u"suffix"},
                                           {u"tables", T::TextArray, kRequired}};
// Without a new backend each link keeps its own file, so one call can refresh links to several
// sources; a given file applies in place of those.
constexpr ParamSpec kLinkRefreshParams[] = {{u"newBackendFileRef", T::SourceFile, false, u"each link's own file"},
                                            {u"tables", T::TextArray, false, u"every linked table"}};

constexpr ParamSpec kSchemaList[] = {{u"includeSystem", T::Boolean, false, u"false"}};
constexpr ParamSpec kTableName[] = {{u"tableName", T::Text, kRequired}};
constexpr ParamSpec kSchemaCreate[] = {{u"tableName", T::Text, kRequired}, {u"columns", T::Array, kRequired}};
// One spec covers every action, so only tableName and action can be marked required. Which of the
// others a call needs depends on the action, and the spec cannot express that.
constexpr ParamSpec kSchemaAlter[] = {{u"tableName", T::Text, kRequired}, {u"action", T::Text, kRequired},
                                      {u"column", T::Object},             {u"columnName", T::Text},
                                      {u"type", T::Text},                 {u"size", T::Integer},
                                      {u"required", T::Boolean, false, u"false"}};
constexpr ParamSpec kIndexCreate[] = {{u"tableName", T::Text, kRequired},
                                      {u"indexName", T::Text, kRequired},
                                      {u"field", T::Text, kRequired},
                                      {u"unique", T::Boolean, false, u"false"}};
constexpr ParamSpec kIndexDrop[] = {{u"tableName", T::Text, kRequired}, {u"indexName", T::Text, kRequired}};

// Nothing is required, as the attachments may be pointed out by different combinations of these; a
// call can arrive with none of them.
constexpr ParamSpec kAttachList[] = {{u"tableName", T::Text},
                                     {u"columnName", T::Text},
                                     {u"groupKey", T::Text},
                                     {u"complexId", T::Integer}};
// Offers an attachmentId or a place given by table, column, complexId and nativeIndex. Since
// either way is accepted, no single parameter is marked required.
constexpr ParamSpec kAttachGet[] = {{u"attachmentId", T::Integer}, {u"tableName", T::Text}, {u"columnName", T::Text},
                                    {u"complexId", T::Integer},    {u"nativeIndex", T::Integer}};
constexpr ParamSpec kAttachAdd[] = {{u"tableName", T::Text, kRequired},
                                    {u"columnName", T::Text},
                                    {u"groupKey", T::Text, false, u"a new key"},
                                    {u"fileName", T::Text, kRequired},
                                    {u"mimeType", T::Text, false, u"application/octet-stream"},
                                    {u"dataBase64", T::Text, kRequired},
                                    {u"sizeBytes", T::Integer, false, u"the size of the data"}};
constexpr ParamSpec kAttachDelete[] = {{u"attachmentId", T::Integer, kRequired}};

// With the defaults a call gets the first 200 rows. An offset of 400 with a limit of 200 asks for
// the third page, the rows numbered 401 to 600 when counted from one.
constexpr ParamSpec kQueryPage[] = {{u"source", T::Text, kRequired},    {u"offset", T::Integer, false, u"0"},
                                    {u"limit", T::Integer, false, u"200"}, {u"includeTotal", T::Boolean, false, u"false"},
                                    {u"after", T::Text},                 {u"filterField", T::Text},
                                    {u"filterValue", T::Text}};
constexpr ParamSpec kInsertRow[] = {{u"tableName", T::Text, kRequired}, {u"fields", T::ValueObject, kRequired}};
// The key is sent apart from the changes, so finding the row does not depend on the new values.
constexpr ParamSpec kUpdateRow[] = {{u"tableName", T::Text, kRequired},
                                    {u"keyValues", T::ValueObject, kRequired},
                                    {u"rowToken", T::Text},
                                    {u"changes", T::ValueObject, kRequired}};
constexpr ParamSpec kDeleteRow[] = {{u"tableName", T::Text, kRequired},
                                    {u"keyValues", T::ValueObject, kRequired},
                                    {u"rowToken", T::Text}};
// An array under the name that kUpdateRow uses for a single object of values; the two shapes are
// not interchangeable.
constexpr ParamSpec kApplyChanges[] = {{u"changes", T::Array, kRequired}};
constexpr ParamSpec kExportDelimited[] = {{u"source", T::Text, kRequired},
                                          {u"dstPath", T::TargetFile, kRequired},
                                          {u"delimiter", T::Text, false, u","}};
// srcPath is a SourceFile where the export's dstPath is a TargetFile. The type decides which check
// the path gets, so a file that is read must not be declared as a target, nor the reverse.
constexpr ParamSpec kImportDelimited[] = {{u"tableName", T::Text, kRequired},
                                          {u"srcPath", T::SourceFile, kRequired},
                                          {u"delimiter", T::Text, false, u","}};

constexpr ParamSpec kSql[] = {{u"sql", T::Text, kRequired}};
constexpr ParamSpec kQueryName[] = {{u"queryName", T::Text, kRequired}};
// queryName falls back on name, so either one alone is enough, though neither is marked required.
constexpr ParamSpec kQuerySaveParams[] = {{u"queryName", T::Text, false, u"name"},
                                          {u"name", T::Text},
                                          {u"sql", T::Text, kRequired}};

// The joined columns can come as the fields array or as one field and foreignField pair. Both
// forms are optional here, so a call with neither is not caught by the spec.
constexpr ParamSpec kRelCreate[] = {{u"name", T::Text, false, u"made from the two tables"},
                                    {u"table", T::Text, kRequired},
                                    {u"foreignTable", T::Text, kRequired},
                                    {u"attributes", T::Integer, false, u"0"},
                                    {u"fields", T::Array},
                                    {u"field", T::Text},
                                    {u"foreignField", T::Text}};
// A call with oldName "A" and name "B" renames A to B. With name alone, oldName falls back on it
// and the relationship keeps its name. The table names and attributes that are left out stay as
// they are, unlike in kRelCreate.
constexpr ParamSpec kRelAlter[] = {{u"oldName", T::Text, false, u"name"},
                                   {u"name", T::Text},
                                   {u"table", T::Text, false, u"unchanged"},
                                   {u"foreignTable", T::Text, false, u"unchanged"},
                                   {u"attributes", T::Integer, false, u"unchanged"},
                                   {u"fields", T::Array},
                                   {u"field", T::Text},
                                   {u"foreignField", T::Text}};
constexpr ParamSpec kRelDelete[] = {{u"name", T::Text, kRequired}};

constexpr ParamSpec kExprEval[] = {{u"expression", T::Text, kRequired}, {u"rowContext", T::ValueObject}};
// The source may be sent in code or taken from the stored module. moduleName is therefore not
// marked required, although the stored source cannot be found without it.
constexpr ParamSpec kModuleRun[] = {{u"moduleName", T::Text},
                                    {u"procName", T::Text, kRequired},
                                    {u"code", T::Text, false, u"the stored module"},
                                    {u"formSessionId", T::Text},
                                    {u"controls", T::Array},
                                    {u"uiPrompt", T::Text},
                                    {u"uiInputPrompt", T::Text},
                                    {u"uiOpenForm", T::Text}};
constexpr ParamSpec kListProcsParams[] = {{u"moduleName", T::Text}, {u"code", T::Text, false, u"the stored module"}};
constexpr ParamSpec kOpenSession[] = {{u"sessionId", T::Text, false, u"a new id"}};
constexpr ParamSpec kSessionId[] = {{u"sessionId", T::Text}};
constexpr ParamSpec kTriggerEvent[] = {{u"sessionId", T::Text},
                                       {u"moduleName", T::Text},
                                       {u"eventProc", T::Text, kRequired},
                                       {u"code", T::Text, false, u"the stored module"},
                                       {u"controls", T::Array}};

constexpr ParamSpec kListObjects[] = {{u"objectType", T::Text, false, u"every type"}};
constexpr ParamSpec kFormName[] = {{u"formName", T::Text, kRequired}};
constexpr ParamSpec kSaveFormParams[] = {{u"formName", T::Text, kRequired}, {u"definition", T::Object, kRequired}};
constexpr ParamSpec kReportName[] = {{u"reportName", T::Text, kRequired}};
constexpr ParamSpec kSaveReportParams[] = {{u"reportName", T::Text, kRequired},
                                           {u"definition", T::Object, kRequired}};
constexpr ParamSpec kModuleName[] = {{u"moduleName", T::Text, kRequired}};
// Leaving out code stores an empty module by this default, so a caller that drops the field by
// mistake loses the module's text instead of getting an error.
constexpr ParamSpec kSaveModuleParams[] = {{u"moduleName", T::Text, kRequired},
                                           {u"code", T::Text, false, u"an empty module"}};
constexpr ParamSpec kDeleteObjectParams[] = {{u"objectName", T::Text, kRequired}, {u"objectType", T::Text, kRequired}};
constexpr ParamSpec kSaveConfigParams[] = {{u"config", T::Object, kRequired}};
constexpr ParamSpec kUnpackParams[] = {{u"overwrite", T::Boolean, false, u"false"}};
constexpr ParamSpec kExportProtectedParams[] = {{u"dstPath", T::TargetFile, kRequired}};
constexpr ParamSpec kSnapshotList[] = {{u"objectType", T::Text, kRequired}, {u"objectName", T::Text, kRequired}};
// Shared by reading and restoring a snapshot: object type, object name and snapshot id are all
// needed to pick one out, whereas kSnapshotList stops at the object.
constexpr ParamSpec kSnapshotOne[] = {{u"objectType", T::Text, kRequired},
                                      {u"objectName", T::Text, kRequired},
                                      {u"snapshotId", T::Text, kRequired}};

constexpr ParamSpec kLogin[] = {{u"username", T::Text, kRequired}, {u"password", T::Text, kRequired}};
// The password may be left out so that an existing account can be edited without knowing or
// resetting it. The role has no default and must be sent with each save.
constexpr ParamSpec kSaveUserParams[] = {{u"username", T::Text, kRequired},
                                         {u"displayName", T::Text, false, u"the username"},
                                         {u"role", T::Text, kRequired},
                                         {u"password", T::Text, false, u"the account's password unchanged"},
                                         {u"isActive", T::Boolean, false, u"true"}};
constexpr ParamSpec kUsername[] = {{u"username", T::Text, kRequired}};

constexpr ParamSpec kDiagReport[] = {{u"maxLines", T::Integer, false, u"200"}};
constexpr ParamSpec kDiagLog[] = {{u"level", T::Text, false, u"ERROR"},
                                  {u"source", T::Text, false, u"UI"},
                                  {u"message", T::Text},
                                  {u"stack", T::Text}};

// ---- The table -----------------------------------------------------------------

constexpr bool kReplaces = true;

// Each row gives the method name, the handler's name as text, the handler, its guards, the replace
// flag and its parameters. The text must match the function beside it, because MethodSource
// reports it and the compiler cannot compare the two. Empty braces for the guards mean that the
// handler is reached with no check of database, login or rights, so such a handler has to work
// without them. Method names must be unique, since FindCoreMethod returns the first match.
const CoreMethod kMethods[] = {
    {u"db.getCapabilities", u"HandleDbGetCapabilities", &HandleDbGetCapabilities, {}, false, {}},
    {u"db.open", u"HandleDbOpen", &HandleDbOpen, {}, kReplaces, kDbOpen},
    {u"db.close", u"HandleDbClose", &HandleDbClose, {}, kReplaces, {}},
    {u"db.getInfo", u"HandleDbGetInfo", &HandleDbGetInfo, kOpenRead, false, {}},
    {u"db.verifyOnly", u"HandleDbVerifyOnly", &HandleDbVerifyOnly, {}, false, kDbVerifyOnly},
    {u"db.backup", u"HandleDbBackup", &HandleDbBackup, kOpenAdminCopy, false, kDbBackup},
    {u"db.compact", u"HandleDbCompact", &HandleDbCompact, kAdminCopy, kReplaces, kDbCompact},
    {u"db.smartCompact", u"HandleDbSmartCompact", &HandleDbSmartCompact, kWriteAdmin, kReplaces, {}},
    {u"db.exportBundle", u"HandleDbExportBundle", &HandleDbExportBundle, kAdminCopy, false, kDbExportBundle},
    {u"db.splitDatabase", u"HandleDbSplitDatabase", &HandleDbSplitDatabase, kSplit, kReplaces, kDbSplit},
    {u"link.list", u"HandleLinkList", &HandleLinkList, kRead, false, {}},
    {u"link.inspectSource", u"HandleLinkInspectSource", &HandleLinkInspectSource, kRead, false, kLinkInspect},
    {u"link.attach", u"HandleLinkAttach", &HandleLinkAttach, kLinkAttach, false, kLinkAttachParams},
    {u"link.refresh", u"HandleLinkRefresh", &HandleLinkRefresh, kLinkRefresh, false, kLinkRefreshParams},
    {u"schema.listTables", u"HandleSchemaListTables", &HandleSchemaListTables, kRead, false, kSchemaList},
    {u"schema.getTable", u"HandleSchemaGetTable", &HandleSchemaGetTable, kGetTable, false, kTableName},
    {u"schema.createTable", u"HandleSchemaCreateTable", &HandleSchemaCreateTable, kSchema, false, kSchemaCreate},
    {u"schema.alterTable", u"HandleSchemaAlterTable", &HandleSchemaAlterTable, kSchema, false, kSchemaAlter},
    {u"schema.dropTable", u"HandleSchemaDropTable", &HandleSchemaDropTable, kSchema, false, kTableName},
    {u"schema.createIndex", u"HandleSchemaCreateIndex", &HandleSchemaCreateIndex, kIndex, false, kIndexCreate},
    {u"schema.dropIndex", u"HandleSchemaDropIndex", &HandleSchemaDropIndex, kIndex, false, kIndexDrop},
    {u"attach.list", u"HandleAttachList", &HandleAttachList, kRead, false, kAttachList},
    {u"attach.get", u"HandleAttachGet", &HandleAttachGet, kRead, false, kAttachGet},
    {u"attach.add", u"HandleAttachAdd", &HandleAttachAdd, kWrite, false, kAttachAdd},
    {u"attach.delete", u"HandleAttachDelete", &HandleAttachDelete, kWrite, false, kAttachDelete},
    {u"data.queryPage", u"HandleDataQueryPage", &HandleDataQueryPage, kRead, false, kQueryPage},
    {u"data.insertRow", u"HandleDataInsertRow", &HandleDataInsertRow, kWrite, false, kInsertRow},
    {u"data.updateRowByKey", u"HandleDataUpdateRowByKey", &HandleDataUpdateRowByKey, kWrite, false, kUpdateRow},
    {u"data.deleteRowByKey", u"HandleDataDeleteRowByKey", &HandleDataDeleteRowByKey, kWrite, false, kDeleteRow},
    {u"data.applyChanges", u"HandleDataApplyChanges", &HandleDataApplyChanges, kWrite, false, kApplyChanges},
    {u"data.exportDelimited", u"HandleDataExportDelimited", &HandleDataExportDelimited, kRead, false, kExportDelimited},
    {u"data.importDelimited", u"HandleDataImportDelimited", &HandleDataImportDelimited, kWrite, false, kImportDelimited},
    {u"sql.describe", u"HandleSqlDescribe", &HandleSqlDescribe, kOpenRead, false, kSql},
    {u"query.list", u"HandleQueryList", &HandleQueryList, kOpenRead, false, {}},
    {u"query.getDef", u"HandleQueryGetDef", &HandleQueryGetDef, kOpenRead, false, kQueryName},
    {u"query.saveDef", u"HandleQuerySaveDef", &HandleQuerySaveDef, kQuerySave, false, kQuerySaveParams},
    {u"query.deleteDef", u"HandleQueryDeleteDef", &HandleQueryDeleteDef, kQueryDelete, false, kQueryName},
    {u"query.validate", u"HandleQueryValidate", &HandleQueryValidate, kOpenRead, false, kSql},
    {u"query.executeCommand", u"HandleQueryExecuteCommand", &HandleQueryExecuteCommand, kWriteAdmin, false, kSql},
    {u"rel.list", u"HandleRelList", &HandleRelList, kOpenRead, false, {}},
    {u"rel.create", u"HandleRelCreate", &HandleRelCreate, kRelation, false, kRelCreate},
    {u"rel.alter", u"HandleRelAlter", &HandleRelAlter, kRelation, false, kRelAlter},
    {u"rel.delete", u"HandleRelDelete", &HandleRelDelete, kRelation, false, kRelDelete},
    {u"expr.eval", u"HandleExprEval", &HandleExprEval, kOpenRead, false, kExprEval},
    {u"module.run", u"HandleModuleRun", &HandleModuleRun, kOpenReadWrite, false, kModuleRun},
    {u"module.listProcs", u"HandleModuleListProcs", &HandleModuleListProcs, kListProcs, false, kListProcsParams},
    {u"app.listObjects", u"HandleAppListObjects", &HandleAppListObjects, kOpenRead, false, kListObjects},
    {u"app.getForm", u"HandleAppGetForm", &HandleAppGetForm, kOpenRead, false, kFormName},
    {u"app.saveForm", u"HandleAppSaveForm", &HandleAppSaveForm, kSaveForm, false, kSaveFormParams},
    {u"app.getReport", u"HandleAppGetReport", &HandleAppGetReport, kOpenRead, false, kReportName},
    {u"app.saveReport", u"HandleAppSaveReport", &HandleAppSaveReport, kSaveReport, false, kSaveReportParams},
    {u"app.getModule", u"HandleAppGetModule", &HandleAppGetModule, kGetModule, false, kModuleName},
    {u"app.saveModule", u"HandleAppSaveModule", &HandleAppSaveModule, kSaveModule, false, kSaveModuleParams},
    {u"app.deleteObject", u"HandleAppDeleteObject", &HandleAppDeleteObject, kDeleteObject, false, kDeleteObjectParams},
    {u"app.getConfig", u"HandleAppGetConfig", &HandleAppGetConfig, kOpenRead, false, {}},
    {u"app.saveConfig", u"HandleAppSaveConfig", &HandleAppSaveConfig, kSaveConfig, false, kSaveConfigParams},
    {u"app.packToDb", u"HandleAppPackToDb", &HandleAppPackToDb, kPack, false, {}},
    {u"app.unpackFromDb", u"HandleAppUnpackFromDb", &HandleAppUnpackFromDb, kUnpack, false, kUnpackParams},
    {u"app.exportProtected", u"HandleAppExportProtected", &HandleAppExportProtected, kExportProtected, false, kExportProtectedParams},
    {u"app.listSnapshots", u"HandleAppListSnapshots", &HandleAppListSnapshots, kListSnapshots, false, kSnapshotList},
    {u"app.getSnapshot", u"HandleAppGetSnapshot", &HandleAppGetSnapshot, kGetSnapshot, false, kSnapshotOne},
    {u"app.restoreSnapshot", u"HandleAppRestoreSnapshot", &HandleAppRestoreSnapshot, kRestoreSnapshot, false, kSnapshotOne},
    {u"form.openSession", u"HandleFormOpenSession", &HandleFormOpenSession, {}, false, kOpenSession},
    {u"form.closeSession", u"HandleFormCloseSession", &HandleFormCloseSession, {}, false, kSessionId},
    {u"form.triggerEvent", u"HandleFormTriggerEvent", &HandleFormTriggerEvent, kOpenReadWrite, false, kTriggerEvent},
    {u"security.getStatus", u"HandleSecurityGetStatus", &HandleSecurityGetStatus, kOpenOnly, false, {}},
    {u"security.login", u"HandleSecurityLogin", &HandleSecurityLogin, kOpenOnly, false, kLogin},
    {u"security.logout", u"HandleSecurityLogout", &HandleSecurityLogout, {}, false, {}},
    {u"security.listUsers", u"HandleSecurityListUsers", &HandleSecurityListUsers, kAdmin, false, {}},
    {u"security.saveUser", u"HandleSecuritySaveUser", &HandleSecuritySaveUser, kSaveUser, false, kSaveUserParams},
    {u"security.deleteUser", u"HandleSecurityDeleteUser", &HandleSecurityDeleteUser, kDeleteUser, false, kUsername},
    {u"security.disable", u"HandleSecurityDisable", &HandleSecurityDisable, kDisable, false, {}},
    {u"diag.getReport", u"HandleDiagGetReport", &HandleDiagGetReport, {}, false, kDiagReport},
    {u"diag.logClientError", u"HandleDiagLogClientError", &HandleDiagLogClientError, {}, false, kDiagLog},
    {u"diag.clearLog", u"HandleDiagClearLog", &HandleDiagClearLog, {}, false, {}},
};

// Every path parameter the request gives passes its check.
bool PassPathChecks(const CoreMethod& entry, const MethodCall& call) {
  // Goes through the parameters in the order of the spec and stops at the first path refused, so a
  // call with two bad paths is answered for one.
  for (const ParamSpec& p : entry.params) {
    // Only these three types are checked. A path declared as plain Text would reach its handler
    // unchecked, so the type in the spec matters for more than description.
    if (p.type != T::SourceFile && p.type != T::TargetFile && p.type != T::TargetFolder) continue;
    // Trimming makes a value of blanks count as not given. The trimmed copy serves the check
    // alone; the handler reads the parameter from the call again.
    const std::u16string path = rt::Trim(call.Param(p.name));
    // An absent path passes, even one marked required, which leaves the missing parameter to the
    // handler. On a refusal AcceptRequestPath must have answered the call, since neither this
    // function nor its caller does so.
    if (!path.empty() && !AcceptRequestPath(call, p.name, p.type, path)) return false;
  }
  return true;
}

}  // namespace

// A view of the static table, not a copy, so the caller has nothing to free and cannot change the
// rows.
std::span<const CoreMethod> CoreMethodTable() { return kMethods; }

// Walks the table row by row and returns a pointer into it, which the caller does not own. An
// unknown name gives null, so the result has to be tested before use, as MethodSource does.
const CoreMethod* FindCoreMethod(std::u16string_view method) {
  for (const CoreMethod& m : kMethods)
    if (rt::TextEquals(m.method, method)) return &m;
  return nullptr;
}

std::u16string MethodSource(std::u16string_view method) {
  const CoreMethod* m = FindCoreMethod(method);
  // For db.open the result is the prefix, a dot and HandleDbOpen; for a method not in the table it
  // is the prefix alone. Both branches make a std::u16string because the conditional needs one
  // common type.
  return m ? u"QuorindaleCore." + std::u16string(m->handlerName) : std::u16string(u"QuorindaleCore");
}

// Carries one request from its table row to the handler. It returns nothing: the outcome goes out
// through the call, whether from a check that refuses it or from the handler.
void ServeCoreMethod(app::CoreState& core, const CoreMethod& entry, const std::u16string& requestId,
                     const std::u16string& operationId, const app::JsonDoc& request, uint64_t startTick) {
  // Built before the checks because they read the parameters from it and answer a refusal through
  // it. It lives on this stack frame, so a handler must not keep a reference to it after
  // returning.
  const MethodCall call(core, entry.method, requestId, operationId, request, startTick);
  // Guards come before the path checks, so a caller without the rights is refused on that ground
  // before its paths are looked at.
  if (!PassMethodGuards(entry.guards, call)) return;
  if (!PassPathChecks(entry, call)) return;
  // Needs a name so that it lasts through the handler call: an unnamed temporary would be
  // destroyed at the end of this line. It is made after both checks, so refused calls never start
  // it, and its destructor runs when the handler returns or throws.
  OwnTableChangeGuard ownTables;
  entry.handler(call);
}

// Makes a new list on each call, for the caller to own, but its callbacks still point into the
// static table.
std::vector<app::MethodEntry> BuildCoreMethods() {
  std::vector<app::MethodEntry> table;
  table.reserve(std::size(kMethods));
  for (const CoreMethod& m : kMethods) {
    // m refers to the row in kMethods itself, so its address outlives the loop. Were the loop to
    // take m by value, the pointer would be left dangling after each round.
    const CoreMethod* entry = &m;
    // The replace flag and the parameters are handed on for the app layer to see. The guards are
    // not: they are applied inside the callback, so a method has to be run through it and not by
    // calling its handler directly.
    table.push_back({m.method, m.handlerName, m.replacesOpenDatabase, m.params,
                     [entry](app::CoreState& core, const std::u16string& requestId, const std::u16string& operationId,
                             const app::JsonDoc& request, uint64_t startTick) {
                       ServeCoreMethod(core, *entry, requestId, operationId, request, startTick);
                     }});
  }
  return table;
}

// ---- Handlers answered from the app layer --------------------------------------

void HandleDbGetCapabilities(const MethodCall& call) { call.Result(app::kCapabilitiesData); }

// Takes the call apart because the app-layer function of the same name expects its pieces one by
// one. The request and operation ids and the start tick go along, so that its answer belongs to
// this request.
void HandleDiagGetReport(const MethodCall& call) {
  app::HandleDiagGetReport(call.Core(), call.RequestId(), call.OperationId(), call.Params(), call.StartTick());
}

// Its row has no guards, so a client error can be logged even when no database is open or nobody
// has logged in, which is when a failed start would be reported.
void HandleDiagLogClientError(const MethodCall& call) {
  app::HandleDiagLogClientError(call.Core(), call.RequestId(), call.OperationId(), call.Params(), call.StartTick());
}

// The table lists no parameters for this method, yet the call's params are passed on, since the
// app function takes the same five arguments as the two above.
void HandleDiagClearLog(const MethodCall& call) {
  app::HandleDiagClearLog(call.Core(), call.RequestId(), call.OperationId(), call.Params(), call.StartTick());
}

}  // namespace core
