/*
 * Opens and closes the session's database, and answers whether its design is locked and which form
 * starts it. Opening, closing and the lock query go to the window's own procedure when the session
 * has one, else to the defaults here, which keep the database and the lock in the session. An open
 * closes the previous database first and then takes the lock from the new one.
 */
#include "reports/classic_database.h"

#include <memory>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "reports/report_source.h"
#include "vba/object_catalog.h"
#include "vba/session.h"

namespace reports {

namespace {

// An error from Close is dropped so that the session always lets go of the database and the lock
// is cleared.
void DefaultCloseDatabase(vba::Session& session) {
  if (auto db = session.Database()) {
    rt::ErrState ignored;
    rt::Step(ignored, [&] { db->Close(); });
  }
  session.SetDatabase(nullptr);
  session.designLocked = false;
}

bool DefaultOpenDatabaseFile(vba::Session& session, const std::u16string& path, std::u16string& message) {
  message.clear();
  DefaultCloseDatabase(session);
  try {
    objects::DatabasePtr db = session.Engine().OpenDatabase(path);
    // A null result is raised as an error so that it reaches the catch below and gets the same
    // kind of message.
    if (!db) rt::Raise(3024, u"DBEngine.OpenDatabase", u"No database was opened.");
    session.SetDatabase(db);
    session.designLocked = IsCompiledPackageDatabase(*db);
    return true;
  } catch (const rt::Error& e) {
    message = u"Cannot open database: " + e.description;
    return false;
  }
}

}  // namespace

bool OpenDatabaseFile(vba::Session& session, const std::u16string& path, std::u16string& message) {
  const auto& open = session.window.openDatabaseFile;
  return open ? open(path, message) : DefaultOpenDatabaseFile(session, path, message);
}

void CloseDatabase(vba::Session& session) {
  const auto& close = session.window.closeDatabase;
  close ? close() : DefaultCloseDatabase(session);
}

bool IsDesignLocked(const vba::Session& session) {
  const auto& locked = session.window.isDesignLocked;
  return locked ? locked() : session.designLocked;
}

bool FindStartupForm(vba::Session& session, std::u16string& formName) {
  formName.clear();
  if (!session.Database()) return false;
  const std::vector<std::u16string> forms = vba::ListCatalogObjects(session.Database().get(), u"FORM");
  if (forms.empty()) return false;
  // The names form the outer loop, so their order outranks that of the list: with the forms "Home"
  // and "Main", "Main" is chosen.
  for (std::u16string_view candidate : {u"Startup", u"Main", u"Switchboard", u"Home", u"frmMain"}) {
    for (const std::u16string& f : forms) {
      if (rt::TextEquals(f, candidate)) {
        // The catalog's spelling is returned, not the candidate's.
        formName = f;
        return true;
      }
    }
  }
  formName = forms.front();
  return true;
}

bool IsCompiledPackageDatabase(objects::Database& db) {
  if (EndsWithText(db.Name, u".accde") || EndsWithText(db.Name, u".mde")) return true;
  rt::ErrState ignored;
  // Any rt::Error raised inside reads as "not locked".
  return rt::StepOr(ignored, false, [&] {
    if (!db.TableDefs || !db.TableDefs->Find(u"MSysAppInfo")) return false;
    auto rs = OpenReportRows(db, u"SELECT PropVal FROM MSysAppInfo WHERE PropName = 'IsCompiledLocked'");
    RecordsetCloser closer(rs);
    if (rs->IsEOF()) return false;
    // A Null value becomes the empty text and so does not lock.
    return rt::TextEquals(rt::Trim(rt::TextOrDefault(rs->GetFieldValue(0), u"")), u"TRUE");
  });
}

}  // namespace reports
