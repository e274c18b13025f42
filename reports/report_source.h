// How reports reach their rows: table and field names placed into SQL text,
// and the recordset of a statement.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace rt {
class Variant;
}

namespace objects {
class Database;
class Recordset;
}  // namespace objects

namespace vba {
class Session;
}

namespace reports {

// The session's open database, with errorText cleared; null with errorText
// "No database open." when it has none.
std::shared_ptr<objects::Database> SessionDatabase(vba::Session& session, std::u16string& errorText);

// "[" + name + "]". A name holding "]" would end the bracket early and let
// the rest of it run as SQL, so it is refused: raises 3125 "'<name>' is not a
// valid name." with the source "Reports".
std::u16string BracketedName(std::u16string_view name);

// db.OpenRecordset(sql) as a Recordset; raises what the open raises, and 3251
// when the result is not a recordset.
std::shared_ptr<objects::Recordset> OpenReportRows(objects::Database& db, const std::u16string& sql);

// OpenReportRows of "SELECT * FROM [tableName]"; null with failure set to
// the error's description when the name is refused or the open fails.
std::shared_ptr<objects::Recordset> OpenWholeTable(objects::Database& db, std::u16string_view tableName,
                                                   std::u16string& failure);

// A value as the reports print it, in its display format: "" for Null and
// Empty, Currency with its two decimals ("Currency": $1,234.50, negatives in
// parentheses), any other value its text; a value without a text form gives "".
std::u16string ReportValueText(const rt::Variant& value);

// The file name of a database path (after its last "/" or "\\"): what a
// report header names, never the folders above it.
std::u16string ReportSourceName(std::u16string_view databasePath);

// True when text ends in ending, compared ignoring case (rt::TextEquals).
bool EndsWithText(std::u16string_view text, std::u16string_view ending);

// Closes a recordset when the scope ends; a failure to close is ignored.
class RecordsetCloser {
 public:
  explicit RecordsetCloser(std::shared_ptr<objects::Recordset> rs) : rs_(std::move(rs)) {}
  ~RecordsetCloser();
  RecordsetCloser(const RecordsetCloser&) = delete;
  RecordsetCloser& operator=(const RecordsetCloser&) = delete;

 private:
  std::shared_ptr<objects::Recordset> rs_;
};

}  // namespace reports
