/*
 * Runs one command line against a database file and writes results as JSON lines, or as plain text
 * for plans and verification reports. RunShell turns the arguments into an Options value and hands
 * it to the function for the chosen mode, which opens its own engine and database and closes them
 * when it succeeds. Failures inside a mode travel as exceptions up to RunShell, the one place that
 * turns them into error JSON and an exit status. Statement text arrives as UTF-8, is converted to
 * UTF-16 for the engine, and is converted back on the way out.
 */
#include "tools/qdsql/qdsql.h"

#include <cctype>
#include <exception>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/errors.h"
#include "app/json_writer.h"
#include "automation/text.h"
#include "automation/variant.h"
#include "engine/index/row_scan.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/select_executor.h"
#include "engine/sql/sql_layer.h"
#include "engine/sql/sql_statement.h"

namespace qdsql {

namespace {

// Source named in errors the shell raises itself, as opposed to those the engine raises.
constexpr std::u16string_view kSource = u"qd-sql";
// Blob references of SELECT results name this source, the row's 0-based
// position in the result and the column's position.
constexpr std::u16string_view kBlobSource = u"__sql";

constexpr const char* kUsage =
    "usage: qd-sql [--create [--replace]] [--format ace|jet4] FILE [STATEMENT ...]\n"
    "       qd-sql --verify FILE\n"
    "       qd-sql --dump-catalog FILE\n"
    "       qd-sql --plan FILE SELECT ...\n";

std::string Utf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

// Escaping happens on the UTF-16 text, before the conversion, and the quotes are added last so
// that they are not escaped themselves.
std::string Quoted(std::u16string_view s) { return "\"" + Utf8(app::JsonEscape(s)) + "\""; }

const char* Bool(bool b) { return b ? "true" : "false"; }

struct Options {
  // Statements doubles as "no mode chosen yet"; ParseArgs relies on that to detect a second mode
  // option.
  enum class Mode { Statements, Verify, DumpCatalog, Plan } mode = Mode::Statements;
  bool create = false;
  bool replace = false;  // --create may write over an existing file
  // Needed beside jet4, because jet4 == false stands both for "ace was asked for" and for "nothing
  // was said".
  bool formatGiven = false;
  bool jet4 = false;     // with --format; else the file's ending decides
  std::string file;
  // When empty, the statement and plan modes read a script from standard input instead.
  std::vector<std::string> statements;
};

// The format a new file gets: --format when given, else its ending (".mdb"
// and ".mde", any case, are the older format; every other name the newer).
bool CreatesJet4(const Options& o) {
  if (o.formatGiven) return o.jet4;
  // A name shorter than four characters gives an empty ending and so the newer format; substr with
  // a negative start would throw.
  std::string ending = o.file.size() >= 4 ? o.file.substr(o.file.size() - 4) : std::string();
  // The cast to unsigned char keeps tolower defined for bytes above 127, which UTF-8 names
  // contain.
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".mdb" || ending == ".mde";
}

// Reads the arguments; an error text for arguments the shell does not take.
std::optional<std::string> ParseArgs(const std::vector<std::string>& args, Options& o) {
  bool& formatGiven = o.formatGiven;
  size_t i = 0;
  // Options are read only up to the first argument that is not one. That argument is the file and
  // everything after it is statement text, so "FILE --verify" treats "--verify" as a statement.
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--create") {
      o.create = true;
    } else if (a == "--replace") {
      o.replace = true;
    } else if (a == "--format" || a.rfind("--format=", 0) == 0) {
      std::string value;
      if (a == "--format") {
        if (i + 1 >= args.size()) return "--format needs ace or jet4";
        value = args[++i];
      } else {
        // "--format=" is 9 characters long, so "--format=jet4" leaves "jet4"; an empty value falls
        // through to the unknown-format error.
        value = a.substr(9);
      }
      if (value == "ace") o.jet4 = false;
      else if (value == "jet4") o.jet4 = true;
      else return "unknown format '" + value + "' (ace or jet4)";
      formatGiven = true;
    } else if (a == "--verify" || a == "--dump-catalog") {
      // Any earlier mode option has moved mode away from Statements, so repeating the same option
      // is refused as well.
      if (o.mode != Options::Mode::Statements) return "--plan, --verify and --dump-catalog exclude each other";
      o.mode = a == "--verify" ? Options::Mode::Verify : Options::Mode::DumpCatalog;
    } else if (a == "--plan") {
      if (o.mode != Options::Mode::Statements) return "--plan, --verify and --dump-catalog exclude each other";
      o.mode = Options::Mode::Plan;
    } else if (a == "--") {
      // Steps past "--" itself, so that a file whose name begins with two dashes can be given
      // after it.
      ++i;
      break;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return "unknown option " + a;
    } else {
      break;
    }
  }
  if (i >= args.size()) return "no database file given";
  o.file = args[i++];
  o.statements.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  // The combinations are checked after the loop, so the options may come in any order. Plan mode
  // may carry statements, the other two reading modes may not.
  if (o.mode == Options::Mode::Plan && (o.create || formatGiven)) return "--plan reads an existing file";
  if (o.mode != Options::Mode::Statements && o.mode != Options::Mode::Plan &&
      (o.create || formatGiven || !o.statements.empty()))
    return "--verify and --dump-catalog take only the database file";
  if (formatGiven && !o.create) return "--format applies only with --create";
  if (o.replace && !o.create) return "--replace applies only with --create";
  return std::nullopt;
}

// Chooses only between opening a recordset and calling Execute. Text that is no statement at all
// counts as "not a SELECT", and Execute then reports it.
bool IsSelect(const std::u16string& statement) {
  return sql::SqlParser::ClassifySqlStatement(statement).Kind == sql::kSqlSelect;
}

void PrintSelect(objects::Database& db, const std::u16string& statement, std::ostream& out) {
  rt::Arg arg{rt::Variant(statement)};
  const rt::Variant result = db.OpenRecordset(rt::Args(&arg, 1));
  // rs stays null both when the result is no object and when it is an object of another type;
  // either case becomes error 51.
  auto rs = result.isObject() ? std::dynamic_pointer_cast<objects::Recordset>(result.object()) : nullptr;
  if (!rs) rt::Raise(51, kSource, u"Internal error: the SELECT gave no recordset.");
  std::vector<std::shared_ptr<objects::Field>> fields;
  for (const auto& f : rs->GetFields()->items()) fields.push_back(f);

  // The header line is written before the row check, so a SELECT without rows still prints its
  // column names.
  std::string line = "[";
  for (size_t c = 0; c < fields.size(); ++c) line += (c ? "," : "") + Quoted(fields[c]->Name);
  out << line << "]\n";

  if (rs->RecordCount() == 0) return;
  rs->MoveFirst();
  for (int32_t row = 0; !rs->IsEOF(); ++row) {
    line = "[";
    for (size_t c = 0; c < fields.size(); ++c) {
      // The value is fetched by the field's ColumnIndex, while c, its position in the printed
      // array, is what goes into a blob reference.
      const rt::Variant v = rs->GetFieldValue(fields[c]->ColumnIndex);
      line += (c ? "," : "") + Utf8(app::ValueToJson(v, fields[c]->Type, kBlobSource, row, static_cast<int32_t>(c)));
    }
    out << line << "]\n";
    rs->MoveNext();
  }
}

void RunStatement(objects::Database& db, const std::u16string& statement, std::ostream& out) {
  if (IsSelect(statement)) {
    PrintSelect(db, statement, out);
    return;
  }
  rt::Arg arg{rt::Variant(statement)};
  db.Execute(rt::Args(&arg, 1));
  out << "{\"recordsAffected\":" << db.RecordsAffected << "}\n";
}

int RunStatements(const Options& o, std::istream& in, std::ostream& out) {
  // Declared before db, so the database handle is released before the engine, also when an
  // exception unwinds.
  auto engine = sql::NewEngine();
  const std::u16string path = rt::Utf8ToUtf16(o.file);
  objects::DatabasePtr db;
  if (o.create) {
    const bool jet4 = CreatesJet4(o);
    db = engine->CreateDatabase(path, rt::Missing(), rt::Variant(int32_t{jet4 ? 64 : 128}), o.replace);
    out << "{\"created\":" << Quoted(path) << ",\"format\":\"" << (jet4 ? "jet4" : "ace") << "\"}\n";
  } else {
    db = engine->OpenDatabase(path);
  }
  std::vector<std::string> statements = o.statements;
  // The script is read to its end before its first statement runs, and a new file has been created
  // by then.
  if (statements.empty()) statements = SplitScript(in);
  for (const std::string& s : statements) {
    RunStatement(*db, rt::Utf8ToUtf16(s), out);
    // Flushing per statement lets a reader see each result before the next statement starts.
    out.flush();
  }
  db->Close();
  return kExitOk;
}

objects::DatabasePtr OpenForReading(objects::DBEngine& engine, const std::string& file) {
  return engine.OpenDatabase(rt::Utf8ToUtf16(file), rt::Missing(), rt::Variant(true));
}

// The plan of each SELECT, from the arguments or standard input, without
// running it: one tree per statement, a blank line between two.
int RunPlans(const Options& o, std::istream& in, std::ostream& out) {
  auto engine = sql::NewEngine();
  objects::DatabasePtr db = OpenForReading(*engine, o.file);
  std::vector<std::string> statements = o.statements;
  if (statements.empty()) statements = SplitScript(in);
  for (size_t i = 0; i < statements.size(); ++i) {
    // The separator goes out before the plan is made, so when the second statement fails the
    // output ends in a blank line.
    if (i) out << "\n";
    out << Utf8(sql::DescribeStatementPlan(*db, rt::Utf8ToUtf16(statements[i])));
    out.flush();
  }
  db->Close();
  return kExitOk;
}

int RunVerify(const Options& o, std::ostream& out) {
  auto engine = sql::NewEngine();
  objects::DatabasePtr db = OpenForReading(*engine, o.file);
  std::u16string report;
  const int32_t problems = db->VerifyOnly(report);
  db->Close();
  // The report is printed whether or not problems were found; only the exit status tells the two
  // apart.
  out << Utf8(report);
  return problems == 0 ? kExitOk : kExitError;
}

int RunDumpCatalog(const Options& o, std::ostream& out) {
  auto engine = sql::NewEngine();
  objects::DatabasePtr db = OpenForReading(*engine, o.file);
  out << DumpCatalogJson(*db) << "\n";
  db->Close();
  return kExitOk;
}

std::string TableJson(objects::Database& db, objects::TableDef& t) {
  const storage::TableDescriptor& d = t.Descriptor;
  std::string s = "{\"name\":" + Quoted(t.Name) + ",\"columns\":[";
  bool first = true;
  for (const auto& f : t.GetFields()->items()) {
    // Required as the object model sees it: NOT NULL in the definition, or
    // a column of the primary key.
    const bool required = f->Required || (f->ColumnIndex >= 0 && static_cast<size_t>(f->ColumnIndex) < d.Columns.size() &&
                                          d.Columns[static_cast<size_t>(f->ColumnIndex)].IsRequired);
    // The std::string wrapper is required: without it, two character pointers would be added,
    // which does not compile.
    s += std::string(first ? "" : ",") + "{\"name\":" + Quoted(f->Name) + ",\"type\":" + std::to_string(f->Type) +
         ",\"size\":" + std::to_string(f->Size) + ",\"required\":" + Bool(required) + "}";
    first = false;
  }
  s += "],\"indexes\":[";
  first = true;
  for (const storage::IndexDescriptor& ix : d.Indexes) {
    s += std::string(first ? "" : ",") + "{\"name\":" + Quoted(ix.Name) + ",\"columns\":[";
    for (size_t c = 0; c < ix.Columns.size(); ++c) s += (c ? "," : "") + Quoted(ix.Columns[c]);
    s += std::string("],\"primary\":") + Bool(ix.IsPrimary) + ",\"unique\":" + Bool(ix.IsUnique) + "}";
    first = false;
  }
  // The rows actually stored, counted by a scan; a table without pages yet
  // holds its rows in memory.
  size_t rows = 0;
  // Only the number of rows is used; the locators are an output the scan requires. A table with
  // neither a definition page nor memory rows counts as 0.
  if (d.TdefPage > 0) {
    std::vector<storage::RowLocator> locators;
    rows = idx::ScanTableRows(db.FileState(), db.TotalPages, d, locators).size();
  } else if (t.MemoryRows) {
    rows = t.MemoryRows->size();
  }
  s += "],\"rowCount\":" + std::to_string(rows) + "}";
  return s;
}

}  // namespace

std::vector<std::string> SplitScript(std::istream& in) {
  std::vector<std::string> out;
  std::string current, line;
  bool open = false;  // current holds at least one line
  auto add = [&](std::string_view piece) {
    if (open) current += '\n';
    current += piece;
    open = true;
  };
  auto finish = [&] {
    const size_t first = current.find_first_not_of(" \t\r\n");
    if (first != std::string::npos)
      out.push_back(current.substr(first, current.find_last_not_of(" \t\r\n") + 1 - first));
    current.clear();
    open = false;
  };
  while (std::getline(in, line)) {
    // getline removes only the line feed. A carriage return left behind would be the last
    // character and hide the ";" of "A ; \r\n".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t last = line.find_last_not_of(" \t");
    // Only the last non-blank character counts, so a ";" inside a line stays text. "A;;" is cut at
    // its second ";" and yields "A;".
    if (last != std::string::npos && line[last] == ';') {
      add(std::string_view(line).substr(0, last));
      finish();
    } else {
      add(line);
    }
  }
  // Adds a last statement without ";"; after a closing ";" nothing is left and nothing is added.
  finish();
  return out;
}

std::string ErrorJson(const rt::Error& e) {
  return "{\"error\":{\"number\":" + std::to_string(rt::ErrorCode(e.number)) + ",\"source\":" + Quoted(e.source) +
         ",\"description\":" + Quoted(e.description) + "}}";
}

std::string DumpCatalogJson(objects::Database& db) {
  std::string s = "{\"tables\":[";
  bool first = true;
  for (const auto& t : db.GetTableDefs()->items()) {
    if (t->IsLinked()) continue;  // their definitions live in the back end
    s += (first ? "" : ",") + TableJson(db, *t);
    // Cleared only once a table is written, so skipped linked tables leave no stray comma.
    first = false;
  }
  return s + "]}";
}

int RunShell(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  Options o;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage;
    return kExitOk;
  }
  if (auto problem = ParseArgs(args, o)) {
    err << "qd-sql: " << *problem << "\n" << kUsage;
    return kExitUsage;
  }
  try {
    switch (o.mode) {
      case Options::Mode::Verify: return RunVerify(o, out);
      case Options::Mode::DumpCatalog: return RunDumpCatalog(o, out);
      case Options::Mode::Plan: return RunPlans(o, in, out);
      case Options::Mode::Statements: break;
    }
    return RunStatements(o, in, out);
  } catch (...) {
    // Results of the statements that succeeded go out before the error is written.
    out.flush();
    err << ErrorJson(app::ErrorFromException(std::current_exception())) << "\n";
    return kExitError;
  }
}

}  // namespace qdsql
