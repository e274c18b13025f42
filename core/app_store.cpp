#include "core/app_store.h"

#include "app/core_state.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/open_database.h"
#include "engine/objects/database.h"
#include "engine/objects/recordset.h"

namespace core {

namespace {

// The current row is the object's: trimmed type and name equal ignoring case.
bool RowIs(objects::Recordset& rs, std::u16string_view type, std::u16string_view name) {
  const bool typeMatches = rt::TextEquals(rt::Trim(FieldText(rs, u"ObjType")), type);
  const bool nameMatches = rt::TextEquals(rt::Trim(FieldText(rs, u"ObjName")), name);
  return typeMatches && nameMatches;
}

// Moves to the first row of the object; false at the end.
bool SeekObject(objects::Recordset& rs, std::u16string_view type, std::u16string_view name) {
  for (; !rs.IsEOF(); rs.MoveNext())
    if (RowIs(rs, type, name)) return true;
  return false;
}

}  // namespace

std::shared_ptr<objects::Recordset> AppStoreTableName(std::u16string& name) {
  return OpenFirstTable({kAppStoreTable, kOlderAppStoreTable}, name);
}

void EnsureAppStoreTable() { EnsureCoreTable(kAppStoreTable, kCreateAppStoreTable); }

void UpsertAppObject(std::u16string_view type, std::u16string_view name, std::u16string_view payload) {
  auto db = CoreDatabase();
  if (!db || !IsDatabaseWritable()) return;
  EnsureAppStoreTable();
  auto rs = OpenTable(*db, kAppStoreTable);
  try {
    if (SeekObject(*rs, type, name)) {
      rs->Edit();
    } else {
      rs->AddNew();
      SetField(*rs, u"ObjKey", std::u16string(type) + u":" + std::u16string(name));
    }
    SetField(*rs, u"ObjType", std::u16string(type));
    SetField(*rs, u"ObjName", std::u16string(name));
    SetField(*rs, u"Payload", std::u16string(payload));
    SetField(*rs, u"UpdatedUtc", LocalTimeStamp());
    rs->Update();
  } catch (...) {
    CloseQuietly(rs);
    throw;
  }
  rs->Close();
}

std::u16string LoadAppObject(std::u16string_view type, std::u16string_view name, bool& found) {
  found = false;
  if (!IsDatabaseOpen()) return {};
  const app::ProtectedRuntimeState& p = app::CoreState().ProtectedRuntime;
  if (p.active) {
    std::u16string result;
    if (rt::TextEquals(type, u"form")) {
      result = FindLoadedObject(p.formNames, p.formTexts, p.formCount, name);
    } else if (rt::TextEquals(type, u"report")) {
      result = FindLoadedObject(p.reportNames, p.reportTexts, p.reportCount, name);
    } else if (rt::TextEquals(type, u"module")) {
      result = FindLoadedObject(p.moduleNames, p.moduleTexts, p.moduleCount, name);
    } else if (rt::TextEquals(type, u"config")) {
      result = p.configText;
    }
    found = !result.empty();
    return result;
  }
  std::u16string table;
  auto rs = AppStoreTableName(table);
  if (!rs) return {};
  std::u16string result;
  try {
    if (SeekObject(*rs, type, name)) {
      result = FieldText(*rs, u"Payload");
      found = true;
    }
  } catch (const rt::Error&) {
    // A row that cannot be read ends the search with what was found.
  }
  CloseQuietly(rs);
  return result;
}

bool DeleteAppObject(std::u16string_view type, std::u16string_view name) {
  if (!IsDatabaseWritable()) return false;
  std::u16string table;
  auto rs = AppStoreTableName(table);
  if (!rs) return false;
  bool deleted = false;
  try {
    if (SeekObject(*rs, type, name)) {
      rs->Delete();
      deleted = true;
    }
  } catch (const rt::Error&) {
  }
  CloseQuietly(rs);
  return deleted;
}

bool HasEmbeddedAppStore() {
  std::u16string table;
  auto rs = AppStoreTableName(table);
  CloseQuietly(rs);
  return rs != nullptr;
}

std::u16string SanitizeObjectName(std::u16string_view name) {
  std::u16string out = rt::Trim(name);
  for (char16_t& c : out) {
    switch (c) {
      case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
        c = u'_';
        break;
      default: break;
    }
  }
  return out;
}

std::u16string FindLoadedObject(const std::vector<std::u16string>& names, const std::vector<std::u16string>& texts,
                                int32_t count, std::u16string_view name) {
  for (int32_t i = 0; i < count && static_cast<size_t>(i) < names.size() && static_cast<size_t>(i) < texts.size();
       ++i)
    if (rt::TextEquals(names[static_cast<size_t>(i)], name)) return texts[static_cast<size_t>(i)];
  return {};
}

std::u16string CollectStandardModuleCode(std::u16string_view moduleName) {
  const app::ProtectedRuntimeState& p = app::CoreState().ProtectedRuntime;
  std::u16string code;
  if (!moduleName.empty()) code = FindLoadedObject(p.moduleNames, p.moduleTexts, p.moduleCount, moduleName);
  for (int32_t i = 0; i < p.moduleCount && static_cast<size_t>(i) < p.moduleNames.size(); ++i) {
    const std::u16string& n = p.moduleNames[static_cast<size_t>(i)];
    if (rt::TextEquals(n, moduleName)) continue;
    const std::u16string lower = rt::LowerCase(n);
    if (lower.starts_with(u"form_") || lower.starts_with(u"report_")) continue;
    if (!code.empty()) code += u"\r\n\r\n";
    code += p.moduleTexts[static_cast<size_t>(i)];
  }
  return code;
}

}  // namespace core
