// The query designer's model and the two conversions between it and SQL:
// QueryDesignParser reads a saved SELECT statement into design tables, join
// lines and grid columns (or refuses with a short reason when the design view
// cannot show its shape), BuildSqlFromDesign writes the model back as SQL.
// Plain code without the window, so both sides can be tested on their own.
// The records are structured, so a name or criterion holding "|" survives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace classic {

// One table or saved query of the design. Alias is the name under which the
// design refers to it; Name is the object it stands for, empty when it is the
// alias itself.
struct DesignTable {
  std::u16string Alias;
  std::u16string Name;
  bool operator==(const DesignTable&) const = default;
};

// One join line; JoinType is "INNER", "LEFT", "RIGHT" or any other text
// (read as inner).
struct DesignJoin {
  std::u16string LeftTable, LeftField, RightTable, RightField, JoinType;
  bool operator==(const DesignJoin&) const = default;
};

// One grid column: Field, Table, Sort, Show ("1", "0" or empty), Criteria, Or.
struct DesignColumn {
  std::u16string Field, Table, Sort, Show, Criteria, Or;
  bool operator==(const DesignColumn&) const = default;
};

struct QueryDesignModel {
  std::vector<DesignTable> QueryDesignTables;
  std::vector<DesignJoin> QueryDesignJoins;
  std::vector<DesignColumn> QueryDesignColumns;
};

// The parse state of one call of QueryDesignParser: the token list and the
// design read so far. Token kinds: 1 word, 2 bracketed name, 3 quoted text,
// 4 date literal, 5 operator. Positions are 1-based, ends exclusive.
struct QueryParseState {
  std::u16string SqlText;
  std::vector<int32_t> TokenKinds;
  std::vector<std::u16string> TokenTexts, TokenUpper;
  std::vector<int32_t> TokenStarts, TokenEnds;
  int32_t TokenCount = 0;
  std::vector<std::u16string> TableAliases, TableNames;
  int32_t TableCount = 0;
  std::vector<DesignJoin> JoinLines;
  int32_t JoinCount = 0;
  // Grid columns: the written cells and the working fields the clause readers
  // look columns up by.
  std::vector<std::u16string> ColumnField, ColumnTable, ColumnFieldName, ColumnAlias, ColumnExpression, ColumnSort,
      ColumnShow, ColumnCriteria, ColumnOr;
  int32_t ColumnCount = 0;
  std::u16string Refusal;
};

void InitQueryParseState(QueryParseState& state, std::u16string_view sql);
void SetParseRefusal(QueryParseState& state, std::u16string_view reason);
// The source text of the token range [start, end), line ends and tabs as
// blanks, trimmed.
std::u16string TokenRangeText(const QueryParseState& state, int32_t start, int32_t end);

// True with the model filled when the design view can show the query; false
// with reason set and the model empty otherwise.
bool QueryDesignParser(std::u16string_view sql, QueryDesignModel& model, std::u16string& reason);

// The WHERE term of one criteria cell for the select expression expression;
// empty for an empty cell.
std::u16string BuildCriteriaText(std::u16string_view expression, std::u16string_view cell);

// The SQL of the model.
std::u16string BuildSqlFromDesign(const QueryDesignModel& model);

}  // namespace classic
