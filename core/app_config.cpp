/*
 * Loads, answers and saves the configuration text of the open database. Loading picks the first
 * usable source in a fixed order, and the get handler checks the result for valid JSON just before
 * splicing it unquoted into the answer. Saving hands the request's object to the store as
 * received, then answers and announces the change.
 */
#include "core/app_config.h"

#include "app/core_state.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/app_object_methods.h"
#include "core/app_store.h"
#include "core/method_call.h"
#include "core/notifications.h"
#include "core/open_database.h"
#include "core/method_handlers.h"

namespace core {

std::u16string DefaultAppConfig() { return std::u16string(kDefaultAppConfig); }

std::u16string LoadAppConfig(app::CoreState& core) {
  const app::ProtectedRuntimeState& p = core.ProtectedRuntime;
  // Two characters is the shortest JSON object, {}, so less counts as no configuration. With a
  // shorter text in an active protected runtime, LoadAppObject below gives that same text again
  // and the defaults result.
  if (p.active && rt::Trim(p.configText).size() >= 2) return p.configText;
  if (!IsDatabaseOpen(core)) return DefaultAppConfig();
  bool found = false;
  std::u16string config = rt::Trim(LoadAppObject(core, u"Config", u"app_config", found));
  if (!found || config.size() < 2) return DefaultAppConfig();
  return config;
}

void HandleAppGetConfig(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string config = LoadAppConfig(core);
  if (!IsJsonValueText(config)) {
    call.Error(u"APP_OBJECT_INVALID", 3075, u"APP", u"The stored application configuration is not valid JSON.");
    return;
  }
  const bool embedded = HasEmbeddedAppStore(core);
  call.Result(u"{\"config\":" + config + u",\"hasEmbeddedAppStore\":" + (embedded ? u"true" : u"false") +
              u",\"protectedRuntime\":" + (core.ProtectedRuntime.active ? u"true" : u"false") + u"}");
}

void HandleAppSaveConfig(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string config = call.ParamObject(u"config");
  if (config.size() < 2) {
    call.Error(u"INVALID_ARGUMENT", 3075, u"VALIDATION", u"config object is required.");
    return;
  }
  try {
    UpsertAppObject(core, u"Config", u"app_config", config);
  } catch (const rt::Error& e) {
    call.Error(u"APP_SAVE_FAILED", e.number, u"APP", e.description);
    return;
  }
  call.Result(u"{\"saved\":true,\"config\":" + config + u"}");
  // Comes after the answer; a raised store error returns earlier and announces nothing.
  EmitAppChanged(core, u"Config", u"app_config", u"saved");
}

}  // namespace core
