// qd-sql: a small command-line shell over the engine, used by tests and
// benchmarks.
//
//   qd-sql [--create [--replace]] [--format ace|jet4] FILE [STATEMENT ...]
//   qd-sql --verify FILE
//   qd-sql --dump-catalog FILE
//   qd-sql --plan FILE [SELECT ...]
//
// Statements come from the arguments or, when none is given, from standard
// input, one statement ending where a line ends in ";". A SELECT prints one
// JSON array of column names and one JSON array per row; any other statement
// goes to Database.Execute and prints {"recordsAffected":N}. The first error
// is printed on standard error as {"error":{...}} and ends the run with
// status 1. --create refuses an existing file (error 3204) unless --replace
// is given; it writes the format --format names, else the one the file's
// ending names (".mdb" and ".mde" jet4, any other ace), and says which as
// its first line: {"created":"FILE","format":"ace"|"jet4"}.
// --plan prints the plan of each SELECT (an indented tree of its operators)
// without running it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "automation/error.h"

namespace objects {
class Database;
}

namespace qdsql {

// Exit statuses of RunShell.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;  // an engine error, or problems found by --verify
inline constexpr int kExitUsage = 2;  // arguments the shell does not understand

// Runs the shell over the arguments (without the program name).
int RunShell(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

// Statements of a script: a statement ends at a line whose last non-blank
// character is ";" (that ";" is dropped); text after the last such line is one
// more statement. Blanks and line breaks around a statement are dropped, and
// statements of blanks only are left out.
std::vector<std::string> SplitScript(std::istream& in);

// {"error":{"number":N,"source":"...","description":"..."}}, N the plain
// number (3024, whether it was raised plainly or on the object-error base).
std::string ErrorJson(const rt::Error& e);

// The local tables of the open database as one JSON object:
// {"tables":[{"name":..,"columns":[{"name":..,"type":N,"size":N,"required":b}],
//   "indexes":[{"name":..,"columns":[..],"primary":b,"unique":b}],"rowCount":N}]}
std::string DumpCatalogJson(objects::Database& db);

}  // namespace qdsql
