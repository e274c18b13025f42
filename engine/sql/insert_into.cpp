// INSERT INTO table [(columns)] VALUES (values): one row per statement,
// filled by name or by position through the table's recordset, whose Update
// checks and stores it. The recordset is opened for adding only, so that a
// statement does not read the table's rows: Update's checks consult the
// stored table themselves.
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/row_statements.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/statement_executors.h"

namespace sql {

void ExecuteInsertInto(objects::Database& db, const std::u16string& statement) {
  const std::u16string rest = rt::Trim(std::u16string_view(statement).substr(std::min<size_t>(12, statement.size())));
  int32_t p = FindTopLevelKeyword(rest, u"VALUES");
  if (p == 0) {
    // The keyword glued to its parenthesis: "VALUES(".
    const size_t at = rt::UpperCase(rest).find(u"VALUES(");
    if (at != std::u16string::npos) p = static_cast<int32_t>(at) + 1;
  }
  if (p == 0) rt::Raise(rt::OnBase(3134), u"Database.Execute", u"Syntax error in INSERT INTO statement.");

  const std::u16string target = rt::Trim(std::u16string_view(rest).substr(0, static_cast<size_t>(p - 1)));
  const std::u16string valuesText = StripOuterParens(
      rt::Trim(std::u16string_view(rest).substr(std::min(rest.size(), static_cast<size_t>(p - 1 + 6)))));

  std::u16string tableName, columnText;
  const size_t q = target.find(u'(');
  if (q != std::u16string::npos) {
    tableName = GetBareName(std::u16string_view(target).substr(0, q));
    columnText = StripOuterParens(std::u16string_view(target).substr(q));
  } else {
    tableName = GetBareName(target);
  }
  const std::vector<std::u16string> valueItems = SplitTopLevelCommas(valuesText);
  const bool named = !rt::Trim(columnText).empty();
  const std::vector<std::u16string> columnItems = named ? SplitTopLevelCommas(columnText) : std::vector<std::u16string>();

  auto td = StatementTable(db, tableName);
  auto rs = td->OpenAppendRecordset();
  rs->AddNew();
  const int64_t fieldCount = rs->GetFields()->items().Count();
  const ExprContext ctx = StatementContext(db);
  for (size_t i = 0; i < valueItems.size(); ++i) {
    const rt::Variant value = StatementValue(valueItems[i], nullptr, ctx);
    if (named) {
      if (i < columnItems.size()) StatementField(*rs, rt::Variant(GetBareName(columnItems[i])))->SetValue(value);
    } else if (static_cast<int64_t>(i) < fieldCount) {
      StatementField(*rs, rt::Variant(static_cast<int32_t>(i)))->SetValue(value);
    }
  }
  rs->Update();
  db.RecordsAffected = 1;
}

}  // namespace sql
