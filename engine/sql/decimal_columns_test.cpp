// Decimal columns keep the precision and scale they declare, and their values
// read back the same in the process that wrote them and in a fresh one.
#include <string>
#include <vector>

#include "engine/sql/ddl_test_util.h"
#include "engine/sql/sql_layer.h"

namespace sql::testing {
namespace {

using sys::testing::FreshProcessArgument;
using sys::testing::RunThisTestInFreshProcess;

// Checks decimal columns from the SQL declaration through rounding and overflow to the stored
// file. The tests build a table with SQL, compare its column descriptors with a list of expected
// precisions and scales, and compare selected rows as text joined by bars. Descriptors come from
// the open database and from the stored definition, so that a difference between the two shows. To
// see that values survive, a test reopens the database or closes it and runs itself again in a
// fresh process.
struct Declared {
  const char16_t* column;
  int precision;
  int scale;
};

void ExpectPrecisionScale(const storage::TableDescriptor& d, const std::vector<Declared>& want) {
  for (const Declared& w : want) {
    bool found = false;
    for (const auto& c : d.Columns) {
      if (!rt::TextEquals(c.Name, w.column)) continue;
      found = true;
      EXPECT_EQ(c.Type, 16) << rt::Utf16ToUtf8(w.column);
      EXPECT_EQ(c.Precision, w.precision) << rt::Utf16ToUtf8(w.column);
      EXPECT_EQ(c.Scale, w.scale) << rt::Utf16ToUtf8(w.column);
    }
    // Without this check a column missing from the descriptor would pass, since the inner loop
    // would compare nothing.
    EXPECT_TRUE(found) << rt::Utf16ToUtf8(w.column);
  }
}

// Each row is id, a, b, c. A value is rounded to its column's scale, halves away from zero:
// 12345.6789 becomes 12345.68 at scale 2 and 12345.679 at scale 3, and -0.005 becomes -0.01 at
// scale 2.
const std::vector<std::string> kValues = {"1|1.5|1.5|1.5", "2|12|12|12", "3|12345.68|12345.6789|12345.679",
                                          "4|-0.01|-0.005|-0.005"};
// b is declared as plain NUMERIC, so 18 and 4 are the defaults.
const std::vector<Declared> kDeclared = {{u"a", 10, 2}, {u"b", 18, 4}, {u"c", 8, 3}};

TEST(DecimalColumns, DeclaredPrecisionAndScaleAreStoredAndUsed) {
  // With an argument this is the child process: it reads the file at that path and returns, so it
  // neither creates a table nor starts another child.
  if (const char* path = FreshProcessArgument()) {
    auto engine = sql::NewEngine();
    auto db = engine->OpenDatabase(rt::U(path));
    ExpectPrecisionScale(db->TableDefs->Find(u"t")->Descriptor, kDeclared);
    EXPECT_EQ(SelectRows(*db, "SELECT id, a, b, c FROM t ORDER BY id"), kValues);
    return;
  }
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE t (id LONG PRIMARY KEY, a DECIMAL(10,2), b NUMERIC)");
  ExecuteSql(*t.db, u"ALTER TABLE t ADD COLUMN c DECIMAL(8, 3)");
  for (const char* row : {"1, 1.5, 1.5, 1.5", "2, 12, 12, 12", "3, 12345.6789, 12345.6789, 12345.6789",
                          "4, -0.005, -0.005, -0.005"}) {
    ExecuteSql(*t.db, rt::U(std::string("INSERT INTO t (id, a, b, c) VALUES (") + row + ")"));
  }
  // The table in memory and the definition in the file agree, and the
  // writing process reads its own rows back unchanged.
  ExpectPrecisionScale(t.Table(u"t")->Descriptor, kDeclared);
  ExpectPrecisionScale(t.Stored(u"t"), kDeclared);
  EXPECT_EQ(SelectRows(*t.db, "SELECT id, a, b, c FROM t ORDER BY id"), kValues);
  // The database is closed and released before the child opens the same file, so the child's
  // answers come from what was stored.
  t.db->Close();
  t.db = nullptr;
  EXPECT_EQ(RunThisTestInFreshProcess(t.s.dir / t.file), 0);
}

TEST(DecimalColumns, AlterColumnKeepsOrReplacesThePrecision) {
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE t (id LONG PRIMARY KEY, a DECIMAL(6,1), b TEXT(10))");
  ExecuteSql(*t.db, u"INSERT INTO t (id, a, b) VALUES (1, 2.5, '7.25')");
  ExecuteSql(*t.db, u"ALTER TABLE t ALTER COLUMN b DECIMAL");
  ExpectPrecisionScale(t.Stored(u"t"), {{u"a", 6, 1}, {u"b", 18, 4}});
  ExecuteSql(*t.db, u"ALTER TABLE t ALTER COLUMN a DECIMAL");  // no declaration: its own stay
  // The text '7.25' fitted the default scale of 4 unchanged; at scale 1 it is rounded to 7.3.
  ExecuteSql(*t.db, u"ALTER TABLE t ALTER COLUMN b NUMERIC(5,1)");
  ExpectPrecisionScale(t.Stored(u"t"), {{u"a", 6, 1}, {u"b", 5, 1}});
  EXPECT_EQ(SelectRows(*t.db, "SELECT a, b FROM t"), std::vector<std::string>{"2.5|7.3"});
  t.Reopen();
  EXPECT_EQ(SelectRows(*t.db, "SELECT a, b FROM t"), std::vector<std::string>{"2.5|7.3"});
}

TEST(DecimalColumns, DeclarationsOutsideTheDecimalRangeAreRefused) {
  DdlDb t;
  // In turn: precision too large, precision zero, scale above precision, scale not a number, and a
  // missing parenthesis. In the last case the parenthesis appended below closes the type, so it is
  // the column list that stays open.
  for (const char* bad : {"DECIMAL(29,2)", "DECIMAL(0)", "DECIMAL(5,6)", "DECIMAL(10,x)", "DECIMAL(10,2"}) {
    SCOPED_TRACE(bad);
    ExpectError([&] { ExecuteSql(*t.db, rt::U(std::string("CREATE TABLE t (n ") + bad + ")")); }, rt::OnBase(3290));
  }
  EXPECT_FALSE(t.Table(u"t"));
  ExecuteSql(*t.db, u"CREATE TABLE t (id LONG)");
  // A refused declaration gives 3129 in ALTER TABLE, where CREATE TABLE gives 3290.
  ExpectError([&] { ExecuteSql(*t.db, u"ALTER TABLE t ADD COLUMN n DECIMAL(40)"); }, rt::OnBase(3129));
  ExpectPrecisionScale(t.Stored(u"t"), {});
  EXPECT_EQ(t.Stored(u"t").Columns.size(), 1u);
}

// A value with more digits than the column declares (scale digits included,
// after rounding to the scale) is refused on every write path, and the row
// stays as it was.
TEST(DecimalColumns, ValuesBeyondTheDeclaredPrecisionAreRefused) {
  DdlDb t;
  ExecuteSql(*t.db, u"CREATE TABLE t (id LONG PRIMARY KEY, a DECIMAL(5,2), n NUMERIC)");
  ExecuteSql(*t.db, u"INSERT INTO t (id, a, n) VALUES (1, 1, 1)");
  enum class Path { Insert, Update, AddNew, Edit };
  struct Case {
    Path path;
    const char* value;
    bool refused;
  };
  // DECIMAL(5,2) leaves three digits before the point, so 999.99 is the largest value. 999.995
  // rounds to 1000.00, which has six digits, and is refused; -999.994 rounds to -999.99 and fits.
  const Case cases[] = {
      {Path::Insert, "12345.6", true},   {Path::Insert, "999.995", true},  {Path::Insert, "-1000", true},
      {Path::Insert, "999.99", false},   {Path::Insert, "-999.994", false}, {Path::Update, "1000", true},
      {Path::Update, "-999.99", false},  {Path::AddNew, "100000", true},    {Path::AddNew, "0.001", false},
      {Path::Edit, "12345.6", true},     {Path::Edit, "123.45", false},
  };
  int32_t nextId = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " path " + std::to_string(static_cast<int>(c.path)));
    const auto before = SelectRows(*t.db, "SELECT id, a FROM t ORDER BY id");
    const std::u16string value = rt::U(c.value);
    const int32_t id = c.path == Path::Insert || c.path == Path::AddNew ? nextId : 1;
    auto write = [&] {
      switch (c.path) {
        case Path::Insert:
          ExecuteSql(*t.db, u"INSERT INTO t (id, a) VALUES (" + rt::U(std::to_string(id)) + u", " + value + u")");
          break;
        case Path::Update:
          ExecuteSql(*t.db, u"UPDATE t SET a = " + value + u" WHERE id = 1");
          break;
        case Path::AddNew:
        case Path::Edit: {
          auto rs = t.Table(u"t")->OpenRecordset();
          if (c.path == Path::AddNew) {
            rs->AddNew();
            rs->SetFieldValue(0, rt::Variant(id));
          } else {
            rs->MoveFirst();
            rs->Edit();
          }
          rs->SetFieldValue(1, rt::Variant(rt::ToDecimal(rt::Variant(value))));
          try {
            rs->Update();
          } catch (...) {
            // The pending row is dropped and the error passed on, because ExpectError has to see
            // it.
            rs->CancelUpdate();
            throw;
          }
          break;
        }
      }
    };
    if (!c.refused) {
      write();
      // Update and Edit use id 1, which nextId never equals as it starts at 2. So it moves on only
      // after an added row, and a refused insert leaves its id to the next case.
      if (id == nextId) ++nextId;
      continue;
    }
    ExpectError(write, 3349, {}, u"Numeric field overflow.");
    EXPECT_EQ(SelectRows(*t.db, "SELECT id, a FROM t ORDER BY id"), before);
  }
  // The undeclared column keeps the default precision of 18 digits.
  ExecuteSql(*t.db, u"UPDATE t SET n = 12345678901234.5 WHERE id = 1");
  // The value accepted above has 14 digits before the point, which with the 4 of the scale make
  // 18; this one has 15 and would need 19.
  ExpectError([&] { ExecuteSql(*t.db, u"UPDATE t SET n = 100000000000000.5 WHERE id = 1"); }, 3349);
  t.Reopen();
  // Row 1 holds the last accepted Edit. The added rows were written without n, hence Null, and
  // 0.001 was rounded to 0.
  EXPECT_EQ(SelectRows(*t.db, "SELECT id, a, n FROM t ORDER BY id"),
            (std::vector<std::string>{"1|123.45|12345678901234.5", "2|999.99|Null", "3|-999.99|Null", "4|0|Null"}));
}

}  // namespace
}  // namespace sql::testing
