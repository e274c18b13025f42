#include "core/core_files.h"

#include <cerrno>

#include "app/errors.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "sys/error.h"
#include "sys/fs.h"

namespace core {

namespace {
std::string Utf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }
}  // namespace

bool CopyFileOverwrite(std::u16string_view source, std::u16string_view destination, int32_t* systemError) {
  if (systemError) *systemError = 0;
  try {
    sys::CopyFile(Utf8(source), Utf8(destination), false);
    return true;
  } catch (const sys::SysError& e) {
    if (systemError) *systemError = e.Errno();
    return false;
  }
}

void WriteTextFileAtomic(std::u16string_view path, std::u16string_view text) {
  const std::string target = Utf8(path);
  const std::string temp = target + ".tmp";
  try {
    sys::WriteWholeFile(temp, rt::Utf16ToUtf8(text), 0666, false);
    sys::RenameFile(temp, target, true);
  } catch (const sys::SysError& e) {
    app::RaiseFromErrno(e.Errno(), u"WriteTextFileAtomic", path);
  }
  try {
    const std::string folder = sys::FolderOf(target);
    sys::FlushFolder(folder.empty() ? "." : folder);
  } catch (const sys::SysError&) {
    // The file is complete under its name; only the rename's durability is at stake.
  }
}

bool IsSameFile(std::u16string_view a, std::u16string_view b) { return sys::SameFile(Utf8(a), Utf8(b)); }

bool PathExists(std::u16string_view path) {
  const std::string p = Utf8(path);
  return sys::FileExists(p) || sys::FolderExists(p);
}

void DeleteFileQuietly(std::u16string_view path) {
  try {
    if (sys::FileExists(Utf8(path))) sys::DeleteFile(Utf8(path));
  } catch (const sys::SysError&) {
  }
}

void DropTablesByName(objects::Database* db, std::u16string_view table) {
  if (!db || rt::Trim(table).empty()) return;
  rt::ErrState err;
  auto defs = rt::StepOr(err, std::shared_ptr<objects::TableDefs>(), [&] { return db->GetTableDefs(); });
  if (!defs) return;
  std::u16string matched;
  const int32_t count = defs->Count();
  for (int32_t i = 0; i < count && matched.empty(); ++i) {
    rt::Step(err, [&] {
      auto t = defs->Item(rt::Variant(i));
      if (t && rt::TextEquals(rt::Trim(t->Name), table)) matched = t->Name;
    });
  }
  if (matched.empty()) return;
  auto relations = rt::StepOr(err, std::shared_ptr<objects::Relations>(), [&] { return db->GetRelations(); });
  if (relations) {
    for (int32_t i = relations->Count() - 1; i >= 0; --i) {
      rt::Step(err, [&] {
        auto r = relations->Item(rt::Variant(i));
        if (r && (rt::TextEquals(rt::Trim(r->Table), matched) || rt::TextEquals(rt::Trim(r->ForeignTable), matched)))
          relations->Delete(r->Name);
      });
    }
  }
  rt::Step(err, [&] { defs->Delete(matched); });
  err.clear();
}

}  // namespace core
