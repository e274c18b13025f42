// Decimal columns keep the precision and scale they declare, and their values
// read back the same in the process that wrote them and in a fresh one.
#include <string>
#include <vector>

#include "engine/sql/ddl_test_util.h"

namespace sql::testing {
namespace {

using sys::testing::FreshProcessArgument;
using sys::testing::RunThisTestInFreshProcess;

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
    EXPECT_TRUE(found) << rt::Utf16ToUtf8(w.column);
  }
}

const std::vector<std::string> kValues = {"1|1.5|1.5|1.5", "2|12|12|12", "3|12345.68|12345.6789|12345.679",
                                          "4|-0.01|-0.005|-0.005"};
const std::vector<Declared> kDeclared = {{u"a", 10, 2}, {u"b", 18, 4}, {u"c", 8, 3}};

TEST(DecimalColumns, DeclaredPrecisionAndScaleAreStoredAndUsed) {
  if (const char* path = FreshProcessArgument()) {
    InstallSqlLayer();
    auto engine = std::make_shared<objects::DBEngine>();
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
  ExecuteSql(*t.db, u"ALTER TABLE t ALTER COLUMN b NUMERIC(5,1)");
  ExpectPrecisionScale(t.Stored(u"t"), {{u"a", 6, 1}, {u"b", 5, 1}});
  EXPECT_EQ(SelectRows(*t.db, "SELECT a, b FROM t"), std::vector<std::string>{"2.5|7.3"});
  t.Reopen();
  EXPECT_EQ(SelectRows(*t.db, "SELECT a, b FROM t"), std::vector<std::string>{"2.5|7.3"});
}

TEST(DecimalColumns, DeclarationsOutsideTheDecimalRangeAreRefused) {
  DdlDb t;
  for (const char* bad : {"DECIMAL(29,2)", "DECIMAL(0)", "DECIMAL(5,6)", "DECIMAL(10,x)", "DECIMAL(10,2"}) {
    SCOPED_TRACE(bad);
    ExpectError([&] { ExecuteSql(*t.db, rt::U(std::string("CREATE TABLE t (n ") + bad + ")")); }, rt::OnBase(3290));
  }
  EXPECT_FALSE(t.Table(u"t"));
  ExecuteSql(*t.db, u"CREATE TABLE t (id LONG)");
  ExpectError([&] { ExecuteSql(*t.db, u"ALTER TABLE t ADD COLUMN n DECIMAL(40)"); }, rt::OnBase(3129));
  ExpectPrecisionScale(t.Stored(u"t"), {});
  EXPECT_EQ(t.Stored(u"t").Columns.size(), 1u);
}

}  // namespace
}  // namespace sql::testing
