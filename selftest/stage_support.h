// What the stages share: the run's objects and paths, and short forms of the
// late-bound calls through which the stages drive the object model.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch.h"
#include "automation/variant.h"
#include "selftest/self_test.h"

namespace objects {
class DBEngine;
class Database;
class TableDef;
}  // namespace objects

namespace vba {
class Session;
}
namespace classic {
struct ShellState;
}

namespace selftest {

// What one stage found: whether it passed and the detail text of its line.
struct StageResult {
  bool passed = false;
  std::u16string detail;
};

// Stages that did not run, and why.
struct SkippedStages {
  std::vector<std::u16string> stages;  // stage keys ("9.1", "Audit 3")
  std::u16string reason;
};

// The run values the driver holds: paths, and the engine, database and
// recordset of the current phase (released when the phase ends).
struct SelfTestRun {
  // The session the assembly point handed the self-test; the stages open and
  // close its database through the classic shell, as the window does.
  vba::Session* session = nullptr;
  // The classic shell's state over that session, which the stages drive.
  classic::ShellState* shell = nullptr;
  std::u16string targetPath;
  std::u16string logPath;
  std::u16string scratchFolder;  // this run's private folder of scratch files
  SelfTestOptions options;
  std::shared_ptr<objects::DBEngine> engine;
  std::shared_ptr<objects::Database> db;
  rt::Variant rs;  // the phase's one recordset variable
  // The Arabic text phase's engine and database, kept open until the volume
  // phase ends.
  std::shared_ptr<objects::DBEngine> arabicEngine;
  std::shared_ptr<objects::Database> arabicDb;
  mutable SelfTestCounters counters;      // the assertions passed and failed
  std::vector<std::u16string> stagesRun;  // keys of the stages asserted, in order
  std::vector<SkippedStages> skipped;

  void Assert(bool condition, std::u16string_view title, std::u16string_view detail) const;
  // Runs one stage and asserts its result under title. An error the body
  // raises fails the stage with the error's number and text; the run goes
  // on with what follows.
  void Stage(std::u16string_view title, const std::function<StageResult()>& body);
  void Log(std::u16string_view line) const;
  // A line written only when the run was asked for its debug lines.
  void Debug(std::u16string_view line) const;
  // The path of a scratch file of this run: its private folder joined with name.
  std::u16string ScratchFile(std::u16string_view name) const;
  void Skip(std::vector<std::u16string> stages, std::u16string reason);
  // Closes the recordset variable when it holds an open recordset.
  void CloseRecordset();
  // Opens a recordset on source (a table name or a SELECT) into rs.
  void OpenRecordset(std::u16string_view source);
  void Execute(std::u16string_view sql);
  // The TableDefs item of that name; a missing table raises.
  std::shared_ptr<objects::TableDef> TableDef(std::u16string_view name);
  // The same with errors ignored: empty when the lookup raised.
  std::shared_ptr<objects::TableDef> FindTableDef(std::u16string_view name);
  // Closes the recordset and the database and releases both and the engine.
  void EndPhase();
};

// The key of a stage title: "Stage 18.1 ..." gives "18.1", "Referee Audit
// 3: ..." gives "Audit 3".
std::u16string StageKey(std::u16string_view title);

// Runs one phase: an error raised outside its stages (its set-up, or the
// steps between them) ends the phase with one failed line that names the
// error and the stages that did not run; those are listed as skipped, and
// the run goes on with the next phase.
void RunPhase(SelfTestRun& run, std::u16string_view name, std::vector<std::u16string> stages,
              const std::function<void()>& body);

// Late-bound calls: a method, a property read, a property assignment.
rt::Variant CallOn(const rt::Variant& target, std::u16string_view member, std::initializer_list<rt::Variant> args = {});
rt::Variant GetOn(const rt::Variant& target, std::u16string_view member, std::initializer_list<rt::Variant> args = {});
void LetOn(const rt::Variant& target, std::u16string_view member, rt::Variant value);

// rs.Fields(name).Value and its assignment.
rt::Variant FieldOf(const rt::Variant& rs, std::u16string_view name);
void SetFieldOf(const rt::Variant& rs, std::u16string_view name, rt::Variant value);
int32_t RecordCountOf(const rt::Variant& rs);
bool AtEnd(const rt::Variant& rs);

// A value compared as a number: converted to a 32-bit integer.
int32_t AsLong(const rt::Variant& v);
// Texts compared as the self-test does: case, kana type and width ignored.
bool SameText(const rt::Variant& v, std::u16string_view text);
// Detail text forms: plain decimal, "True"/"False", a value's text form.
std::u16string Num(int64_t n);
std::u16string Flag(bool b);
std::u16string TextOf(const rt::Variant& v);

// Lines joined with CR LF, no line break after the last one.
std::u16string JoinLines(std::initializer_list<std::u16string_view> lines);
// The text of a module procedure's result (run by the interpreter with no
// owner and no arguments) and that text read as a leading number.
struct ProcedureResult {
  std::u16string text;
  double number;
};
// Runs the procedure for the session's interpreter (its open database).
ProcedureResult RunModuleProcedure(vba::Session& session, const std::u16string& module, const std::u16string& procedure);

// Each phase function runs its phase through RunPhase.
void RunFreshDatabaseStages(SelfTestRun& run);   // phases 1 and 2: stages 1.1 to 8.4, then the SQL stages
void RunSqlSchemaStages(SelfTestRun& run);       // inside phase 2: 13.2, 14.1 to 14.5
void RunFixtureStages(SelfTestRun& run);         // phases 3 and 4, when their files exist
void RunDesignerVbaStages(SelfTestRun& run);     // phase 5: stages 15.1 to 16.4
void RunArabicTextStages(SelfTestRun& run);      // phase 6: stages 17.1 to 17.4
void RunLinkedTableStages(SelfTestRun& run);     // phase 7: stages 18.1 to 18.6
void RunPdfRuntimeStages(SelfTestRun& run);      // phase 8: stages 19.1 to 19.6
void RunVolumeStages(SelfTestRun& run);          // phase 9: stages 20.1 to 20.6
void RunCompiledPackageStages(SelfTestRun& run); // phase 10: stages 21.1 to 21.6
void RunRefereeAudits(SelfTestRun& run);         // the seven audits on a scratch file of their own

// Deletes a scratch file; a missing file is no error, nor is any other failure.
void DeleteScratchFile(const std::u16string& path);
// Length of a file in bytes; 0 when it is missing or no regular file.
int64_t ScratchFileLength(const std::u16string& path);

// Calls the run's probe (SelfTestOptions::probe) at the named point.
void ProbePoint(SelfTestRun& run, std::u16string_view point);

}  // namespace selftest
