// db.splitDatabase: the open database becomes a front end and a back end.
//
// The open file is never edited in place. The split closes it, takes a
// backup, builds the back end from a copy of it (split_backend.cpp), builds
// the new front end in a staging copy (split_frontend.cpp), verifies both
// files, and only then replaces the front-end file with the staging file
// and opens it again. Any failure after the close runs FailSplit, which
// closes what is open, removes the staging file, restores the front end from
// the backup once its replacement was attempted, and reopens it.
//
// Invariants:
//  S1  No path the split deletes or overwrites (the back end, the staging
//      file) is, as a file, the front end, its backup or the other one.
//  S2  The front-end file changes only by one rename of a complete copy of
//      the verified staging file.
//  S3  The back end holds no page of a table that was dropped from it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace objects {
class Database;
class DBEngine;
}  // namespace objects

namespace core {

class MethodCall;

// The working state of one split, shared by its stages and read by the
// failure path.
struct SplitContext {
  std::u16string backendPath;   // from the request, trimmed
  std::u16string frontEndPath;  // the active path at the start
  std::u16string backupPath;    // frontEndPath + ".pre_split.bak.accdb"
  std::u16string stagingPath;   // frontEndPath + ".fe_split_stage.accdb"
  bool wasReadOnly = false;
  std::vector<std::u16string> includeNames;
  std::vector<std::u16string> movedTables;     // catalog order, catalog spelling
  std::map<std::u16string, int32_t> expectedRows;  // key: upper-cased name; never negative
  int32_t totalRows = 0;
  std::vector<std::u16string> usysTables;
  std::vector<std::u16string> linkedTables;
  std::vector<std::u16string> excludedTables;
  int32_t relationCount = 0;
  bool mainClosed = false;        // the core's database was closed by this split
  bool publishAttempted = false;  // the copy over the front end has begun
  bool published = false;         // the front end holds the staging file
  std::shared_ptr<objects::DBEngine> backEndEngine, frontEndEngine, verifyEngine;
  std::shared_ptr<objects::Database> backEndDatabase, frontEndDatabase, verifyDatabase;
  int32_t backEndUiRemoved = 0, backEndPagesBefore = 0, backEndKeepPages = 0;
  int32_t frontEndPagesBefore = 0, frontEndKeepPages = 0, droppedCount = 0;
  std::u16string dropList, linkConnect;
};

// The relation descriptors (name, table, foreign table, attributes and field
// pairs joined by the characters 29, 30 and 31) of the relations whose two
// tables are both in the list. Never raises.
std::vector<std::u16string> CollectRelationsForSplit(objects::Database& db, const std::vector<std::u16string>& tables);

// The stages after the backup; each raises on failure.
void BuildSplitBackEnd(SplitContext& ctx);
void VerifySplitBackEnd(SplitContext& ctx);
void BuildSplitFrontEnd(SplitContext& ctx);
void VerifySplitFrontEnd(SplitContext& ctx);
// Replaces the front end with the staging file, reopens it and answers.
void PublishSplitFrontEnd(SplitContext& ctx, const MethodCall& call);

inline constexpr std::u16string_view kSplitSource = u"QuorindaleCore.HandleDbSplitDatabase";
inline constexpr int32_t kSplitPageSize = 4096;

// Opens the file read-only through the verification engine (made when
// missing) as ctx.verifyDatabase and runs the integrity check; raises 3391
// with "<label> VerifyOnly failed with n error(s): " and the report's first
// 300 characters when it finds errors (the file is closed first).
objects::Database& OpenVerifiedSplitFile(SplitContext& ctx, const std::u16string& path, std::u16string_view label);

// Commits the transaction of a file the split built, closes it and releases
// it with its engine; then cuts the file to keepPages when that is at least
// smallestCut and less than pagesBefore (a cut that fails leaves the file
// as it is: released pages at its end are sound).
void CommitSplitFile(std::shared_ptr<objects::Database>& db, std::shared_ptr<objects::DBEngine>& engine,
                     const std::u16string& path, int32_t keepPages, int32_t pagesBefore, int32_t smallestCut);

// The split's crash-log lines (level INFO, source "SplitDatabase").
void LogSplitStep(std::u16string_view message);
// The file's length in 4096-byte pages, remainder dropped.
int32_t FilePages(const std::u16string& path);

}  // namespace core
