/*
 * Answers the requests that list, inspect, attach and refresh linked tables. A table definition
 * counts as a link when its Connect text is not blank, and the back-end path is taken out of that
 * text. List and refresh judge a link through GetLinkStatus, which uses the open database's cache
 * of back ends, while inspection opens the file with an engine of its own. Attach and refresh
 * first check their files, then change definitions, write a log line, answer, and last report the
 * schema change. The name helpers at the end decide which tables a request selects or may see.
 */
#include "core/linked_tables.h"

#include <memory>
#include <vector>

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/diagnostics.h"
#include "app/errors.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "core/core_files.h"
#include "core/method_call.h"
#include "core/notifications.h"
#include "core/open_database.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/tabledefs.h"

namespace core {

namespace {

bool StartsWith(std::u16string_view text, std::u16string_view prefix) { return text.starts_with(prefix); }

// A blank result marks a local table; the handlers below use exactly this test to tell links from
// other tables.
std::u16string LinkConnect(objects::TableDef& t) { return rt::Trim(t.Connect); }

// A link without a source name is taken to have the same name in the back end.
std::u16string SourceName(objects::TableDef& t) {
  std::u16string source = rt::Trim(t.SourceTableName);
  return source.empty() ? t.Name : source;
}

// The status of a link, resolved through the core's open database and its
// back-end cache: "OK" with the back-end table's row count, else
// "MISSING_FILE" or "MISSING_TABLE" with -1.
std::u16string GetLinkStatus(app::CoreState& core, objects::TableDef& link, int32_t& rowCount) {
  // Set before anything can fail, so each return other than "OK" leaves -1 behind.
  rowCount = -1;
  const std::u16string backend = objects::ExtractDatabasePath(LinkConnect(link));
  const std::u16string source = SourceName(link);
  // A Connect text without a database path counts as a missing file too. The check comes before
  // the opening, so the engine is not asked for a file that is not there.
  if (backend.empty() || !PlainFileExists(backend)) return u"MISSING_FILE";
  try {
    auto db = CoreDatabase(core);
    auto backendDb = db ? db->GetOrOpenBackendDatabase(backend) : nullptr;
    if (!backendDb) return u"MISSING_FILE";
    std::shared_ptr<objects::TableDef> table;
    // An error here leaves table null and leads to "MISSING_TABLE". Without the wrapper it would
    // reach the catch below and be reported as a missing file.
    rt::IgnoreErrors(u"a back end whose table list cannot be read lacks the table",
                     [&] { table = backendDb->GetTableDefs()->Find(source); });
    if (!table) return u"MISSING_TABLE";
    rowCount = table->RecordCount();
    return u"OK";
  } catch (const rt::Error&) {
    // A file that exists but cannot be opened, or whose rows cannot be counted, is reported this
    // way as well. Other kinds of exception pass on to the caller.
    return u"MISSING_FILE";
  }
}

// Every table definition of the database in catalog order.
std::vector<std::shared_ptr<objects::TableDef>> TableList(objects::Database& db) {
  // The list holds shared pointers, so callers can go on using a definition while they walk it,
  // whatever happens to the collection's own positions.
  std::vector<std::shared_ptr<objects::TableDef>> list;
  auto defs = db.GetTableDefs();
  const int32_t count = defs->Count();
  // The Variant holds a number, which selects by position from 0 and not by name.
  for (int32_t i = 0; i < count; ++i) list.push_back(defs->Item(rt::Variant(i)));
  return list;
}

}  // namespace

void HandleLinkList(const MethodCall& call) {
  app::CoreState& core = call.Core();
  auto db = CoreDatabase(core);
  std::u16string links;
  for (const auto& t : TableList(*db)) {
    const std::u16string connect = LinkConnect(*t);
    if (connect.empty()) continue;
    int32_t rows = -1;
    const std::u16string status = GetLinkStatus(core, *t, rows);
    if (!links.empty()) links += u",";
    // Texts from the database are escaped; status is not, because GetLinkStatus returns only its
    // three fixed words.
    links += u"{\"name\":\"" + app::JsonEscape(t->Name) + u"\",\"sourceTableName\":\"" +
             app::JsonEscape(SourceName(*t)) + u"\",\"connect\":\"" + app::JsonEscape(connect) +
             u"\",\"backendPath\":\"" + app::JsonEscape(objects::ExtractDatabasePath(connect)) + u"\",\"status\":\"" +
             status + u"\",\"rowCount\":" + rt::IntToText(rows) + u"}";
  }
  call.Result(u"{\"links\":[" + links + u"]}");
}

namespace {

// The source file of a link request: sourceFileRef, else filePath, trimmed.
std::u16string SourcePath(const MethodCall& call) {
  std::u16string path = rt::Trim(call.Param(u"sourceFileRef"));
  // filePath counts only when sourceFileRef is absent or blank.
  if (path.empty()) path = rt::Trim(call.Param(u"filePath"));
  return path;
}

}  // namespace

void HandleLinkInspectSource(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string path = SourcePath(call);
  if (path.empty() || !PlainFileExists(path)) {
    call.Error(u"FILE_NOT_FOUND", 3024, u"IO", u"Source database file not found: " + path);
    return;
  }
  // Declared outside the try so that the catch can still close a database that was opened before
  // the failure.
  objects::DatabasePtr source;
  try {
    auto engine = NewStoppableEngine(core);
    source = engine->OpenDatabase(path, rt::Variant(false), rt::Variant(true));
    std::u16string tables;
    for (const auto& t : TableList(*source)) {
      // Only the source's own local tables are offered: its system tables and the tables it links
      // from elsewhere are left out.
      if (IsSystemTableName(t->Name) || !LinkConnect(*t).empty()) continue;
      if (!tables.empty()) tables += u",";
      tables += u"{\"name\":\"" + app::JsonEscape(t->Name) + u"\",\"recordCount\":" +
                rt::IntToText(t->RecordCount()) + u"}";
    }
    // Closing comes before the answer, so a failing Close gives the error answer and the request
    // is not answered twice.
    source->Close();
    call.Result(u"{\"sourcePath\":\"" + app::JsonEscape(path) + u"\",\"tables\":[" + tables + u"]}");
  } catch (...) {
    // The error is captured before the clean-up, whose own errors are dropped. source is still
    // null when the opening itself failed.
    const rt::Error e = app::ErrorFromException(std::current_exception());
    if (source) rt::IgnoreErrors(u"the inspection's own error is the answer", [&] { source->Close(); });
    call.Error(u"INSPECT_SOURCE_FAILED", e.number, u"IO", e.description);
  }
}

namespace {

// Tables and queries share one set of names, so a query blocks a link's name as well.
bool NameTaken(objects::Database& db, const std::u16string& name) {
  return db.HasTableName(name) || db.HasQueryName(name);
}

std::u16string AttachResult(const std::u16string& source, const std::u16string& local, std::u16string_view status) {
  return u"{\"sourceTableName\":\"" + app::JsonEscape(source) + u"\",\"localName\":\"" + app::JsonEscape(local) +
         u"\",\"status\":\"" + std::u16string(status) + u"\"}";
}

}  // namespace

// Works in three stages: check the request, plan a local name for each table, then write the
// links. Conflicts are raised in the second stage, when the database is still unchanged.
void HandleLinkAttach(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string path = SourcePath(call);
  const std::u16string prefix = rt::Trim(call.Param(u"localPrefix"));
  std::u16string rule = rt::LowerCase(rt::Trim(call.Param(u"onConflict")));
  // Only "error" and "skip" are tested below, so any other rule text also behaves as suffix.
  if (rule.empty()) rule = u"suffix";
  if (path.empty() || !PlainFileExists(path)) {
    call.Error(u"FILE_NOT_FOUND", 3024, u"IO", u"Source Back-End file not found: " + path);
    return;
  }
  // The same file under another spelling of its path is the same database.
  const std::u16string& active = core.ActivePath;
  if (rt::TextEquals(path, active) || IsSameFile(path, active)) {
    call.Error(u"INVALID_ARGUMENT", 3000, u"VALIDATION",
               u"Cannot attach tables from the currently open database to itself.");
    return;
  }
  const std::vector<std::u16string> names = ParseJsonStringArray(call.ParamArray(u"tables"));
  if (names.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"At least one table name in 'tables' array is required.");
    return;
  }
  // The part before the semicolon is empty, as in Access links to another Access database.
  // ExtractDatabasePath gets the path back from this text.
  const std::u16string connect = u";DATABASE=" + path;
  int32_t attached = 0, skipped = 0;
  std::u16string results;
  auto add = [&](const std::u16string& entry) {
    if (!results.empty()) results += u",";
    results += entry;
  };
  // Every name is settled before the first link is written: a refused
  // request leaves no link behind, and the links are written in one
  // transaction.
  struct PlannedLink {
    std::u16string source, local;
  };
  std::vector<PlannedLink> planned;
  auto db = CoreDatabase(core);
  bool inTransaction = false;
  try {
    // Planned names must be checked too, since the database does not know them yet. A table listed
    // twice in one request would otherwise get the same local name twice.
    auto taken = [&](const std::u16string& name) {
      if (NameTaken(*db, name)) return true;
      for (const PlannedLink& p : planned)
        if (rt::TextEquals(p.local, name)) return true;
      return false;
    };
    for (const std::u16string& element : names) {
      const std::u16string source = rt::Trim(element);
      // Blank and system names are passed over without an entry in results and without being
      // counted as skipped.
      if (source.empty() || IsSystemTableName(source)) continue;
      std::u16string local = prefix + source;
      if (taken(local)) {
        if (rule == u"error")
          rt::Raise(3010, call.Source(), u"A table or query named '" + local + u"' already exists.");
        if (rule == u"skip") {
          ++skipped;
          add(AttachResult(source, local, u"SKIPPED"));
          continue;
        }
        // The number is added to the full local name, not to the last candidate: with Orders and
        // Orders1 taken, the result is Orders2, not Orders11. The names in use are finite, so a
        // free one is found.
        for (int64_t n = 1;; ++n) {
          const std::u16string candidate = local + rt::IntToText(n);
          if (!taken(candidate)) {
            local = candidate;
            break;
          }
        }
      }
      planned.push_back({source, local});
      // The entry says ATTACHED before the link exists. That holds because results is sent only
      // after the commit; the catch answers with the error alone.
      add(AttachResult(source, local, u"ATTACHED"));
    }
    db->BeginTrans();
    // Set only after BeginTrans has succeeded, so a failure to begin does not roll back a
    // transaction that this request did not open.
    inTransaction = true;
    for (const PlannedLink& p : planned) {
      auto link = db->CreateTableDef(rt::Variant(p.local), rt::Variant(int32_t{0}), rt::Variant(p.source),
                                     rt::Variant(connect));
      // CreateTableDef only builds the definition; appending it adds the link to the database.
      db->GetTableDefs()->Append(link);
      ++attached;
    }
    db->CommitTrans();
    // Cleared after the commit, so a commit that raises is still rolled back.
    inTransaction = false;
  } catch (...) {
    // Taken before the rollback, so the answer names the error that stopped the attaching.
    const rt::Error e = app::ErrorFromException(std::current_exception());
    if (inTransaction) RollbackQuietly(*db);
    call.Error(u"LINK_ATTACH_FAILED", e.number, u"APP", e.description);
    return;
  }
  app::AppendLog(u"INFO", u"LinkAttach",
                 u"Attached " + rt::IntToText(attached) + u" linked table(s) from " + app::PathFileName(path));
  call.Result(u"{\"attachedCount\":" + rt::IntToText(attached) + u",\"skippedCount\":" + rt::IntToText(skipped) +
              u",\"results\":[" + results + u"]}");
  // Reached only when the request succeeded, but also when every table was skipped and nothing was
  // added.
  EmitSchemaChanged(core, u"", u"links.attached");
}

void HandleLinkRefresh(const MethodCall& call) {
  app::CoreState& core = call.Core();
  // Optional: without it the links keep their paths and are only refreshed.
  const std::u16string newBackend = rt::Trim(call.Param(u"newBackendFileRef"));
  if (!newBackend.empty() && !PlainFileExists(newBackend)) {
    call.Error(u"FILE_NOT_FOUND", 3024, u"IO", u"Selected Back-End file not found: " + newBackend);
    return;
  }
  const std::vector<std::u16string> filter = ParseJsonStringArray(call.ParamArray(u"tables"));
  auto db = CoreDatabase(core);
  std::vector<std::shared_ptr<objects::TableDef>> selected;
  for (const auto& t : TableList(*db)) {
    if (LinkConnect(*t).empty()) continue;
    // An empty filter selects every link; otherwise only the named links are touched.
    if (!filter.empty() && !ContainsNameCI(filter, t->Name)) continue;
    selected.push_back(t);
  }
  // Every back-end file touched below is opened afresh.
  for (const auto& t : selected) {
    // All handles are released before the refresh loop. Inside it, a file shared by several links
    // would be closed again for each of them.
    const std::u16string backend = objects::ExtractDatabasePath(LinkConnect(*t));
    if (!backend.empty()) db->ReleaseBackendHandle(backend);
  }
  // The new file may already be open for links outside the selection, so its handle is released as
  // well.
  if (!newBackend.empty()) db->ReleaseBackendHandle(newBackend);

  const std::u16string newConnect = u";DATABASE=" + newBackend;
  int32_t ok = 0, failed = 0;
  std::u16string results;
  for (const auto& t : selected) {
    // Kept before Connect is overwritten, since it is the only copy from which a failed link can
    // be put back.
    const std::u16string oldConnect = LinkConnect(*t);
    // Each link is changed on its own without a shared transaction: a failure puts back that link
    // only, and the links done before it keep the new file.
    if (!newBackend.empty()) t->Connect = newConnect;
    std::u16string status, message;
    int32_t rows = -1;
    try {
      t->RefreshLinkReuseHandle();
    } catch (...) {
      message = app::ErrorFromException(std::current_exception()).description;
      status = u"ERROR";
      if (!newBackend.empty()) t->Connect = oldConnect;
    }
    // A refresh that did not raise is still checked, so a link can end as missing with an empty
    // message. Its new Connect then stays; only a raised error puts the old one back.
    if (status.empty()) status = GetLinkStatus(core, *t, rows);
    if (status == u"OK") {
      ++ok;
    } else {
      // Counts "ERROR" together with both missing states, so the two counts add up to the number
      // of selected links.
      ++failed;
    }
    if (!results.empty()) results += u",";
    // The path is read from the definition again, so after a failure it shows the old back end
    // that was put back.
    results += u"{\"name\":\"" + app::JsonEscape(t->Name) + u"\",\"backendPath\":\"" +
               app::JsonEscape(objects::ExtractDatabasePath(LinkConnect(*t))) + u"\",\"status\":\"" + status +
               u"\",\"rowCount\":" + rt::IntToText(rows) + u",\"message\":\"" + app::JsonEscape(message) + u"\"}";
  }
  // Only the file name of the new back end is logged, not its folder.
  app::AppendLog(u"INFO", u"LinkRefresh",
                 u"Refreshed links: OK=" + rt::IntToText(ok) + u", Failed=" + rt::IntToText(failed) +
                     (newBackend.empty() ? std::u16string() : u", NewBE=" + app::PathFileName(newBackend)));
  call.Result(u"{\"okCount\":" + rt::IntToText(ok) + u",\"failedCount\":" + rt::IntToText(failed) +
              u",\"results\":[" + results + u"]}");
  EmitSchemaChanged(core, u"", u"links.refreshed");
}

// Collects the quoted strings and passes over everything between them, so it is no full JSON
// check: ["Orders", 5, " Items "] gives Orders and Items. Text without strings gives an empty
// list, which attach refuses and refresh takes as no filter.
std::vector<std::u16string> ParseJsonStringArray(std::u16string_view text) {
  std::vector<std::u16string> names;
  std::u16string s = rt::Trim(text);
  if (s.size() < 2) return names;
  if (s.front() == u'[') s.erase(0, 1);
  if (!s.empty() && s.back() == u']') s.pop_back();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'"') continue;
    // The scan starts after the opening quote and ends on the closing one. For "ab" at i = 0 the
    // end is 3, and the two characters from 1 are the name. Escapes are undone only after the cut,
    // so an escaped quote does not end the string early.
    const size_t end = app::JsonScanStringEnd(s, i + 1);
    if (end >= s.size()) break;  // a string without its closing quote ends the list
    const std::u16string name = rt::Trim(app::JsonUnescape(std::u16string_view(s).substr(i + 1, end - i - 1)));
    if (!name.empty()) names.push_back(name);
    // The loop's own step then moves past the closing quote, which would otherwise be taken for
    // the start of the next string.
    i = end;
  }
  return names;
}

bool ContainsNameCI(const std::vector<std::u16string>& names, std::u16string_view name) {
  // Both sides are trimmed, so blanks around a name do not keep it from matching.
  const std::u16string wanted = rt::Trim(name);
  for (const std::u16string& n : names)
    if (rt::TextEquals(rt::Trim(n), wanted)) return true;
  return false;
}

bool IsSystemTableName(std::u16string_view name) {
  // Upper case makes the test blind to case: "msysObjects" matches the first prefix. The last name
  // is compared whole, so a longer name that begins with it is not covered. Inspection hides the
  // tables this covers, and attach passes over them.
  const std::u16string u = rt::UpperCase(rt::Trim(name));
  return StartsWith(u, u"MSYS") || StartsWith(u, u"USYS") || StartsWith(u, u"~") || StartsWith(u, u"QD_SYS") ||
         StartsWith(u, u"F_") || u == u"_QUORINDALE_OBJECTS";
}

}  // namespace core
