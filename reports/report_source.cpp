/*
 * Turns a table name or SQL statement into an open recordset, and the values read from it into
 * display text. OpenWholeTable brackets the name, runs the statement through OpenReportRows and
 * turns a raised rt::Error into failure text; OpenReportRows itself lets errors reach its caller.
 * No state is kept between calls.
 */
#include "reports/report_source.h"

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/format.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/recordset.h"
#include "vba/session.h"

namespace reports {

std::shared_ptr<objects::Database> SessionDatabase(vba::Session& session, std::u16string& errorText) {
  errorText.clear();
  std::shared_ptr<objects::Database> db = session.Database();
  if (!db) errorText = u"No database open.";
  return db;
}

std::u16string BracketedName(std::u16string_view name) {
  if (name.find(u']') != std::u16string_view::npos)
    rt::Raise(3125, u"Reports", u"'" + std::u16string(name) + u"' is not a valid name.");
  return u"[" + std::u16string(name) + u"]";
}

std::shared_ptr<objects::Recordset> OpenReportRows(objects::Database& db, const std::u16string& sql) {
  rt::Arg args[] = {rt::Variant(sql)};
  const rt::Variant result = db.OpenRecordset(args);
  // A result that is no object and an object of another class both end as null here, so one check
  // covers both.
  auto rs = result.isObject() ? std::dynamic_pointer_cast<objects::Recordset>(result.object()) : nullptr;
  if (!rs) rt::Raise(3251, u"Reports", u"The statement gives no recordset.");
  return rs;
}

std::shared_ptr<objects::Recordset> OpenWholeTable(objects::Database& db, std::u16string_view tableName,
                                                   std::u16string& failure) {
  try {
    return OpenReportRows(db, u"SELECT * FROM " + BracketedName(tableName));
  } catch (const rt::Error& e) {
    // The name check runs inside the try too, so its 3125 also arrives here; on success failure
    // keeps its old content.
    failure = e.description;
    return nullptr;
  }
}

std::u16string ReportValueText(const rt::Variant& value) {
  if (rt::IsNullOrEmpty(value)) return {};
  rt::ErrState ignored;
  return rt::StepOr(ignored, std::u16string(), [&] {
    return value.type() == rt::VarType::Currency && !value.isArray() ? rt::FormatValue(value, u"Currency")
                                                                       : rt::ToText(value);
  });
}

std::u16string ReportSourceName(std::u16string_view databasePath) {
  const size_t cut = databasePath.find_last_of(u"/\\");
  // "/data/a.accdb" has its cut at 5 and gives "a.accdb"; a path ending in a separator gives "".
  return std::u16string(cut == std::u16string_view::npos ? databasePath : databasePath.substr(cut + 1));
}

bool EndsWithText(std::u16string_view text, std::u16string_view ending) {
  // The size test must come first: the unsigned subtraction would wrap for a shorter text and
  // substr would throw.
  return text.size() >= ending.size() && rt::TextEquals(text.substr(text.size() - ending.size()), ending);
}

RecordsetCloser::~RecordsetCloser() {
  if (!rs_) return;
  rt::ErrState ignored;
  // An exception leaving a destructor would end the process, so the error goes into ignored.
  rt::Step(ignored, [&] { rs_->Close(); });
}

}  // namespace reports
