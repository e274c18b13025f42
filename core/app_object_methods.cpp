/*
 * Answers the requests that list, read, save and delete an application's forms, reports and
 * modules. Forms and reports share GetDesign and SaveDesign, told apart by a DesignKind, while
 * modules have their own handlers because their code travels as an escaped string and not as a
 * JSON object. All saves meet in SaveObject, which fixes the order of snapshot, store, answer and
 * notification. Names from requests go through SanitizeObjectName first, so that a save, a read
 * and a delete of the same name reach the same stored object.
 */
#include "core/app_object_methods.h"

#include <string>
#include <vector>

#include "app/core_state.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/app_store.h"
#include "core/method_call.h"
#include "core/notifications.h"
#include "core/open_database.h"
#include "core/snapshot_store.h"
#include "core/method_handlers.h"
#include "engine/objects/recordset.h"
#include "vba/app_object_store.h"

namespace core {

namespace {

// The caller's first flag runs through all the lists of one answer, so forms and reports join into
// one array: the first entry gets no comma, each later one is preceded by one. The name is
// escaped; the type is not, since the callers here pass fixed words.
void AppendEntry(std::u16string& list, bool& first, std::u16string_view name, std::u16string_view type) {
  if (!first) list += u',';
  first = false;
  list += u"{\"name\":\"" + app::JsonEscape(name) + u"\",\"type\":\"" + std::u16string(type) + u"\"}";
}

void AppendObjectJson(const std::vector<std::u16string>& names, int32_t count, std::u16string_view type,
                      std::u16string& list, bool& first) {
  // Bounded by the count and by the vector, so a count of 3 with 2 names gives two entries instead
  // of reading past the end.
  for (int32_t i = 0; i < count && static_cast<size_t>(i) < names.size(); ++i)
    AppendEntry(list, first, names[static_cast<size_t>(i)], type);
}

// The store's objects of the type, then those only the side file beside the
// database holds (the classic window's older saves).
void ListStoreObjectsJson(app::CoreState& core, std::u16string_view type, std::u16string& list, bool& first) {
  auto db = CoreDatabase(core);
  std::vector<std::u16string> names;
  rt::ErrState ignored;  // an unreadable side file lists nothing
  // The names are assigned only once the call has returned, so an error leaves the list empty, not
  // half filled.
  rt::Step(ignored, [&] { names = vba::ListApplicationObjectNames(db.get(), type); });
  for (const std::u16string& name : names) AppendEntry(list, first, name, type);
}

// The comparison is exact, so the filter must already be trimmed and lower-cased, as the caller
// does. An empty filter takes every kind; an unknown word takes none and gives an empty list, not
// an error.
bool FilterTakes(std::u16string_view filter, std::u16string_view singular, std::u16string_view plural) {
  return filter.empty() || filter == singular || filter == plural;
}

}  // namespace

void HandleAppListObjects(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string filter = rt::LowerCase(rt::Trim(call.Param(u"objectType")));
  std::u16string list;
  bool first = true;
  const app::ProtectedRuntimeState& p = core.ProtectedRuntime;
  // A protected runtime lists from the names held in memory and does not consult the store.
  // Modules are left out of that list, even when the filter asks for them.
  if (p.active) {
    if (FilterTakes(filter, u"form", u"forms")) AppendObjectJson(p.formNames, p.formCount, u"Form", list, first);
    if (FilterTakes(filter, u"report", u"reports"))
      AppendObjectJson(p.reportNames, p.reportCount, u"Report", list, first);
  } else {
    if (FilterTakes(filter, u"form", u"forms")) ListStoreObjectsJson(core, u"Form", list, first);
    if (FilterTakes(filter, u"report", u"reports")) ListStoreObjectsJson(core, u"Report", list, first);
    if (FilterTakes(filter, u"module", u"modules")) ListStoreObjectsJson(core, u"Module", list, first);
  }
  call.Result(u"{\"objects\":[" + list + u"]}");
}

namespace {

// What tells the form and report methods apart.
struct DesignKind {
  std::u16string_view type;       // "Form"
  std::u16string_view nameParam;  // "formName"
};
constexpr DesignKind kForm{u"Form", u"formName"};
constexpr DesignKind kReport{u"Report", u"reportName"};

void SendNotFound(const MethodCall& call, std::u16string_view type, std::u16string_view name) {
  call.Error(u"APP_OBJECT_NOT_FOUND", 3265, u"APP",
             std::u16string(type) + u" '" + std::u16string(name) + u"' not found in database.");
}

// Reads one form or report. The definition goes into the answer as raw JSON, not as a string,
// which is why it passes two checks before that.
void GetDesign(const MethodCall& call, const DesignKind& kind) {
  app::CoreState& core = call.Core();
  const std::u16string name = SanitizeObjectName(call.Param(kind.nameParam));
  if (name.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3075, u"VALIDATION", u"Missing " + std::u16string(kind.nameParam) + u".");
    return;
  }
  bool found = false;
  const std::u16string definition = LoadAppObject(core, kind.type, name, found);
  // An empty text is treated as missing: it would leave the definition key in the answer without a
  // value.
  if (!found || definition.empty()) {
    SendNotFound(call, kind.type, name);
    return;
  }
  if (!IsJsonValueText(definition)) {
    call.Error(u"APP_OBJECT_INVALID", 3075, u"APP",
               std::u16string(kind.type) + u" '" + name + u"' holds a definition that is not valid JSON.");
    return;
  }
  call.Result(u"{\"name\":\"" + app::JsonEscape(name) + u"\",\"definition\":" + definition + u"}");
}

// Takes the snapshots, stores the object, answers and announces it; a
// failure of the snapshot or the store answers APP_SAVE_FAILED.
void SaveObject(const MethodCall& call, std::u16string_view type, const std::u16string& name,
                const std::u16string& payload) {
  app::CoreState& core = call.Core();
  try {
    // The snapshot comes first, while the store still holds the object's previous text; after the
    // upsert that text would already be replaced. An rt::Error here also stops the save, so
    // nothing is overwritten without its snapshot step having finished.
    SnapshotOnSave(core, type, name, payload);
    UpsertAppObject(core, type, name, payload);
  } catch (const rt::Error& e) {
    call.Error(u"APP_SAVE_FAILED", e.number, u"APP", e.description);
    return;
  }
  call.Result(u"{\"name\":\"" + app::JsonEscape(name) + u"\",\"saved\":true}");
  // Reached only when neither step raised, and sent after the answer, so the caller has its result
  // before the notification.
  EmitAppChanged(core, type, name, u"saved");
}

void SaveDesign(const MethodCall& call, const DesignKind& kind) {
  const std::u16string name = SanitizeObjectName(call.Param(kind.nameParam));
  // An empty result is taken to mean that no usable object was sent, and the request is refused
  // before any snapshot is taken.
  const std::u16string definition = call.ParamObject(u"definition");
  if (name.empty() || definition.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3075, u"VALIDATION",
               std::u16string(kind.nameParam) + u" and definition object are required.");
    return;
  }
  SaveObject(call, kind.type, name, definition);
}

}  // namespace

void HandleAppGetForm(const MethodCall& call) { GetDesign(call, kForm); }

void HandleAppSaveForm(const MethodCall& call) { SaveDesign(call, kForm); }

void HandleAppGetReport(const MethodCall& call) { GetDesign(call, kReport); }

void HandleAppSaveReport(const MethodCall& call) { SaveDesign(call, kReport); }

void HandleAppGetModule(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string name = SanitizeObjectName(call.Param(u"moduleName"));
  if (name.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3075, u"VALIDATION", u"Missing moduleName.");
    return;
  }
  bool found = false;
  const std::u16string code = LoadAppObject(core, u"Module", name, found);
  if (!found || code.empty()) {
    SendNotFound(call, u"Module", name);
    return;
  }
  // The code is escaped into a JSON string, so any text fits and the validity check made for
  // designs is not needed.
  call.Result(u"{\"name\":\"" + app::JsonEscape(name) + u"\",\"code\":\"" + app::JsonEscape(code) + u"\"}");
}

void HandleAppSaveModule(const MethodCall& call) {
  const std::u16string name = SanitizeObjectName(call.Param(u"moduleName"));
  if (name.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3075, u"VALIDATION", u"moduleName is required.");
    return;
  }
  // The code is passed on without a check of its own, as a module's text need not be JSON.
  SaveObject(call, u"Module", name, call.Param(u"code"));
}

void HandleAppDeleteObject(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string name = SanitizeObjectName(call.Param(u"objectName"));
  const std::u16string word = rt::LowerCase(rt::Trim(call.Param(u"objectType")));
  // Points at one of the fixed words below, so the store, the answer and the notification all get
  // the same spelling: a request for forms is answered with Form.
  std::u16string_view type;
  if (word == u"form" || word == u"forms") {
    type = u"Form";
  } else if (word == u"report" || word == u"reports") {
    type = u"Report";
  } else if (word == u"module" || word == u"modules") {
    type = u"Module";
  } else {
    call.Error(u"INVALID_ARGUMENT", 3075, u"VALIDATION", u"objectType must be Form, Report or Module.");
    return;
  }
  if (!DeleteAppObject(core, type, name)) {
    SendNotFound(call, type, name);
    return;
  }
  call.Result(u"{\"name\":\"" + app::JsonEscape(name) + u"\",\"objectType\":\"" + std::u16string(type) +
              u"\",\"deleted\":true}");
  EmitAppChanged(core, type, name, u"deleted");
}

// Parses a copy of the whole text only for the verdict; the parsed document is dropped. The
// configuration handler relies on it too.
bool IsJsonValueText(std::u16string_view text) { return app::JsonDoc(std::u16string(text)).Valid(); }

}  // namespace core
