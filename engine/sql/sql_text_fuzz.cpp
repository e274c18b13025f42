// Fuzz target over the SQL text scanners, the statement classifier and the
// value comparison: any text must come back without a crash, a hang or a
// position outside the text. The first byte chooses how the rest is read
// (UTF-8, or UTF-16 little-endian to reach full-width and other wide forms).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/sql/sql_compare.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/sql_statement.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckPosition(int32_t pos, const std::u16string& text) {
  Check(pos >= 0 && static_cast<size_t>(pos) <= text.size());
}

void FuzzScanners(const std::u16string& s) {
  for (const char16_t* kw : {u"OR", u"AND", u"NOT BETWEEN", u"ORDER BY"}) CheckPosition(sql::FindTopLevelKeyword(s, kw), s);
  CheckPosition(sql::FindTopLevelAnd(s), s);
  for (const char16_t* op : {u"<>", u"<=", u">=", u"<", u">", u"="}) CheckPosition(sql::FindSqlComparisonOperator(s, op), s);
  CheckPosition(sql::FindFunctionPrefix(s, u"COUNT(", 1), s);
  Check(sql::StripOuterParens(s).size() <= s.size());
  std::u16string inner;
  if (sql::MatchFunctionCall(s, u"NZ(", inner)) Check(inner.size() < s.size());
  sql::GetBareName(s);
  sql::GetNameQualifier(s);
  sql::IsQuotedLiteral(s);
  std::u16string column;
  rt::Variant value;
  sql::TokenizePredicate(s, u"t", column, value);

  // Literals of the comma items, compared with each other and deduplicated.
  sql::RowSet rows;
  for (const std::u16string& item : sql::SplitTopLevelCommas(s)) {
    Check(item.size() <= s.size());
    try {
      rows.push_back({sql::ParseSqlLiteral(item)});
    } catch (const rt::Error&) {
    }
    if (rows.size() >= 64) break;
  }
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const int32_t c = sql::CompareValues(rows[i][0], rows[i + 1][0]);
    Check(c >= -1 && c <= 1);
    Check(sql::CompareValues(rows[i][0], rows[i + 1][0], true) == -c);
  }
  sql::RemoveDuplicateRows(rows, 1);
}

void FuzzStatement(const std::u16string& s) {
  try {
    Check(sql::SqlParser::StripSqlComments(s).size() <= s.size());
  } catch (const rt::Error& e) {
    Check(e.number == 3075);
  }
  try {
    const sql::SqlStatementParts p = sql::SqlParser::ClassifySqlStatement(s);
    Check(p.Kind >= sql::kSqlOther && p.Kind <= sql::kSqlDropIndex);
  } catch (const rt::Error& e) {
    Check(e.number == 3075 || e.number == 6);
  }
  CheckPosition(sql::SqlParser::ScanSqlText(s, u"FROM"), s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::u16string s;
  if (data[0] & 1) {
    for (size_t i = 1; i + 1 < size; i += 2) s.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else {
    s = rt::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  }
  FuzzScanners(s);
  FuzzStatement(s);
  return 0;
}
