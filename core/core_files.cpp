/*
 * Wraps the sys file calls for callers that hold UTF-16 paths, and vets the paths that requests
 * name. The Accept functions turn a sys::PathRefusal into the call's error answer through
 * RefusePath, so a handler that gets false has already been answered for. CopyFileOverwrite
 * reports a sys::SysError as false, WriteTextFileAtomic and FileBytes raise it as an application
 * error naming the path, and the clean-up helpers drop failures. DropTablesByName works on the
 * engine's objects instead of the file system.
 */
#include "core/core_files.h"

#include <cerrno>

#include "app/core_state.h"
#include "app/errors.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "core/method_call.h"
#include "sys/destination.h"
#include "sys/error.h"
#include "sys/fs.h"

namespace core {

bool CopyFileOverwrite(std::u16string_view source, std::u16string_view destination, int32_t* systemError) {
  // Zeroed first, so a caller that reuses its variable never reads an old error number after a
  // successful copy.
  if (systemError) *systemError = 0;
  try {
    sys::CopyFile(rt::Utf16ToUtf8(source), rt::Utf16ToUtf8(destination), false);
    return true;
  } catch (const sys::SysError& e) {
    if (systemError) *systemError = e.Errno();
    return false;
  }
}

void WriteTextFileAtomic(std::u16string_view path, std::u16string_view text) {
  try {
    sys::WriteFileAtomic(rt::Utf16ToUtf8(path), rt::Utf16ToUtf8(text));
  } catch (const sys::SysError& e) {
    app::RaiseFromErrno(e.Errno(), u"WriteTextFileAtomic", path);
  }
}

namespace {
// Returns false so that callers can answer and refuse in one expression; on the right of || it
// runs only when the path was refused.
bool RefusePath(const MethodCall& call, std::u16string_view param, sys::PathRefusal refusal) {
  call.Error(u"INVALID_ARGUMENT", 3000, u"VALIDATION",
             std::u16string(param) + u": " + std::u16string(sys::PathRefusalText(refusal)));
  return false;
}
}  // namespace

bool AcceptDestination(const MethodCall& call, std::u16string_view param, std::u16string_view path,
                       std::u16string* resolved) {
  const sys::ResolvedPath target = sys::ResolveWriteDestination(rt::Utf16ToUtf8(path));
  if (target.refusal != sys::PathRefusal::None) return RefusePath(call, param, target.refusal);
  // Written only on acceptance: after a refusal the caller's string keeps its old value. Null
  // suits a caller that wants the check alone.
  if (resolved) *resolved = rt::Utf8ToUtf16(target.path);
  return true;
}

bool AcceptRequestPath(const MethodCall& call, std::u16string_view param, app::ParamType type,
                       std::u16string_view path) {
  app::CoreState& core = call.Core();
  const std::string text = rt::Utf16ToUtf8(path);
  sys::ResolvedPath checked;
  switch (type) {
    case app::ParamType::SourceFile:
      // The larger, database-sized bound applies to every source here; AcceptSource lets a handler
      // set a tighter one, such as kMaxTextSourceBytes.
      checked = sys::CheckReadSource(text, kMaxDatabaseSourceBytes);
      if (checked.refusal == sys::PathRefusal::Missing) return true;
      break;
    case app::ParamType::TargetFile:
      // The open database itself is refused by each writer with its own
      // answer; everything else that is no place for a file is refused here.
      if (rt::TextEquals(path, core.ActivePath) || IsSameFile(path, core.ActivePath))
        return true;
      checked = sys::ResolveWriteDestination(text);
      break;
    case app::ParamType::TargetFolder: checked = sys::CheckTargetFolder(text); break;
    default: return true;
  }
  return checked.refusal == sys::PathRefusal::None || RefusePath(call, param, checked.refusal);
}

bool AcceptSource(const MethodCall& call, std::u16string_view param, std::u16string_view path, uint64_t maxBytes) {
  const sys::ResolvedPath source = sys::CheckReadSource(rt::Utf16ToUtf8(path), maxBytes);
  return source.refusal == sys::PathRefusal::None || source.refusal == sys::PathRefusal::Missing ||
         RefusePath(call, param, source.refusal);
}

bool IsSameFile(std::u16string_view a, std::u16string_view b) {
  return sys::SameFile(rt::Utf16ToUtf8(a), rt::Utf16ToUtf8(b));
}

bool PathExists(std::u16string_view path) {
  const std::string p = rt::Utf16ToUtf8(path);
  return sys::FileExists(p) || sys::FolderExists(p);
}

bool PlainFileExists(std::u16string_view path) { return sys::FileExists(rt::Utf16ToUtf8(path)); }

int32_t FileBytes(std::u16string_view path) {
  try {
    // Going through uint32_t keeps the low 32 bits: a 3 GiB file (3221225472 bytes) gives
    // -1073741824, and one of exactly 4 GiB gives 0.
    return static_cast<int32_t>(static_cast<uint32_t>(sys::FileSize(rt::Utf16ToUtf8(path))));
  } catch (const sys::SysError& e) {
    app::RaiseFromErrno(e.Errno(), u"FileLen", path);
  }
}

void DeleteFileQuietly(std::u16string_view path) {
  rt::IgnoreAnyError(u"a clean-up's leftover file is harmless, and its caller has its answer already", [path] {
    if (sys::FileExists(rt::Utf16ToUtf8(path))) sys::DeleteFile(rt::Utf16ToUtf8(path));
  });
}

void DropTablesByName(objects::Database* db, std::u16string_view table) {
  if (!db || rt::Trim(table).empty()) return;
  rt::ErrState err;
  auto defs = rt::StepOr(err, std::shared_ptr<objects::TableDefs>(), [&] { return db->GetTableDefs(); });
  if (!defs) return;
  std::u16string matched;
  const int32_t count = defs->Count();
  // Stops at the first match. An error on one definition stays inside its step, so the search goes
  // on with the next.
  for (int32_t i = 0; i < count && matched.empty(); ++i) {
    rt::Step(err, [&] {
      auto t = defs->Item(rt::Variant(i));
      // Keeps the name as stored, outer spaces included, because the Delete below looks the table
      // up by it.
      if (t && rt::TextEquals(rt::Trim(t->Name), table)) matched = t->Name;
    });
  }
  if (matched.empty()) return;
  auto relations = rt::StepOr(err, std::shared_ptr<objects::Relations>(), [&] { return db->GetRelations(); });
  if (relations) {
    // Runs backwards because deleting shifts later items down: with three relationships, removing
    // item 1 moves item 2 into its place, which was already visited.
    for (int32_t i = relations->Count() - 1; i >= 0; --i) {
      rt::Step(err, [&] {
        auto r = relations->Item(rt::Variant(i));
        if (r && (rt::TextEquals(rt::Trim(r->Table), matched) || rt::TextEquals(rt::Trim(r->ForeignTable), matched)))
          relations->Delete(r->Name);
      });
    }
  }
  // Comes after the relationships, which could otherwise still refer to the table. A relationship
  // that failed to go does not prevent this attempt.
  rt::Step(err, [&] { defs->Delete(matched); });
  err.clear();
}

}  // namespace core
