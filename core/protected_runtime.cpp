/*
 * Recognises a sealed application store in the open database and unseals its rows into
 * core.ProtectedRuntime. DetectAndLoadProtectedRuntime reads the table twice: once for the marker
 * key alone, then, if it is there, to unseal each payload and file it by type. Payloads that do
 * not unseal are counted and judged together with the configuration and accounts at the end, while
 * read errors leave at once through FailOnError and FailClosed. A true result therefore covers
 * both a good and a tampered runtime, and the caller must look at the tampered flag to tell them
 * apart.
 */
#include "core/protected_runtime.h"

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/json_reader.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/app_store.h"
#include "core/open_database.h"
#include "core/sealed_payload.h"
#include "engine/objects/database.h"
#include "engine/objects/recordset.h"

namespace core {

namespace {

// Marks the open database as a tampered protected runtime.
bool FailClosed(app::CoreState& core, std::u16string_view reason) {
  // active is set too, because this can run before the marker has been found. The result is true
  // in every case, so callers can return it directly as the answer of the detection.
  app::ProtectedRuntimeState& p = core.ProtectedRuntime;
  p.active = true;
  p.tampered = true;
  app::AppendLog(u"FATAL", u"ProtectedRuntime", u"Tamper detected: " + std::u16string(reason));
  return true;
}

// The error's number and text go to the log first; the tamper line that follows carries only a
// fixed reason.
bool FailOnError(app::CoreState& core, const rt::Error& e) {
  app::AppendLog(u"ERROR", u"DetectAndLoadProtectedRuntime",
                 u"Error #" + rt::IntToText(e.number) + u": " + e.description);
  return FailClosed(core, u"the application store could not be read");
}

// Moves rs forward to the marker or to the end, so the caller cannot go on to load from it and
// opens the table again.
bool HasMarkerRow(objects::Recordset& rs) {
  for (; !rs.IsEOF(); rs.MoveNext())
    if (rt::TextEquals(rt::Trim(FieldText(rs, u"ObjKey")), kProtectedMarkerKey)) return true;
  return false;
}

}  // namespace

void AppendLoadedObject(std::vector<std::u16string>& names, std::vector<std::u16string>& texts, int32_t& count,
                        std::u16string_view name, std::u16string_view text) {
  // count, not the vectors' own length, decides where the entry goes: with count 2 both become 3
  // long, index 2 is filled and count becomes 3. Anything beyond that is cut off, which keeps
  // names and texts in step.
  names.resize(static_cast<size_t>(count) + 1);
  texts.resize(static_cast<size_t>(count) + 1);
  names[static_cast<size_t>(count)] = name;
  texts[static_cast<size_t>(count)] = text;
  ++count;
}

bool DetectAndLoadProtectedRuntime(app::CoreState& core) {
  auto db = CoreDatabase(core);
  if (!db) return false;
  std::u16string table;
  auto rs = AppStoreTableName(core, table);
  if (!rs) {
    if (CatalogHasTable(*db, kAppStoreTable) || CatalogHasTable(*db, kOlderAppStoreTable))
      return FailClosed(core, u"the application store table cannot be opened");
    return false;
  }
  bool marker = false;
  try {
    marker = HasMarkerRow(*rs);
  } catch (const rt::Error& e) {
    CloseQuietly(rs);
    return FailOnError(core, e);
  }
  CloseQuietly(rs);
  if (!marker) return false;

  // Starts from an empty state, so that objects of a previously loaded runtime cannot mix with
  // this one's.
  core.ProtectedRuntime = app::ProtectedRuntimeState{};
  app::ProtectedRuntimeState& p = core.ProtectedRuntime;
  p.active = true;
  int32_t failures = 0;
  bool hasConfig = false;
  try {
    rs = OpenTable(*db, table);
    for (; !rs->IsEOF(); rs->MoveNext()) {
      const std::u16string type = rt::LowerCase(rt::Trim(FieldText(*rs, u"ObjType")));
      const std::u16string name = SanitizeObjectName(FieldText(*rs, u"ObjName"));
      // The marker's payload is plain text and would count as a failure if it were unsealed, so
      // meta rows are passed over first.
      if (type == u"meta" || name.empty()) continue;
      std::u16string plain;
      if (!OpenSealedPayload(FieldText(*rs, u"Payload"), plain)) {
        // Loading goes on after a failure, so that each broken row gets its own log line; the
        // verdict falls after the loop.
        ++failures;
        app::AppendLog(u"ERROR", u"ProtectedRuntime", u"Integrity/MAC failure decrypting " + type + u":" + name);
        continue;
      }
      if (type == u"form") {
        AppendLoadedObject(p.formNames, p.formTexts, p.formCount, name, plain);
      } else if (type == u"report") {
        AppendLoadedObject(p.reportNames, p.reportTexts, p.reportCount, name, plain);
      } else if (type == u"module") {
        AppendLoadedObject(p.moduleNames, p.moduleTexts, p.moduleCount, name, plain);
      } else if (type == u"config") {
        p.configText = plain;
        hasConfig = true;
      } else if (type == u"users") {
        p.usersText = plain;
      }
    }
  } catch (const rt::Error& e) {
    CloseQuietly(rs);
    return FailOnError(core, e);
  }
  CloseQuietly(rs);

  // Without a configuration row the text is empty and this gives false, which is why hasConfig is
  // tested separately below.
  p.requireLogin = app::JsonGetBool(p.configText, u"requireLogin", false);
  const int64_t usersLength = static_cast<int64_t>(p.usersText.size());
  // Missing accounts matter only when sign-in is demanded: with requireLogin true and no accounts
  // row the length is 0 and the runtime is refused, while with requireLogin false the same length
  // is accepted.
  if (failures > 0 || !hasConfig || (p.requireLogin && usersLength < 5)) {
    p.tampered = true;
    app::AppendLog(u"FATAL", u"ProtectedRuntime",
                   u"Tamper detected: decErrors=" + rt::IntToText(failures) + u", requireLogin=" +
                       app::TrueFalseText(p.requireLogin) + u", sealedUsersLen=" + rt::IntToText(usersLength) +
                       (hasConfig ? u"" : u", sealedConfig=missing"));
  }
  app::AppendLog(u"INFO", u"ProtectedRuntime",
                 u"Loaded encrypted app from [" + table + u"] into RAM: Forms=" + rt::IntToText(p.formCount) +
                     u", Reports=" + rt::IntToText(p.reportCount) + u", Modules=" + rt::IntToText(p.moduleCount) +
                     u", SealedLogin=" + app::TrueFalseText(p.requireLogin));
  return true;
}

}  // namespace core
