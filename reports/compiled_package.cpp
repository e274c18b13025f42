/*
 * Makes a locked copy of a database: the file is copied, the copy is opened in an engine of its
 * own, marker rows are written and the copy is closed. If the session has the source open, it is
 * closed before the copy and opened again on every way out after that. Once the copy exists, a
 * failure to open or stamp it also removes it.
 */
#include "reports/compiled_package.h"

#include <memory>

#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/ignore_errors.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "reports/classic_database.h"
#include "reports/report_output.h"
#include "sys/fs.h"
#include "vba/session.h"

namespace reports {

namespace {

void ExecuteStatement(objects::Database& db, std::u16string_view statement) {
  rt::Arg args[] = {rt::Variant(statement)};
  db.Execute(args);
}

bool HasAppInfoTable(objects::Database& db) {
  const auto tables = db.GetTableDefs();
  for (int32_t i = 0; i < tables->Count(); ++i)
    if (rt::UpperCase(rt::Trim(tables->Item(rt::Variant(i))->Name)) == u"MSYSAPPINFO") return true;
  return false;
}

// Clears the package's lock so that its table can be changed, writes the
// stamping rows and sets the lock again. Raises the first failure.
void StampPackage(objects::Database& db) {
  db.IsCompiledLocked = false;
  if (!HasAppInfoTable(db)) ExecuteStatement(db, u"CREATE TABLE MSysAppInfo (PropName TEXT(50), PropVal TEXT(50))");
  // Rows left from an earlier stamping go first: IsCompiledPackageDatabase reads only the first
  // matching row, so an old one could hide the new value.
  ExecuteStatement(db, u"DELETE FROM MSysAppInfo WHERE PropName = 'IsCompiledLocked' OR PropName = 'MDE'");
  ExecuteStatement(db, u"INSERT INTO MSysAppInfo (PropName, PropVal) VALUES ('IsCompiledLocked', 'True')");
  ExecuteStatement(db, u"INSERT INTO MSysAppInfo (PropName, PropVal) VALUES ('MDE', 'B')");
  db.IsCompiledLocked = true;
}

// Equal texts settle it without asking the file system; otherwise two spellings of one file still
// count as the same.
bool SamePath(const std::u16string& a, const std::u16string& b) {
  return a == b || sys::SameFile(rt::Utf16ToUtf8(a), rt::Utf16ToUtf8(b));
}

}  // namespace

std::u16string DefaultCompiledPackagePath(const std::u16string& sourcePath) {
  const size_t nameStart = sourcePath.find_last_of(u"/\\");
  const size_t dot = sourcePath.rfind(u'.');
  // A dot in a folder name is no extension: "data/app.accdb" gives "data/app_compiled.accde",
  // while "dir.v2/app" keeps its whole text and gives "dir.v2/app_compiled.accde".
  const bool dotInName = dot != std::u16string::npos && (nameStart == std::u16string::npos || dot > nameStart);
  return (dotInName ? sourcePath.substr(0, dot) : sourcePath) + u"_compiled.accde";
}

bool CompiledPackageBuilder(vba::Session& session, const std::u16string& sourcePath, const std::u16string& targetPath,
                            std::u16string& errorText) {
  errorText.clear();
  std::u16string source = rt::Trim(sourcePath);
  if (source.empty()) source = session.DatabasePath();
  if (source.empty()) {
    errorText = u"No source database specified or open.";
    return false;
  }
  std::u16string target = rt::Trim(targetPath);
  if (target.empty()) target = DefaultCompiledPackagePath(source);
  // Must come before any file is touched: were both the same file, the clean-up after a failed
  // stamping would delete the source.
  if (SamePath(source, target)) {
    errorText = u"Target compiled package path cannot be the same as the source database.";
    return false;
  }

  const std::u16string openPath = rt::Trim(session.DatabasePath());
  // A different database that is open in the session stays open throughout.
  const bool sourceWasOpen = !openPath.empty() && SamePath(openPath, rt::Trim(source));
  if (sourceWasOpen) CloseDatabase(session);
  // Every way out from here opens the source again when it was open.
  const auto finish = [&](bool ok) {
    if (sourceWasOpen) {
      std::u16string ignored;
      // The result tells about the package alone, so a failure to open the source again is
      // dropped.
      OpenDatabaseFile(session, source, ignored);
    }
    return ok;
  };

  const std::string targetFile = rt::Utf16ToUtf8(target);
  try {
    sys::CopyFile(rt::Utf16ToUtf8(source), targetFile, false);
  } catch (const sys::SysError& e) {
    errorText = u"Failed to create compiled package: " + FileFailureText(e, e.Path());
    return finish(false);
  }

  const auto removePackage = [&] {
    rt::IgnoreErrors<sys::SysError>(u"the half-made package is removed while the package's own failure is reported",
                                    [&] { sys::DeleteFile(targetFile); });
  };
  // A separate engine keeps the package out of the session, whose database and design lock are not
  // changed by the stamping.
  auto engine = sql::NewEngine();
  objects::DatabasePtr package;
  try {
    package = engine->OpenDatabase(target);
    if (!package) rt::Raise(3024, u"DBEngine.OpenDatabase", u"No database was opened.");
  } catch (const rt::Error& e) {
    removePackage();
    errorText = u"Failed to open package for compiled stamping: " + e.description;
    return finish(false);
  }
  try {
    // Closing is part of the same try, so a package that cannot be closed properly counts as
    // failed and is removed.
    StampPackage(*package);
    package->Close();
  } catch (const rt::Error& e) {
    rt::ErrState ignored;
    rt::Step(ignored, [&] { package->Close(); });
    package.reset();
    // The package and then its engine are let go before the file is deleted, since Windows may
    // refuse to delete a file that is still open.
    engine.reset();
    removePackage();
    errorText = u"Failed to stamp compiled package: " + e.description;
    return finish(false);
  }
  return finish(true);
}

}  // namespace reports
