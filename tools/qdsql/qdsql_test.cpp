// The qd-sql shell run as a child process over scratch database files.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sys/test_util.h"
#include "tools/qdsql/qdsql.h"

namespace {

// status is the exit code, or the negated signal number if the shell was killed (signal 11 gives
// -11). It stays -1 when the child could not be started or waited for.
struct ShellRun {
  int status = -1;
  std::string out, err;
};

using ScratchDir = sys::testing::TempDir;

// Binary mode keeps the bytes exact for comparisons of whole database files. A file that cannot be
// opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the built shell with args and the given standard input.
ShellRun Shell(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& input = "") {
  // The names are fixed, so each run in a directory replaces the streams of the run before it, and
  // the three files show up in any listing of that directory.
  const std::string in = dir / "stdin", out = dir / "stdout", err = dir / "stderr";
  // The temporary stream is destroyed at the end of this statement, which writes and closes the
  // file before the child opens it.
  std::ofstream(in, std::ios::binary) << input;
  std::vector<std::string> argv = {QD_SQL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // The pointers are taken only after argv is complete, since a later insertion could move the
  // strings they point into.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fi = ::open(in.c_str(), O_RDONLY);
    const int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit code 127 marks a shell that never started, apart from its own 0, 1 and 2. _exit is used
    // so that the forked copy of the test process runs no exit handlers and flushes no inherited
    // buffers.
    if (fi < 0 || fo < 0 || fe < 0 || ::dup2(fi, 0) < 0 || ::dup2(fo, 1) < 0 || ::dup2(fe, 2) < 0) ::_exit(127);
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  ShellRun r;
  int st = 0;
  if (pid > 0 && ::waitpid(pid, &st, 0) == pid) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

// Shared by several tests. Id is the primary key, while Name and Price may be left out of an
// INSERT and then read as null.
const char* kCreate = "CREATE TABLE T (Id LONG PRIMARY KEY, Name TEXT(50), Price CURRENCY)";

TEST(QdSqlShell, CreatesRunsStatementsAndPrintsRowsAsJson) {
  ScratchDir dir;
  const std::string db = dir / "a.accdb";
  ShellRun r = Shell(dir, {"--create", db, kCreate, "INSERT INTO T (Id, Name, Price) VALUES (1, 'say \"hi\"', 2.5)",
                      "INSERT INTO T (Id) VALUES (2)", "SELECT Id, Name, Price FROM T ORDER BY Id"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Pins the value forms too: a LONG prints as a number, CURRENCY as a quoted string, and a
  // missing value as null. CREATE TABLE counts 0 affected records, each INSERT 1.
  EXPECT_EQ(r.out,
            "{\"created\":\"" + db + "\",\"format\":\"ace\"}\n"
            "{\"recordsAffected\":0}\n{\"recordsAffected\":1}\n{\"recordsAffected\":1}\n"
            "[\"Id\",\"Name\",\"Price\"]\n[1,\"say \\\"hi\\\"\",\"2.5\"]\n[2,null,null]\n");

  // The file keeps the rows: a second run opens it without --create.
  r = Shell(dir, {db, "UPDATE T SET Price = 1 WHERE Id = 2", "SELECT Id FROM T WHERE Price = 1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"recordsAffected\":1}\n[\"Id\"]\n[2]\n");
}

TEST(QdSqlShell, ReadsStatementsFromStandardInput) {
  ScratchDir dir;
  // Covers a ";" inside a literal, blanks around the closing ";", an empty line between
  // statements, and a final SELECT over two lines without any ";".
  const std::string script =
      "CREATE TABLE T (Id LONG PRIMARY KEY, Name TEXT(50));\n"
      "INSERT INTO T (Id, Name) VALUES (1, 'a;b') ;  \n"
      "\n"
      "SELECT Name\n"
      "FROM T";
  ShellRun r = Shell(dir, {"--create", dir / "s.accdb"}, script);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"created\":\"" + dir / "s.accdb" +
                       "\",\"format\":\"ace\"}\n{\"recordsAffected\":0}\n{\"recordsAffected\":1}\n[\"Name\"]\n[\"a;b\"]\n");
}

TEST(QdSqlShell, StopsAtTheFirstErrorWithItsJsonOnStandardError) {
  ScratchDir dir;
  const std::string db = dir / "e.accdb";
  // "FOO BAR" is not classified as a SELECT, so it reaches Database.Execute, which is the source
  // the error below names.
  ShellRun r = Shell(dir, {"--create", db, kCreate, "INSERT INTO T (Id) VALUES (1)", "FOO BAR",
                      "INSERT INTO T (Id) VALUES (2)"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"created\":\"" + db + "\",\"format\":\"ace\"}\n{\"recordsAffected\":0}\n{\"recordsAffected\":1}\n");
  EXPECT_EQ(r.err,
            "{\"error\":{\"number\":3129,\"source\":\"Database.Execute\",\"description\":\"Invalid SQL "
            "statement; expected 'DELETE', 'INSERT', 'SELECT', 'UPDATE', or DDL statement: FOO BAR\"}}\n");
  // What ran before the error stays; nothing after it ran.
  r = Shell(dir, {db, "SELECT Id FROM T"});
  EXPECT_EQ(r.out, "[\"Id\"]\n[1]\n");
}

TEST(QdSqlShell, ErrorsOutsideStatementsAreJsonToo) {
  ScratchDir dir;
  ShellRun r = Shell(dir, {dir / "missing.accdb", "SELECT 1"});
  EXPECT_EQ(r.status, 1);
  // Opening the file fails before any statement runs, so standard output stays empty.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("{\"error\":{\"number\":", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("missing.accdb"), std::string::npos) << r.err;
  // The first line break is also the last character, so the error is exactly one line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
}

// A create never destroys a file unless asked; each failure names its cause,
// with the plain error number.
TEST(QdSqlShell, CreateRefusesAnExistingFileAndNamesWhatIsWrong) {
  ScratchDir dir;
  const std::string db = dir / "keep.accdb";
  // The row makes the file differ from a blank database, so an unwanted overwrite would show in
  // the comparison with before.
  ASSERT_EQ(Shell(dir, {"--create", db, kCreate, "INSERT INTO T (Id) VALUES (1)"}).status, 0);
  const std::string before = ReadAll(db);
  struct Case {
    std::vector<std::string> args;
    std::string number, text;  // text: a part of the description
  };
  // Covers refusal with and without a named format, a missing folder, a missing file and a missing
  // table. The folder case expects the message to name the folder, not the file.
  const std::vector<Case> cases = {
      {{"--create", db}, "3204", "Database already exists: '" + db + "'"},
      {{"--create", "--format", "jet4", db}, "3204", "already exists"},
      {{"--create", dir / "no/such/n.accdb"}, "3044", "'" + dir / "no/such" + "' is not a valid path"},
      {{dir / "missing.accdb"}, "3024", "missing.accdb"},
      {{db, "SELECT * FROM Nowhere"}, "3078", "Nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ShellRun r = Shell(dir, c.args);
    EXPECT_EQ(r.status, 1);
    // The comma after the number makes the match whole, so a longer number beginning with the same
    // digits would fail.
    EXPECT_EQ(r.err.rfind("{\"error\":{\"number\":" + c.number + ",", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadAll(db), before);
  // The failed create must not have made the missing folder either.
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));

  // --replace writes a blank database in its place, leaving no temporary.
  ShellRun r = Shell(dir, {"--create", "--replace", db});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Shell(dir, {db, "SELECT Id FROM T"}).status, 1);  // the old table is gone
  // --replace is also accepted when there is nothing to replace.
  r = Shell(dir, {"--create", "--replace", dir / "fresh.accdb"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  // directory_iterator gives no fixed order, so the names are sorted before comparing. The three
  // std* files are those Shell writes; any other extra name would be a leftover.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fresh.accdb", "keep.accdb", "stderr", "stdin", "stdout"}));
}

TEST(QdSqlShell, RefusesArgumentsItDoesNotTake) {
  ScratchDir dir;
  // The first two cases lack a file. The rest are an unknown option, an unknown format, --format
  // and --replace without --create, a statement given to --verify, and modes combined with each
  // other or with --create.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--create"},
      {"--bogus", dir / "x.accdb"},
      {"--create", "--format", "dbase", dir / "x.accdb"},
      {"--format", "jet4", dir / "x.accdb"},
      {"--replace", dir / "x.accdb"},
      {"--verify", dir / "x.accdb", "SELECT 1"},
      {"--verify", "--dump-catalog", dir / "x.accdb"},
      {"--plan", "--verify", dir / "x.accdb"},
      {"--plan", "--create", dir / "x.accdb", "SELECT 1"},
  };
  for (const auto& args : cases) {
    ShellRun r = Shell(dir, args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("usage: qd-sql"), std::string::npos);
    // Arguments are refused before any database is opened or created, so even the cases with
    // --create leave no file.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.accdb"));
  }
}

TEST(QdSqlShell, VerifiesAFileWithoutChangingIt) {
  ScratchDir dir;
  const std::string db = dir / "v.accdb";
  ASSERT_EQ(Shell(dir, {"--create", db}).status, 0);
  ShellRun r = Shell(dir, {"--verify", db});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string head = "=== Quorindale Read-Only Verification ===\r\nTarget: " + db + "\r\n";
  const std::string tail = "No database bytes were modified.\r\n";
  EXPECT_EQ(r.out, head + "Verification finished. Errors: 0\r\n" + tail);

  // Page 1 of another type: one problem, exit status 1, the file as it was.
  {
    // Opening for both reading and writing keeps the existing contents; writing alone would
    // truncate the file.
    std::fstream f(db, std::ios::binary | std::ios::in | std::ios::out);
    // Pages are 4096 bytes here, so this offset is the first byte of page 1, which holds the
    // page's type. The enclosing block closes the stream, so the change is on disk before the file
    // is read again.
    f.seekp(4096);
    f.put('\x02');
  }
  // Taken after the damage, because the comparison is about what --verify does to the damaged
  // file.
  const std::string before = ReadAll(db);
  r = Shell(dir, {"--verify", db});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, head + "[ERROR] Page 1 type is not a recognized usage-map/data-page type.\r\n" +
                       "Verification finished. Errors: 1\r\n" + tail);
  EXPECT_EQ(ReadAll(db), before);
}

// The format of a new file follows its ending unless --format names one,
// and the first line says which was written; the file's own signature
// agrees.
TEST(QdSqlShell, CreateTakesTheFormatFromTheEndingUnlessToldAndSaysWhich) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> options;
    std::string name, format, signature;
  };
  // "b.MDB" checks that case is ignored and "d.db" that any other ending means ace. The last two
  // set --format against the ending, once in each spelling of the option.
  const std::vector<Case> cases = {
      {{}, "a.mdb", "jet4", "Standard Jet DB"},
      {{}, "b.MDB", "jet4", "Standard Jet DB"},
      {{}, "c.accdb", "ace", "Standard ACE DB"},
      {{}, "d.db", "ace", "Standard ACE DB"},
      {{"--format", "ace"}, "e.mdb", "ace", "Standard ACE DB"},
      {{"--format=jet4"}, "f.accdb", "jet4", "Standard Jet DB"},
  };
  for (const Case& c : cases) {
    const std::string db = dir / c.name;
    std::vector<std::string> args{"--create"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The file comes last because the shell stops reading options at the first argument that is
    // not one.
    args.push_back(db);
    ShellRun r = Shell(dir, args);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "{\"created\":\"" + db + "\",\"format\":\"" + c.format + "\"}\n") << c.name;
    // The signature text starts at byte 4 of the file, so the comparison skips the four bytes
    // before it.
    EXPECT_EQ(ReadAll(db).substr(4, c.signature.size()), c.signature) << c.name;
    EXPECT_EQ(Shell(dir, {"--verify", db}).status, 0) << c.name;
  }
  const std::string blank = std::filesystem::path(QD_SQL_BINARY).parent_path() / "templates" / "blank.mdb";
  // A new jet4 file has the same size as the blank template installed beside the binary.
  EXPECT_EQ(std::filesystem::file_size(dir / "a.mdb"), std::filesystem::file_size(blank));
}

TEST(QdSqlShell, DumpsTheCatalog) {
  ScratchDir dir;
  const std::string db = dir / "c.accdb";
  ASSERT_EQ(Shell(dir, {"--create", db}).status, 0);
  ShellRun r = Shell(dir, {"--dump-catalog", db});
  ASSERT_EQ(r.status, 0) << r.err;
  // A fresh file lists its system tables, with their rows.
  EXPECT_EQ(r.out.rfind("{\"tables\":[{\"name\":", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("{\"name\":\"MSysObjects\",\"columns\":["), std::string::npos) << r.out;
  // T must be absent now, so that finding it later shows that the second run added it.
  EXPECT_EQ(r.out.find("\"name\":\"T\""), std::string::npos);

  ASSERT_EQ(Shell(dir, {db, kCreate, "CREATE UNIQUE INDEX ByName ON T (Name, Price)", "INSERT INTO T (Id) VALUES (7)",
                        "INSERT INTO T (Id) VALUES (8)"})
                .status,
            0);
  r = Shell(dir, {"--dump-catalog", db});
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t t = r.out.find("{\"name\":\"T\",\"columns\":[");
  ASSERT_NE(t, std::string::npos) << r.out;
  // Cutting at T's own entry keeps the tables listed before it from satisfying the checks below.
  const std::string table = r.out.substr(t);
  // Id is required although kCreate never says NOT NULL, because it is the primary key. The part
  // for Name stops after its size and so leaves its required flag open. The row count of 2 comes
  // from the two INSERT statements.
  for (const char* part : {"{\"name\":\"Id\",\"type\":4,\"size\":4,\"required\":true}",
                           "{\"name\":\"Name\",\"type\":10,\"size\":50,",
                           "{\"name\":\"Price\",\"type\":5,\"size\":8,\"required\":false}",
                           "{\"name\":\"PrimaryKey\",\"columns\":[\"Id\"],\"primary\":true,\"unique\":true}",
                           "{\"name\":\"ByName\",\"columns\":[\"Name\",\"Price\"],\"primary\":false,\"unique\":true}",
                           "],\"rowCount\":2}"})
    EXPECT_NE(table.find(part), std::string::npos) << part << "\n" << table;
}

// --plan prints each SELECT's plan without running it; what is no SELECT
// is an error on standard error, and the file is left as it was.
TEST(QdSqlShell, PrintsThePlanOfEachSelect) {
  ScratchDir dir;
  const std::string db = dir / "p.accdb";
  ASSERT_EQ(Shell(dir, {"--create", db, kCreate, "INSERT INTO T (Id) VALUES (1)"}).status, 0);
  const std::string before = ReadAll(db);
  ShellRun r = Shell(dir, {"--plan", db, "SELECT Name FROM T WHERE Id = 1", "SELECT Id FROM T ORDER BY Price"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The equality on the key Id offers index access with a scan as fallback. Price has no index, so
  // the second plan scans and sorts in memory. The blank line separates the two plans.
  EXPECT_EQ(r.out,
            "Project: Name\n"
            "  Filter: Id = 1 (on the rows an index gives, else as each row is read)\n"
            "    Table T: IndexLookup(Id), IndexRange(Id), else Scan\n"
            "\n"
            "Sort: Price (the source sort's order)\n"
            "  Project: Id\n"
            "    Sort source rows: Price (in memory)\n"
            "      Table T: Scan\n");
  // The statements come from standard input this time. The first plan and the separator are
  // already out when the DELETE is refused with error 3129.
  r = Shell(dir, {"--plan", db}, "SELECT Id FROM T;\nDELETE FROM T;\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Project: Id\n  Table T: Scan\n\n");
  EXPECT_NE(r.err.find("\"number\":3129"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(db), before);
}

// Calls SplitScript directly, without a child process, so it needs no scratch directory.
TEST(QdSqlScript, SplitsAtSemicolonsThatEndALine) {
  struct Case {
    std::string text;
    std::vector<std::string> statements;
  };
  // In the fifth case the carriage returns vanish, so "B\r\nC" becomes "B\nC". In the sixth, the
  // indentation inside the statement survives while the blank lines around it go. "A;B" is not
  // split, because its ";" does not end the line.
  const std::vector<Case> cases = {
      {"", {}},
      {"  \n;\n\t;\n", {}},
      {"A;\nB;", {"A", "B"}},
      {"A\nB;\nC", {"A\nB", "C"}},
      {"A ; \r\nB\r\nC\r\n", {"A", "B\nC"}},
      {"\n\n  A\n\tB \n\n;\n\nC\n\n", {"A\n\tB", "C"}},
      {"A;B\nC;", {"A;B\nC"}},
      {"A;;\n", {"A;"}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(qdsql::SplitScript(in), c.statements) << ::testing::PrintToString(c.text);
  }
}

}  // namespace
