// Differential test: the same generated tables in this engine and in SQLite,
// and a table of queries whose meaning the two dialects share. Results are
// compared row by row (in order where the query fixes one, else as sorted
// lists), values as text with numbers in one fixed format.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <span>

#include "engine/sql/select_test_util.h"
#include "engine/sql/sql_layer.h"
#include "sys/test_util.h"

namespace sql::testing {
namespace {

using Lines = std::vector<std::string>;

std::string NumberText(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", d);
  return buf;
}

// A[id, grp, val, name] and B[id, aid, qty, tag]: a few hundred rows, about
// one value in ten Null, keys of B that repeat or miss A; S[k, label]: a
// dozen rows.
std::vector<TestTable> GeneratedTables() {
  std::mt19937 rng(20261215);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* words[] = {"apple", "berry", "cherry", "date", "elder", "fig", "grape", "kiwi"};
  TestTable a{u"A", {{u"id"}, {u"grp"}, {u"val", 7}, {u"name", 10}}, {}, {u"id"}, true};
  for (int i = 1; i <= 300; ++i) {
    a.rows.push_back({V(i), pick(10) == 0 ? Nul() : V(pick(10)), pick(10) == 0 ? Nul() : V(pick(200) * 0.25),
                      pick(10) == 0 ? Nul() : V(words[pick(8)])});
  }
  TestTable b{u"B", {{u"id"}, {u"aid"}, {u"qty"}, {u"tag", 10}}, {}, {u"id", u"aid"}, true};
  for (int i = 1; i <= 400; ++i) {
    b.rows.push_back({V(i), pick(20) == 0 ? Nul() : V(1 + pick(350)), pick(10) == 0 ? Nul() : V(pick(21)),
                      pick(10) == 0 ? Nul() : V(words[pick(8)])});
  }
  // A small table whose joins to B and A go through their indexes.
  TestTable small{u"S", {{u"k"}, {u"label", 10}}, {}, {}, false};
  for (int i = 1; i <= 12; ++i)
    small.rows.push_back({i % 5 == 0 ? Nul() : V(1 + pick(30)), V(words[pick(8)])});
  return {a, b, small};
}

class SqliteDb {
 public:
  explicit SqliteDb(const std::vector<TestTable>& tables) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    for (const TestTable& t : tables) {
      std::string create = "CREATE TABLE " + rt::Utf16ToUtf8(t.name) + " (";
      std::string insert = "INSERT INTO " + rt::Utf16ToUtf8(t.name) + " VALUES (";
      for (size_t i = 0; i < t.columns.size(); ++i) {
        create += (i ? ", " : "") + rt::Utf16ToUtf8(t.columns[i].name) +
                  (t.columns[i].type == 10 ? " TEXT" : t.columns[i].type == 7 ? " REAL" : " INTEGER");
        insert += i ? ", ?" : "?";
      }
      Exec(create + ")");
      sqlite3_stmt* st = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &st, nullptr), SQLITE_OK);
      for (const auto& row : t.rows) {
        sqlite3_reset(st);
        for (size_t i = 0; i < row.size(); ++i) Bind(st, static_cast<int>(i) + 1, row[i]);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
      }
      sqlite3_finalize(st);
    }
  }
  ~SqliteDb() { sqlite3_close(db_); }

  Lines Query(const std::string& sql, const std::vector<rt::Variant>& params = {}) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
    for (size_t i = 0; i < params.size(); ++i) Bind(st, static_cast<int>(i) + 1, params[i]);
    Lines out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        if (c) line += "|";
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_NULL:
            line += "Null";
            break;
          case SQLITE_INTEGER:
          case SQLITE_FLOAT:
            line += NumberText(sqlite3_column_double(st, c));
            break;
          default:
            line += reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        }
      }
      out.push_back(line);
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  void Exec(const std::string& sql) { EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK); }
  static void Bind(sqlite3_stmt* st, int i, const rt::Variant& v) {
    if (v.isNull())
      sqlite3_bind_null(st, i);
    else if (v.isString())
      sqlite3_bind_text(st, i, rt::Utf16ToUtf8(v.str()).c_str(), -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_double(st, i, rt::ToDouble(v));
  }
  sqlite3* db_ = nullptr;
};

// The rows of one of our results, in the format of SqliteDb::Query.
Lines OurRows(objects::Recordset& rs) {
  Lines out;
  const int32_t columns = static_cast<int32_t>(rs.Descriptor().Columns.size());
  if (rs.RecordCount() == 0) return out;
  for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
    std::string line;
    for (int32_t c = 0; c < columns; ++c) {
      const rt::Variant v = rs.GetFieldValue(c);
      if (c) line += "|";
      if (v.isNull())
        line += "Null";
      else if (v.isString())
        line += rt::Utf16ToUtf8(v.str());
      else
        line += NumberText(rt::ToDouble(v));
    }
    out.push_back(line);
  }
  return out;
}

// A query run by both engines: this engine's text, SQLite's where it differs.
struct QueryCase {
  const char* ours;
  const char* sqlite;  // nullptr: the same text
  bool ordered;        // the query fixes the row order
};

// Each case gives SQLite's rows (as sorted lists where no order is fixed),
// and some rows, but where it asks for none ("1 = 0").
void ExpectCasesAgree(objects::Database& db, SqliteDb& theirs, std::span<const QueryCase> cases) {
  for (const QueryCase& c : cases) {
    rt::Variant v = OpenSelectRecordset(db, rt::U(c.ours));
    auto rs = v.isNothing() ? nullptr : std::dynamic_pointer_cast<objects::Recordset>(v.object());
    ASSERT_TRUE(rs) << c.ours;
    Lines mine = OurRows(*rs);
    Lines expected = theirs.Query(c.sqlite ? c.sqlite : c.ours);
    if (!c.ordered) {
      std::sort(mine.begin(), mine.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(mine, expected) << c.ours;
    EXPECT_FALSE(expected.empty() && std::string(c.ours).find("1 = 0") == std::string::npos) << "vacuous: " << c.ours;
  }
}

TEST(SelectSqlite, GeneratedTablesGiveTheSameResults) {
  const std::vector<TestTable> tables = GeneratedTables();
  SelectDb ours(tables);
  SqliteDb theirs(tables);

  const QueryCase cases[] = {
      // WHERE and Null semantics
      {"SELECT id, name FROM A WHERE grp = 3", nullptr, false},
      {"SELECT id FROM A WHERE val > 20 AND name = 'kiwi'", nullptr, false},
      {"SELECT id FROM A WHERE grp IS NULL OR val IS NULL", nullptr, false},
      {"SELECT id FROM A WHERE grp <> 3", nullptr, false},
      {"SELECT id FROM A WHERE NOT (grp = 3) AND grp IS NOT NULL", nullptr, false},
      {"SELECT id FROM A WHERE name LIKE 'b%'", nullptr, false},
      {"SELECT id FROM A WHERE grp IN (1, 2, 5)", nullptr, false},
      {"SELECT id FROM A WHERE val BETWEEN 10 AND 20", nullptr, false},
      {"SELECT id FROM A WHERE id = 17", nullptr, false},
      {"SELECT id FROM A WHERE id IN (SELECT aid FROM B WHERE qty > 15)", nullptr, false},
      {"SELECT COUNT(*) AS n, COUNT(name) AS named FROM A WHERE name IS NOT NULL OR grp = 1", nullptr, false},
      // Joins
      {"SELECT A.id, B.id FROM A INNER JOIN B ON A.id = B.aid", nullptr, false},
      {"SELECT A.id, B.id FROM A INNER JOIN B ON B.aid = A.id WHERE B.qty >= 10", nullptr, false},
      {"SELECT A.id, B.id FROM A LEFT JOIN B ON A.id = B.aid", nullptr, false},
      {"SELECT A.id, B.id FROM A RIGHT JOIN B ON A.id = B.aid", nullptr, false},
      {"SELECT A.id, B.qty FROM A INNER JOIN B ON A.id = B.aid AND B.qty > 5", nullptr, false},
      {"SELECT A.id, B.qty FROM A LEFT JOIN B ON A.id = B.aid AND B.qty > 5", nullptr, false},
      {"SELECT x.id, y.id FROM A AS x INNER JOIN A AS y ON x.grp = y.id", nullptr, false},
      {"SELECT A.id, B.id, y.name FROM (A INNER JOIN B ON A.id = B.aid) LEFT JOIN A AS y ON B.qty = y.id",
       nullptr, false},
      {"SELECT A.id, B.id FROM A, B WHERE A.id = B.aid AND B.qty = 3", nullptr, false},
      {"SELECT S.k, B.id FROM S INNER JOIN B ON S.k = B.aid", nullptr, false},
      {"SELECT S.k, B.id, B.qty FROM S LEFT JOIN B ON S.k = B.aid AND B.qty > 8", nullptr, false},
      {"SELECT S.k, A.name FROM S LEFT JOIN A ON A.id = S.k", nullptr, false},
      {"SELECT S.k, B.id FROM S RIGHT JOIN B ON S.k = B.aid", nullptr, false},
      // A comma join with an equality runs as that join; an IN subquery runs
      // once per statement
      {"SELECT a.id, b.id FROM A AS a, B AS b WHERE a.id = b.aid", nullptr, false},
      {"SELECT A.id, B.id, S.label FROM A, B, S WHERE B.aid = A.id AND S.k = B.qty", nullptr, false},
      {"SELECT id FROM B WHERE aid IN (SELECT id FROM A WHERE grp < 3)", nullptr, false},
      {"SELECT id FROM A WHERE grp NOT IN (SELECT k FROM S WHERE k IS NOT NULL)", nullptr, false},
      // Join keys read from the column their qualifier names; a qualifier
      // matches an alias where the side has one
      {"SELECT x.id, y.id, A.id FROM (B AS x INNER JOIN B AS y ON x.id = y.aid) LEFT JOIN A ON x.qty = A.grp",
       nullptr, false},
      {"SELECT x.id, y.id, A.id FROM (B AS x INNER JOIN B AS y ON x.id = y.aid) INNER JOIN A ON x.qty = A.grp",
       nullptr, false},
      {"SELECT B.id, x.id FROM B INNER JOIN B AS x ON B.aid = x.id", nullptr, false},
      {"SELECT A.id, x.id FROM A INNER JOIN A AS x ON A.grp = x.id", nullptr, false},
      // Signs and expressions that end in a qualified column (Null operands
      // left out: Null arithmetic is the dialect's own)
      {"SELECT id, -grp AS x FROM A WHERE -grp < -5", nullptr, false},
      {"SELECT id FROM A WHERE -(grp) > -3 AND NOT (-grp < -1)", nullptr, false},
      {"SELECT id, 2 * -qty AS w, -val AS v FROM B INNER JOIN A ON B.aid = A.id WHERE qty > 0 AND val > 0",
       "SELECT B.id, 2 * -qty AS w, -val AS v FROM B INNER JOIN A ON B.aid = A.id WHERE qty > 0 AND val > 0", false},
      {"SELECT id, -NZ(grp, 0) AS z FROM A", "SELECT id, -IFNULL(grp, 0) AS z FROM A", false},
      {"SELECT id, grp + A.val AS x FROM A WHERE grp + A.val > 30 AND grp IS NOT NULL AND val IS NOT NULL", nullptr,
       false},
      {"SELECT SUM(qty + B.aid) AS s FROM B WHERE qty IS NOT NULL AND aid IS NOT NULL", nullptr, false},
      {"SELECT x.id, x.grp + y.grp AS s FROM A AS x INNER JOIN A AS y ON x.grp = y.id WHERE y.grp IS NOT NULL",
       nullptr, false},
      // Grouping
      {"SELECT grp, COUNT(*) AS n, SUM(val) AS s FROM A GROUP BY grp HAVING COUNT(*) > 25", nullptr, false},
      {"SELECT grp, MIN(val) AS lo, MAX(val) AS hi, COUNT(val) AS c FROM A GROUP BY grp", nullptr, false},
      {"SELECT name, COUNT(*) AS n FROM A WHERE grp > 4 GROUP BY name", nullptr, false},
      {"SELECT A.grp, COUNT(*) AS n FROM A INNER JOIN B ON A.id = B.aid GROUP BY A.grp", nullptr, false},
      // WHERE predicates on the left side tested before the join: LEFT
      // joins keep their unmatched rows' test, names shared by both sides
      // resolve to the left one, aggregates and right-side names stay after
      {"SELECT A.id, B.id FROM A LEFT JOIN B ON A.id = B.aid WHERE A.grp > 2 AND B.qty IS NULL", nullptr, false},
      {"SELECT A.id, B.id FROM A INNER JOIN B ON A.id = B.aid WHERE id < 30 AND (qty > 4 OR A.val > 20)",
       "SELECT A.id, B.id FROM A INNER JOIN B ON A.id = B.aid WHERE A.id < 30 AND (qty > 4 OR A.val > 20)", false},
      {"SELECT A.id, B.id FROM A RIGHT JOIN B ON A.id = B.aid WHERE A.grp IS NULL", nullptr, false},
      {"SELECT x.id, y.id FROM A AS x INNER JOIN A AS y ON x.grp = y.id WHERE y.val > 10 AND x.val < 30", nullptr,
       false},
      // WHERE predicates of either side tested as the side is read, never
      // on the optional side of an outer join (whose missing rows are Null)
      {"SELECT A.id, B.id FROM A LEFT JOIN B ON A.id = B.aid WHERE B.qty IS NULL", nullptr, false},
      {"SELECT A.id, B.id FROM B LEFT JOIN A ON B.aid = A.id WHERE A.val IS NULL AND B.qty < 10", nullptr, false},
      {"SELECT A.id, B.id FROM A RIGHT JOIN B ON A.id = B.aid WHERE A.grp IS NULL AND B.qty > 3", nullptr, false},
      {"SELECT A.id, B.id FROM A RIGHT JOIN B ON A.id = B.aid WHERE B.tag = 'fig' AND A.name IS NOT NULL", nullptr,
       false},
      {"SELECT A.name, B.tag FROM A INNER JOIN B ON A.id = B.aid WHERE B.qty < 5 AND A.grp >= 3 AND B.tag <> 'kiwi'",
       nullptr, false},
      {"SELECT S.k, B.id FROM S LEFT JOIN B ON S.k = B.aid WHERE B.qty IS NULL", nullptr, false},
      {"SELECT S.k, B.id FROM S INNER JOIN B ON S.k = B.aid WHERE B.qty > 10 AND S.label <> 'kiwi'", nullptr, false},
      {"SELECT S.label, A.id FROM S LEFT JOIN A ON A.id = S.k WHERE A.grp IS NULL OR A.grp > 5", nullptr, false},
      {"SELECT * FROM S INNER JOIN B ON S.k = B.aid WHERE B.qty < 5", nullptr, false},
      {"SELECT COUNT(*) AS n FROM A INNER JOIN B ON A.id = B.aid WHERE B.qty > 3", nullptr, false},
      // Joins counted without keeping their rows
      {"SELECT COUNT(*) AS n FROM A LEFT JOIN B ON A.id = B.aid", nullptr, false},
      {"SELECT COUNT(*) AS n, COUNT(*) AS m FROM A RIGHT JOIN B ON A.id = B.aid WHERE A.grp IS NULL OR B.qty > 3",
       nullptr, false},
      {"SELECT COUNT(*) AS n FROM (A INNER JOIN B ON A.id = B.aid) LEFT JOIN S ON B.qty = S.k", nullptr, false},
      {"SELECT COUNT(*) AS n FROM A LEFT JOIN B ON A.id = B.aid AND B.qty > 10 WHERE A.grp > 2", nullptr, false},
      {"SELECT A.id, B.qty FROM A, B WHERE A.id = B.aid AND A.grp < 4 AND B.qty > 10", nullptr, false},
      {"SELECT A.id, S.k FROM A, S WHERE A.grp = 3 AND S.k > 10", nullptr, false},
      {"SELECT A.id, B.id, S.label FROM A, B, S WHERE B.aid = A.id AND S.k = B.qty AND A.grp > 5 AND S.label <> 'fig'",
       nullptr, false},
      {"SELECT id FROM A WHERE name IN (SELECT tag FROM B WHERE qty > 18)", nullptr, false},
      {"SELECT id FROM B WHERE qty NOT IN (SELECT grp FROM A WHERE grp IS NOT NULL AND grp > 4)", nullptr, false},
      {"SELECT AVG(val) AS m, SUM(val) AS s, COUNT(*) AS n FROM A", nullptr, false},
      {"SELECT COUNT(*) AS n FROM A WHERE 1 = 0", nullptr, false},
      // Aggregates over only Nulls, or no rows, are Null but COUNT, and SUM,
      // which is 0 in this dialect
      {"SELECT SUM(val) AS s, AVG(val) AS m, MIN(val) AS lo, MAX(val) AS hi, COUNT(val) AS c FROM A WHERE val IS NULL",
       "SELECT TOTAL(val) AS s, AVG(val) AS m, MIN(val) AS lo, MAX(val) AS hi, COUNT(val) AS c FROM A WHERE val IS "
       "NULL",
       false},
      {"SELECT SUM(qty) AS s, MAX(tag) AS t, COUNT(qty) AS c FROM B WHERE id < 0",
       "SELECT TOTAL(qty) AS s, MAX(tag) AS t, COUNT(qty) AS c FROM B WHERE id < 0", false},
      {"SELECT id, SUM(val) AS s, MIN(name) AS n FROM A WHERE id < 60 GROUP BY id",
       "SELECT id, TOTAL(val) AS s, MIN(name) AS n FROM A WHERE id < 60 GROUP BY id", false},
      // DISTINCT, ORDER BY, TOP
      {"SELECT DISTINCT grp FROM A", nullptr, false},
      {"SELECT DISTINCT grp, name FROM A", nullptr, false},
      {"SELECT grp, id FROM A ORDER BY grp DESC, id", nullptr, true},
      {"SELECT name, val, id FROM A ORDER BY name, val DESC, id", nullptr, true},
      {"SELECT TOP 10 id, val FROM A ORDER BY val DESC, id", "SELECT id, val FROM A ORDER BY val DESC, id LIMIT 10",
       true},
      {"SELECT TOP 5 * FROM B WHERE qty = 7 ORDER BY id", "SELECT * FROM B WHERE qty = 7 ORDER BY id LIMIT 5", true},
      {"SELECT DISTINCT TOP 4 grp FROM A ORDER BY grp", "SELECT DISTINCT grp FROM A ORDER BY grp LIMIT 4", true},
      {"SELECT grp, COUNT(*) AS n FROM A GROUP BY grp ORDER BY n DESC, grp",
       "SELECT grp, COUNT(*) AS n FROM A GROUP BY grp ORDER BY n DESC, grp", true},
      // ON conditions of any shape: other comparisons, a key among other
      // conjuncts, OR (inner and outer)
      {"SELECT A.id, B.id FROM A INNER JOIN B ON B.aid < A.id AND B.qty < 3 AND A.id < 150", nullptr, false},
      {"SELECT A.id, B.id FROM A INNER JOIN B ON B.qty > 15 AND A.id = B.aid", nullptr, false},
      {"SELECT S.k, B.id FROM S INNER JOIN B ON S.k = B.aid OR B.id = 7", nullptr, false},
      {"SELECT S.k, B.id FROM S LEFT JOIN B ON S.k = B.aid OR B.id = 7", nullptr, false},
      {"SELECT S.k, A.id FROM S LEFT JOIN A ON A.id < S.k AND A.grp = 2", nullptr, false},
      {"SELECT S.k, B.id FROM S RIGHT JOIN B ON S.k > B.qty AND B.id < 20", nullptr, false},
      // IN lists, TOP with ORDER BY, HAVING
      {"SELECT id FROM B WHERE aid IN (3, 5, 8, 13, 21, 34, 55, 89, 144, 233)", nullptr, false},
      {"SELECT id FROM A WHERE id IN (4, 1, 300, 999) AND name IS NOT NULL", nullptr, false},
      {"SELECT id, qty FROM B WHERE aid IN (7, 7, 12, 400, NULL) AND qty > 3", nullptr, false},
      {"SELECT b.id FROM B AS b WHERE b.aid IN (1, 2, 3, 4, 5, 6) AND b.id < 200", nullptr, false},
      {"SELECT id FROM A WHERE id IN (5, 2.5, 10) OR grp = 4", nullptr, false},
      {"SELECT TOP 5 id, aid FROM B WHERE aid IN (10, 20, 30, 40, 50, 60) ORDER BY aid DESC, id",
       "SELECT id, aid FROM B WHERE aid IN (10, 20, 30, 40, 50, 60) ORDER BY aid DESC, id LIMIT 5", true},
      {"SELECT TOP 7 id, name FROM A WHERE name IS NOT NULL ORDER BY name DESC, id",
       "SELECT id, name FROM A WHERE name IS NOT NULL ORDER BY name DESC, id LIMIT 7", true},
      {"SELECT TOP 3 aid, id FROM B ORDER BY aid, id", "SELECT aid, id FROM B ORDER BY aid, id LIMIT 3", true},
      {"SELECT TOP 12 id, qty FROM B WHERE qty IS NOT NULL ORDER BY qty * 3 - id DESC, id",
       "SELECT id, qty FROM B WHERE qty IS NOT NULL ORDER BY qty * 3 - id DESC, id LIMIT 12", true},
      {"SELECT TOP 6 A.id, B.id FROM A INNER JOIN B ON A.id = B.aid ORDER BY B.qty DESC, B.id",
       "SELECT A.id, B.id FROM A INNER JOIN B ON A.id = B.aid ORDER BY B.qty IS NULL, B.qty DESC, B.id LIMIT 6", true},
      {"SELECT DISTINCT TOP 3 qty FROM B WHERE qty IS NOT NULL ORDER BY qty DESC",
       "SELECT DISTINCT qty FROM B WHERE qty IS NOT NULL ORDER BY qty DESC LIMIT 3", true},
      {"SELECT tag, COUNT(*) AS n, MAX(qty) AS m FROM B GROUP BY tag HAVING COUNT(*) > 45 AND MAX(qty) >= 20",
       nullptr, false},
      // HAVING taken as the rows are read: aggregates the list does not
      // show, a group column, an expression of aggregates, a shared call,
      // FIRST and LAST, and without GROUP BY
      {"SELECT grp FROM A GROUP BY grp HAVING SUM(val) > 700 AND COUNT(*) > 20", nullptr, false},
      {"SELECT grp, COUNT(*) AS n FROM A GROUP BY grp HAVING grp > 4 OR MAX(val) < 49", nullptr, false},
      {"SELECT grp, SUM(val) AS s FROM A GROUP BY grp HAVING SUM(val) / COUNT(val) > 24 AND SUM(val) < 1100",
       nullptr, false},
      {"SELECT tag FROM B GROUP BY tag HAVING MIN(qty) = 0 AND MAX(aid) > 300", nullptr, false},
      {"SELECT grp, COUNT(*) AS n FROM A WHERE val > 10 GROUP BY grp HAVING AVG(val) BETWEEN 25 AND 30", nullptr,
       false},
      {"SELECT COUNT(*) AS n, SUM(qty) AS s FROM B HAVING COUNT(*) > 5", nullptr, false},
      {"SELECT COUNT(*) AS n FROM B WHERE qty > 100 HAVING COUNT(*) > 0 OR SUM(qty) = 0",
       "SELECT COUNT(*) AS n FROM B WHERE qty > 100 HAVING COUNT(*) > 0 OR TOTAL(qty) = 0", false},
      {"SELECT aid, COUNT(*) AS n FROM B WHERE aid IS NOT NULL GROUP BY aid HAVING COUNT(*) > 2 ORDER BY aid",
       nullptr, true},
      // A full sort by listed columns (the result's store takes the
      // order): texts and numbers with Nulls, descending puts Nulls last
      {"SELECT id, grp FROM A ORDER BY grp, id", nullptr, true},
      {"SELECT name, id FROM A ORDER BY name DESC, 2", nullptr, true},
      {"SELECT tag, qty, id FROM B WHERE qty > 3 ORDER BY 1, qty DESC, id", nullptr, true},
      {"SELECT name, id FROM A WHERE name > 'c' ORDER BY name, id", nullptr, true},
      // TOP n of a sort: ties keep the order of the rows (here the order
      // of their ids), descending puts Nulls last, a key that is not the
      // first column, n above the rows
      {"SELECT TOP 10 id, grp FROM A ORDER BY grp", "SELECT id, grp FROM A ORDER BY grp, id LIMIT 10", true},
      {"SELECT TOP 15 id, grp FROM A ORDER BY grp DESC", "SELECT id, grp FROM A ORDER BY grp DESC, id LIMIT 15",
       true},
      {"SELECT TOP 8 name, id, val FROM A ORDER BY 3 DESC",
       "SELECT name, id, val FROM A ORDER BY 3 DESC, id LIMIT 8", true},
      {"SELECT TOP 500 id, name FROM A ORDER BY name DESC, id",
       "SELECT id, name FROM A ORDER BY name DESC, id LIMIT 500", true},
      {"SELECT TOP 1 tag, qty FROM B WHERE qty > 3 ORDER BY qty, tag DESC",
       "SELECT tag, qty FROM B WHERE qty > 3 ORDER BY qty, tag DESC, id LIMIT 1", true},
      {"SELECT TOP 5 id, val * 2 AS w FROM A ORDER BY w DESC, id",
       "SELECT id, val * 2 AS w FROM A ORDER BY w DESC, id LIMIT 5", true},
      // Ranges and TOP in the order of an indexed column (B.aid holds Nulls)
      {"SELECT id FROM A WHERE id BETWEEN 1 AND 1", nullptr, false},
      {"SELECT id FROM A WHERE id >= 300", nullptr, false},
      {"SELECT id FROM A WHERE id > 290 AND id <= 400", nullptr, false},
      {"SELECT id FROM A WHERE id < 2 OR id BETWEEN 299 AND 301", nullptr, false},
      {"SELECT id, aid FROM B WHERE aid BETWEEN 340 AND 400", nullptr, false},
      {"SELECT id, qty FROM B WHERE aid BETWEEN 10 AND 40", nullptr, false},
      {"SELECT id FROM B WHERE aid > 340 OR aid < 3", nullptr, false},
      {"SELECT b.id FROM B AS b WHERE b.aid >= 100.5 AND b.aid < 130 AND b.qty > 2", nullptr, false},
      {"SELECT id, grp FROM A WHERE id <= 12 AND id > -5", nullptr, false},
      {"SELECT id FROM A WHERE id BETWEEN 290 AND 1000 AND name IS NOT NULL", nullptr, false},
      {"SELECT COUNT(*) AS n, SUM(qty) AS s FROM B WHERE aid < 50", nullptr, false},
      {"SELECT TOP 5 id, aid FROM B ORDER BY aid DESC, id", "SELECT id, aid FROM B ORDER BY aid DESC, id LIMIT 5",
       true},
      {"SELECT TOP 25 id, aid FROM B ORDER BY aid, id", "SELECT id, aid FROM B ORDER BY aid, id LIMIT 25", true},
      {"SELECT TOP 4 id FROM B WHERE qty > 10 ORDER BY aid, id",
       "SELECT id FROM B WHERE qty > 10 ORDER BY aid, id LIMIT 4", true},
      {"SELECT TOP 3 x.id, x.aid FROM B AS x WHERE x.aid > 200 ORDER BY x.aid DESC, x.id DESC",
       "SELECT x.id, x.aid FROM B AS x WHERE x.aid > 200 ORDER BY x.aid DESC, x.id DESC LIMIT 3", true},
      {"SELECT TOP 6 id, qty AS aid FROM B ORDER BY aid DESC, id",
       "SELECT id, qty AS aid FROM B ORDER BY aid DESC, id LIMIT 6", true},
      {"SELECT TOP 2 * FROM A ORDER BY id DESC", "SELECT * FROM A ORDER BY id DESC LIMIT 2", true},
      {"SELECT TOP 3 id FROM A WHERE name = 'kiwi' AND grp = 7 ORDER BY id DESC",
       "SELECT id FROM A WHERE name = 'kiwi' AND grp = 7 ORDER BY id DESC LIMIT 3", true},
      // ORDER BY a place in the select list or an expression, over one
      // table, a join whose list is computed and a comma list
      {"SELECT id, grp FROM A ORDER BY 2 DESC, 1", nullptr, true},
      {"SELECT id, val FROM A WHERE val IS NOT NULL ORDER BY val * -2, id", nullptr, true},
      {"SELECT id FROM A WHERE grp IS NOT NULL ORDER BY grp * 100 - id", nullptr, true},
      {"SELECT A.id, B.qty FROM A INNER JOIN B ON A.id = B.aid WHERE B.qty IS NOT NULL ORDER BY B.qty * A.id, B.id",
       nullptr, true},
      {"SELECT A.id * 2 AS x, B.id FROM A INNER JOIN B ON A.id = B.aid ORDER BY B.id DESC", nullptr, true},
      {"SELECT A.id * 2 AS x, B.tag FROM A LEFT JOIN B ON A.id = B.aid ORDER BY A.id DESC, B.id", nullptr, true},
      {"SELECT A.id, B.id FROM A, B WHERE A.id = B.aid ORDER BY 2", nullptr, true},
      {"SELECT A.name, B.qty FROM A, B WHERE A.id = B.aid AND B.qty > 15 ORDER BY B.id", nullptr, true},
      // Numbers on the left of a comparison are numbers, a LIKE pattern may
      // be a column, and arithmetic works on the values (a difference read
      // back through a text would hold otherwise)
      {"SELECT id FROM A WHERE 0.5 < val AND 1.0 = 1.0 AND grp = 3", nullptr, false},
      {"SELECT id FROM A WHERE 2.5 IN (2.5, 3) AND 0.25 * 4 = 1 AND id < 40", nullptr, false},
      {"SELECT id FROM B WHERE tag LIKE tag AND qty < 3", nullptr, false},
      {"SELECT A.id, B.id FROM A INNER JOIN B ON A.id = B.aid WHERE B.tag LIKE A.name", nullptr, false},
      {"SELECT id, val * 0.3 + 0.1 - 0.1 AS x FROM A WHERE val IS NOT NULL AND (val * 0.3 + 0.1 - 0.1 <> val * 0.3 "
       "OR id < 5)",
       nullptr, false},
      {"SELECT id FROM A WHERE -384.761 + 227 - 227 > -384.761 OR val - 0.7 + 0.7 < val OR id = 1", nullptr, false},
      // Tabs and line breaks are blanks wherever they stand
      {"SELECT id\tFROM A\r\nWHERE grp = 3\nAND\tname = 'kiwi'", "SELECT id FROM A WHERE grp = 3 AND name = 'kiwi'",
       false},
      {"SELECT\nid, val FROM A WHERE val IS NOT NULL ORDER BY val\nDESC, id\tASC",
       "SELECT id, val FROM A WHERE val IS NOT NULL ORDER BY val DESC, id ASC", true},
      {"SELECT A.id, B.id FROM A\nINNER JOIN B\tON A.id = B.aid\r\nWHERE B.qty = 4",
       "SELECT A.id, B.id FROM A INNER JOIN B ON A.id = B.aid WHERE B.qty = 4", false},
  };
  ExpectCasesAgree(*ours.db, theirs, cases);
}

// Joins of three and four tables over every path a join step takes: index
// probes at each level where the keys have indexes, hashes where none has,
// ON conditions that are no equality or hold an OR, outer joins, a WHERE on
// the inner sides, and TOP, DISTINCT, grouping and sorting over the joined
// rows. Read in a fresh process from a file whose keys have indexes and one
// whose keys have none.
void ExpectJoinShapesAgree(objects::Database& db, SqliteDb& theirs) {
  const QueryCase cases[] = {
      {"SELECT A.id, B.id, S.label FROM (A INNER JOIN B ON A.id = B.aid) INNER JOIN S ON B.qty = S.k", nullptr, false},
      {"SELECT S.k, B.id, A.name FROM (S INNER JOIN B ON S.k = B.aid) INNER JOIN A ON B.aid = A.id", nullptr, false},
      {"SELECT S.k, B.id, A.id FROM (S LEFT JOIN B ON S.k = B.aid) LEFT JOIN A ON B.aid = A.id", nullptr, false},
      {"SELECT A.id, B.id, S.k FROM (A RIGHT JOIN B ON A.id = B.aid) LEFT JOIN S ON B.qty = S.k", nullptr, false},
      {"SELECT B.id, S.k, A.id FROM (B INNER JOIN S ON B.qty = S.k) RIGHT JOIN A ON B.aid = A.id", nullptr, false},
      {"SELECT S.k, B.id, A.id FROM (S INNER JOIN B ON B.aid < S.k AND B.qty > 18) INNER JOIN A ON A.id = B.id",
       nullptr, false},
      {"SELECT S.k, B.id, A.id FROM (S INNER JOIN B ON S.k = B.aid OR B.id = 7) LEFT JOIN A ON B.aid = A.id OR "
       "A.id = 1",
       nullptr, false},
      {"SELECT A.id, B.id, S.label FROM (A INNER JOIN B ON A.id = B.aid) INNER JOIN S ON S.k = B.qty WHERE B.qty > 10 "
       "AND S.label <> 'fig' AND A.grp > 2",
       nullptr, false},
      {"SELECT A.id, B.id FROM (A INNER JOIN B ON A.id = B.aid) LEFT JOIN S ON S.k = B.qty WHERE S.k IS NULL AND "
       "A.val < 20",
       nullptr, false},
      {"SELECT A.id, B.id, S.label FROM (A INNER JOIN B ON A.id = B.aid AND B.qty < 12) INNER JOIN S ON "
       "S.k = B.qty AND S.k > A.grp",
       nullptr, false},
      {"SELECT A.id, x.id, y.id FROM (A INNER JOIN B AS x ON A.id = x.aid) INNER JOIN B AS y ON x.qty = y.aid", nullptr,
       false},
      {"SELECT A.id, B.id, S.k, z.name FROM ((A INNER JOIN B ON A.id = B.aid) INNER JOIN S ON B.qty = S.k) LEFT JOIN "
       "A AS z ON S.k = z.id",
       nullptr, false},
      {"SELECT * FROM (S INNER JOIN B ON S.k = B.aid) INNER JOIN A ON A.id = B.aid", nullptr, false},
      {"SELECT A.id, B.id, S.k FROM A INNER JOIN (B INNER JOIN S ON B.qty = S.k) ON A.id = B.aid", nullptr, false},
      // The outer key is a column of the nested join's left table (its rows
      // without a partner in S are passed over before the nested join).
      {"SELECT A.id, B.id, S.label FROM (A INNER JOIN B ON A.id = B.aid) INNER JOIN S ON A.grp = S.k", nullptr, false},
      {"SELECT A.id, B.id, S.label FROM (A LEFT JOIN B ON A.id = B.aid) INNER JOIN S ON S.k = A.grp WHERE B.id IS "
       "NULL OR B.qty > 10",
       nullptr, false},
      {"SELECT * FROM (A INNER JOIN B ON A.id = B.aid) INNER JOIN S AS z ON A.grp = z.k", nullptr, false},
      {"SELECT A.id, B.id, S.k, z.label FROM ((A INNER JOIN B ON A.id = B.aid) INNER JOIN S ON A.grp = S.k) INNER "
       "JOIN S AS z ON A.id = z.k",
       nullptr, false},
      {"SELECT TOP 5 A.id, B.id, S.label FROM (A INNER JOIN B ON A.id = B.aid) INNER JOIN S ON B.qty = S.k ORDER BY "
       "B.id DESC, S.label",
       "SELECT A.id, B.id, S.label FROM (A INNER JOIN B ON A.id = B.aid) INNER JOIN S ON B.qty = S.k ORDER BY B.id "
       "DESC, S.label LIMIT 5",
       true},
      {"SELECT A.name, S.label FROM (A INNER JOIN B ON A.id = B.aid) INNER JOIN S ON B.qty = S.k WHERE A.name IS NOT "
       "NULL ORDER BY B.id, S.label",
       nullptr, true},
      {"SELECT DISTINCT S.label, A.grp FROM (A INNER JOIN B ON A.id = B.aid) INNER JOIN S ON B.qty = S.k", nullptr,
       false},
      {"SELECT S.label, COUNT(*) AS n, SUM(B.qty) AS q FROM (A INNER JOIN B ON A.id = B.aid) INNER JOIN S ON "
       "B.qty = S.k GROUP BY S.label",
       nullptr, false},
  };
  ExpectCasesAgree(db, theirs, cases);
}

TEST(SelectSqlite, JoinsOfThreeTablesWithAndWithoutIndexesInAFreshProcess) {
  const std::vector<TestTable> indexed = GeneratedTables();
  if (const char* path = sys::testing::FreshProcessArgument()) {
    SCOPED_TRACE(path);
    SqliteDb theirs(indexed);
    auto engine = sql::NewEngine();
    auto db = engine->OpenDatabase(rt::U(path));
    ExpectJoinShapesAgree(*db, theirs);
    return;
  }
  const std::vector<TestTable> withIndexes = indexed;
  std::vector<TestTable> plain = indexed;
  for (TestTable& t : plain) {
    t.indexed.clear();
    t.primaryFirst = false;
  }
  for (const std::vector<TestTable>* tables : {&withIndexes, static_cast<const std::vector<TestTable>*>(&plain)}) {
    SelectDb ours(*tables);
    ours.db->Close();
    EXPECT_EQ(sys::testing::RunThisTestInFreshProcess(ours.path), 0);
  }
}

// W[id, label, num]: a few thousand rows, so that the primary key's index
// spans many leaves; labels rise over the first half of the rows and fall
// over the second, nums repeat.
TEST(SelectSqlite, RangesOverManyLeavesAndSortsOfRisingThenFallingTexts) {
  const int n = 3000;
  TestTable w{u"W", {{u"id"}, {u"label", 10}, {u"num"}}, {}, {u"id"}, true};
  for (int i = 0; i < n; ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "w%05d", i < n / 2 ? i : n - i);
    w.rows.push_back({V(i), i % 97 == 0 ? Nul() : V(label), V((i * 37) % 50)});
  }
  SelectDb ours({w});
  SqliteDb theirs({w});
  // Every seventh key, written from the top down: the sorted items meet
  // every leaf, each leaf's neighbouring keys and the ends of leaves.
  std::string sevenths;
  for (int i = n - 1; i >= 0; i -= 7) sevenths += (sevenths.empty() ? "" : ", ") + std::to_string(i);
  const struct {
    std::string ours, sqlite;  // empty sqlite: the same text
    bool ordered;
  } cases[] = {
      {"SELECT id, num FROM W WHERE id IN (" + sevenths + ", 5000, -1)", "", false},
      {"SELECT id FROM W WHERE id IN (2999, 3, 4, 1500, 1501, 1501, 0)", "", false},
      // The parts of WHERE a range does not decide still do.
      {"SELECT id, num FROM W WHERE id BETWEEN 100 AND 400 AND num < 10 AND id <= 350", "", false},
      {"SELECT id FROM W WHERE id >= 5 AND id <= 300 AND label IS NULL", "", false},
      {"SELECT id, num FROM W WHERE id BETWEEN 0 AND 20", "", false},
      {"SELECT id, num FROM W WHERE id BETWEEN 1234 AND 1254", "", false},
      {"SELECT id FROM W WHERE id >= 2990", "", false},
      {"SELECT id FROM W WHERE id > 400 AND id < 1100", "", false},
      {"SELECT id FROM W WHERE id BETWEEN 2999 AND 5000", "", false},
      {"SELECT id FROM W WHERE id BETWEEN 3000 AND 5000", "", false},
      {"SELECT id FROM W WHERE id < 0", "", false},
      {"SELECT id, label FROM W ORDER BY label, id", "", true},
      {"SELECT id, label FROM W ORDER BY label DESC, id", "", true},
      {"SELECT id, label FROM W ORDER BY label", "SELECT id, label FROM W ORDER BY label, id", true},
      {"SELECT TOP 20 id, num FROM W ORDER BY num DESC", "SELECT id, num FROM W ORDER BY num DESC, id LIMIT 20", true},
      {"SELECT TOP 7 id, label FROM W ORDER BY label DESC", "SELECT id, label FROM W ORDER BY label DESC, id LIMIT 7",
       true},
      {"SELECT TOP 10 id FROM W ORDER BY id DESC", "SELECT id FROM W ORDER BY id DESC LIMIT 10", true},
      {"SELECT num, COUNT(*) AS c FROM W GROUP BY num HAVING MIN(label) < 'w00100'", "", false},
  };
  for (const auto& c : cases) {
    auto rs = ours.Open(c.ours.c_str());
    ASSERT_TRUE(rs) << c.ours;
    Lines mine = OurRows(*rs);
    Lines expected = theirs.Query(c.sqlite.empty() ? c.ours : c.sqlite);
    if (!c.ordered) {
      std::sort(mine.begin(), mine.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(mine, expected) << c.ours;
  }
}

TEST(SelectSqlite, TopPercentAndParameters) {
  const std::vector<TestTable> tables = GeneratedTables();
  SelectDb ours(tables);
  SqliteDb theirs(tables);
  for (int grp = 0; grp < 10; ++grp) {
    for (int percent : {1, 15, 50, 99, 100}) {
      const std::string where = " FROM A WHERE grp = " + std::to_string(grp);
      const int total = std::stoi(theirs.Query("SELECT COUNT(*)" + where).at(0));
      const int limit = (percent * total + 99) / 100;
      const std::string sql = "SELECT TOP " + std::to_string(percent) + " PERCENT id, val" + where + " ORDER BY val, id";
      auto rs = ours.Open(sql.c_str());
      EXPECT_EQ(OurRows(*rs), theirs.Query("SELECT id, val" + where + " ORDER BY val, id LIMIT " +
                                           std::to_string(limit)))
          << sql;
    }
  }
  // Equalities on indexed columns (the index answers, WHERE decides).
  for (int key = 1; key <= 40; ++key) {
    const std::string sql = "SELECT id, qty FROM B WHERE aid = " + std::to_string(key);
    auto rs = ours.Open(sql.c_str());
    Lines mine = OurRows(*rs), expected = theirs.Query(sql);
    std::sort(mine.begin(), mine.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(mine, expected) << sql;
  }
  for (int grp : {0, 4, 9}) {
    const SelectParameters params{{u"pg", V(grp)}, {u"[pv]", V(12.5)}};
    rt::Variant v = OpenSelectRecordset(
        *ours.db, u"PARAMETERS pg Long, [pv] Double; SELECT id, val FROM A WHERE grp = pg AND val > [pv] ORDER BY id",
        &params);
    EXPECT_EQ(OurRows(*std::dynamic_pointer_cast<objects::Recordset>(v.object())),
              theirs.Query("SELECT id, val FROM A WHERE grp = ?1 AND val > ?2 ORDER BY id", {V(grp), V(12.5)}))
        << grp;
  }
}

}  // namespace
}  // namespace sql::testing
