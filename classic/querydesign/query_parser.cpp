// The query design parser: one token list, then scanners over half-open token
// ranges that respect parentheses; no syntax tree.
#include <algorithm>

#include "automation/text.h"
#include "classic/querydesign/query_design.h"

namespace classic {

namespace {

// Turns the text of a SELECT statement into the tables, join lines and grid columns of the design,
// or refuses it with a reason. QueryDesignParser drives the work over one QueryParseState: the
// text is cut into tokens, the clause keywords are located, and then FROM, the SELECT list, WHERE
// and ORDER BY are read in that order. The order matters, because unqualified fields are resolved
// against the tables already collected, and criteria and sort keys attach to grid columns already
// added. A refusal stored in the state stops the later steps, and the model is filled from the
// state only when there is none.
constexpr int32_t kWord = 1, kName = 2, kQuoted = 3, kDate = 4, kOperator = 5;
// Bounds the recursion of the FROM list and of the join condition, so deeply nested SQL is refused
// instead of exhausting the stack. Level 64 is still read, level 65 is refused.
constexpr int32_t kMaxNesting = 64;

bool IsSqlWhitespace(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; }

bool IsOperatorChar(char16_t ch) {
  return std::u16string_view(u"()[],.;=<>+-*/&'\"#!^\\").find(ch) != std::u16string_view::npos;
}

// The token arrays run in parallel: index i in each describes the same token. Positions are
// 1-based and the end is exclusive, so a word of four letters at the very start of the text gets 1
// and 5.
void AddQueryToken(QueryParseState& s, int32_t kind, std::u16string text, int32_t start, int32_t end) {
  s.TokenKinds.push_back(kind);
  s.TokenUpper.push_back(rt::UpperCase(text));
  s.TokenTexts.push_back(std::move(text));
  s.TokenStarts.push_back(start);
  s.TokenEnds.push_back(end);
  ++s.TokenCount;
}

// Bracketed names lose their brackets, while quoted and date tokens keep their delimiters. A
// decimal such as 1.5 becomes three tokens, which does no harm because expressions are later
// copied from the source text by position.
void TokenizeQuerySql(QueryParseState& s) {
  const std::u16string& t = s.SqlText;
  const int32_t n = static_cast<int32_t>(t.size());
  int32_t p = 0;  // 0-based here; positions stored 1-based
  while (p < n) {
    const char16_t ch = t[p];
    if (IsSqlWhitespace(ch)) {
      ++p;
    } else if (ch == u'[') {
      // "]]" inside the brackets stands for one "]".
      std::u16string text;
      int32_t q = p + 1;
      while (q < n) {
        if (t[q] == u']') {
          if (q + 1 < n && t[q + 1] == u']') {
            text += u']';
            q += 2;
            continue;
          }
          break;
        }
        text += t[q++];
      }
      // With no closing bracket q stops at n, and the min keeps the token's end inside the text;
      // the name then runs to the end of the SQL. The quoted branch does the same.
      const int32_t end = std::min(q + 1, n);
      AddQueryToken(s, kName, std::move(text), p + 1, end + 1);
      p = end;
    } else if (ch == u'\'' || ch == u'"') {
      int32_t q = p + 1;
      while (q < n) {
        if (t[q] == ch) {
          if (q + 1 < n && t[q + 1] == ch) {
            // A doubled quote is part of the literal, so 'O''Neil' stays one token and keeps both
            // quotes in its text.
            q += 2;
            continue;
          }
          break;
        }
        ++q;
      }
      const int32_t end = std::min(q + 1, n);
      AddQueryToken(s, kQuoted, t.substr(p, end - p), p + 1, end + 1);
      p = end;
    } else if (ch == u'#') {
      const size_t q = t.find(u'#', p + 1);
      const int32_t end = q == std::u16string::npos ? n : static_cast<int32_t>(q) + 1;
      AddQueryToken(s, kDate, t.substr(p, end - p), p + 1, end + 1);
      p = end;
    } else if (IsOperatorChar(ch)) {
      const char16_t nx = p + 1 < n ? t[p + 1] : 0;
      // "<>", "<=" and ">=" must be one token: a join condition counts its comparison tokens, and
      // a split operator would count as two.
      if ((ch == u'<' && (nx == u'>' || nx == u'=')) || (ch == u'>' && nx == u'=')) {
        AddQueryToken(s, kOperator, t.substr(p, 2), p + 1, p + 3);
        p += 2;
      } else {
        AddQueryToken(s, kOperator, t.substr(p, 1), p + 1, p + 2);
        p += 1;
      }
    } else {
      int32_t q = p;
      while (q < n && !IsSqlWhitespace(t[q]) && !IsOperatorChar(t[q])) ++q;
      AddQueryToken(s, kWord, t.substr(p, q - p), p + 1, q + 1);
      p = q;
    }
  }
}

// Gives 0, which is no token kind, for an index outside the list. The keyword, operator and name
// tests go through here, so callers can look one or two tokens ahead without checking the range.
int32_t TokenKindAt(const QueryParseState& s, int32_t i) { return i < 0 || i >= s.TokenCount ? 0 : s.TokenKinds[i]; }

// The word must be given in upper case. A bracketed name has another kind, so [From] is never
// taken for the keyword FROM.
bool IsKeywordToken(const QueryParseState& s, int32_t i, std::u16string_view word) {
  return TokenKindAt(s, i) == kWord && s.TokenUpper[i] == word;
}

bool IsOperatorToken(const QueryParseState& s, int32_t i, std::u16string_view op) {
  return TokenKindAt(s, i) == kOperator && s.TokenTexts[i] == op;
}

bool IsComparisonToken(const QueryParseState& s, int32_t i) {
  if (TokenKindAt(s, i) != kOperator) return false;
  const std::u16string& t = s.TokenTexts[i];
  return t == u"=" || t == u"<" || t == u">" || t == u"<=" || t == u">=" || t == u"<>";
}

bool IsDigitString(std::u16string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Brackets make any text a name. A bare word must not begin with a digit, which keeps numbers out,
// nor be a reserved word, which stops an alias search from swallowing INNER or ON after a table
// name.
bool IsNameToken(const QueryParseState& s, int32_t i) {
  const int32_t k = TokenKindAt(s, i);
  if (k == kName) return true;
  if (k != kWord) return false;
  const std::u16string& u = s.TokenUpper[i];
  if (u.empty() || (u[0] >= u'0' && u[0] <= u'9')) return false;
  static constexpr std::u16string_view kReserved =
      u"|SELECT|FROM|WHERE|GROUP|HAVING|ORDER|BY|UNION|INTO|INNER|LEFT|RIGHT|FULL|OUTER|JOIN|ON|AS|IN|WITH|AND|OR|"
      u"NOT|NULL|TRUE|FALSE|LIKE|IS|BETWEEN|DISTINCT|DISTINCTROW|TOP|ASC|DESC|";
  // The bars around the word force a whole-word match; without them a field called ROUP would be
  // found inside GROUP.
  return kReserved.find(u"|" + u + u"|") == std::u16string_view::npos;
}

struct Range {
  int32_t start, end;
};

// Returns the pieces between separators that stand outside parentheses. There is always at least
// one piece, and a piece can be empty, as after a trailing comma, so callers check for that.
std::vector<Range> SplitTokensTopLevel(const QueryParseState& s, int32_t start, int32_t end,
                                       std::u16string_view separator) {
  std::vector<Range> parts;
  int32_t from = start, depth = 0;
  bool betweenOpen = false;
  for (int32_t i = start; i < end; ++i) {
    if (IsOperatorToken(s, i, u"(")) {
      ++depth;
    } else if (IsOperatorToken(s, i, u")")) {
      --depth;
    } else if (depth == 0) {
      bool split = false;
      if (separator == u",") {
        split = IsOperatorToken(s, i, u",");
      } else if (IsKeywordToken(s, i, u"BETWEEN")) {
        betweenOpen = true;
      } else if (IsKeywordToken(s, i, separator)) {
        // The first AND after BETWEEN belongs to it. "ID BETWEEN 2 AND 3 AND City <> 'Rome'"
        // therefore splits once, into the BETWEEN term and the City term.
        if (separator == u"AND" && betweenOpen)
          betweenOpen = false;
        else
          split = true;
      }
      if (split) {
        parts.push_back({from, i});
        from = i + 1;
      }
    }
  }
  parts.push_back({from, end});
  return parts;
}

// Expects the token at open to be "(", and gives -1 when its partner does not come before end.
int32_t FindClosingParen(const QueryParseState& s, int32_t open, int32_t end) {
  int32_t depth = 0;
  for (int32_t i = open; i < end; ++i) {
    if (IsOperatorToken(s, i, u"(")) {
      ++depth;
    } else if (IsOperatorToken(s, i, u")")) {
      if (--depth == 0) return i;
    }
  }
  return -1;
}

// Removes a pair only if the first "(" closes at the very last token. "((a))" becomes "a", but
// "(a) AND (b)" stays whole, since its first parenthesis closes early. "()" leaves an empty range.
void StripEnclosingParens(const QueryParseState& s, int32_t& start, int32_t& end) {
  while (end - start >= 2 && IsOperatorToken(s, start, u"(") && FindClosingParen(s, start, end) == end - 1) {
    ++start;
    --end;
  }
}

// ---- Clause split --------------------------------------------------------------

enum { kFrom, kWhere, kHaving, kGroupBy, kOrderBy, kClauseCount };

// Records for each clause where its keyword stands and where its body begins, -1 when absent, and
// returns the index one past the statement's last token. Keywords inside parentheses are passed
// over, so the FROM of a subquery does not count.
int32_t SplitQueryClauses(QueryParseState& s, int32_t start, int32_t keywordAt[], int32_t bodyAt[]) {
  std::fill(keywordAt, keywordAt + kClauseCount, -1);
  std::fill(bodyAt, bodyAt + kClauseCount, -1);
  int32_t depth = 0, i = start;
  auto mark = [&](int slot, int32_t body) {
    // The first occurrence of a clause wins. The lambda reads i by reference, so it records the
    // token the loop is on.
    if (keywordAt[slot] == -1) {
      keywordAt[slot] = i;
      bodyAt[slot] = body;
    }
  };
  for (; i < s.TokenCount; ++i) {
    if (IsOperatorToken(s, i, u"(")) {
      ++depth;
      continue;
    }
    if (IsOperatorToken(s, i, u")")) {
      --depth;
      continue;
    }
    if (depth != 0) continue;
    if (IsOperatorToken(s, i, u";")) break;
    if (IsKeywordToken(s, i, u"WITH") && IsKeywordToken(s, i + 1, u"OWNERACCESS")) break;
    if (IsKeywordToken(s, i, u"UNION")) {
      SetParseRefusal(s, u"UNION query");
      break;
    }
    if (IsKeywordToken(s, i, u"FROM")) {
      mark(kFrom, i + 1);
    } else if (IsKeywordToken(s, i, u"WHERE")) {
      mark(kWhere, i + 1);
    } else if (IsKeywordToken(s, i, u"HAVING")) {
      mark(kHaving, i + 1);
    } else if (IsKeywordToken(s, i, u"GROUP") && IsKeywordToken(s, i + 1, u"BY")) {
      // The body starts two tokens on, past BY; GROUP or ORDER without BY marks nothing.
      mark(kGroupBy, i + 2);
    } else if (IsKeywordToken(s, i, u"ORDER") && IsKeywordToken(s, i + 1, u"BY")) {
      mark(kOrderBy, i + 2);
    } else if (IsKeywordToken(s, i, u"INTO") && keywordAt[kFrom] == -1) {
      SetParseRefusal(s, u"make-table query");
      break;
    }
  }
  return i;
}

// ---- Columns -----------------------------------------------------------------

bool ParseColumnReference(const QueryParseState& s, int32_t start, int32_t end, std::u16string& table,
                          std::u16string& field, bool& isStar) {
  table.clear();
  field.clear();
  isStar = false;
  if (end - start == 1) {
    if (IsOperatorToken(s, start, u"*")) {
      field = u"*";
      isStar = true;
      return true;
    }
    if (IsNameToken(s, start)) {
      field = s.TokenTexts[start];
      return true;
    }
    return false;
  }
  if (end - start == 3 && IsNameToken(s, start) &&
      (IsOperatorToken(s, start + 1, u".") || IsOperatorToken(s, start + 1, u"!"))) {
    if (IsOperatorToken(s, start + 2, u"*")) {
      table = s.TokenTexts[start];
      field = u"*";
      isStar = true;
      return true;
    }
    // After a qualifier a reserved word is accepted as a field name too, since nothing but a field
    // can follow the dot: Orders.Top is read as field Top of Orders.
    const int32_t k = TokenKindAt(s, start + 2);
    if (k == kWord || k == kName) {
      table = s.TokenTexts[start];
      field = s.TokenTexts[start + 2];
      return true;
    }
  }
  return false;
}

// An unqualified field belongs to the table when there is exactly one. With two or more the answer
// is empty, which column searches treat as matching any table and joins refuse.
std::u16string DefaultDesignTable(const QueryParseState& s, const std::u16string& table) {
  if (!table.empty()) return table;
  return s.TableCount == 1 ? s.TableAliases[0] : std::u16string();
}

bool SameText(std::u16string_view a, std::u16string_view b) { return rt::UpperCase(a) == rt::UpperCase(b); }

// Finds the first column of that field, ignoring case; an empty table on either side matches any
// table. Star columns are skipped, so "SELECT * ... WHERE City = 'Oslo'" gets a separate City
// column for its criterion.
int32_t FindGridColumn(const QueryParseState& s, const std::u16string& table, const std::u16string& field) {
  for (int32_t c = 0; c < s.ColumnCount; ++c) {
    const std::u16string& f = s.ColumnFieldName[c];
    if (f.empty() || f == u"*" || !SameText(f, field)) continue;
    if (table.empty() || s.ColumnTable[c].empty() || SameText(table, s.ColumnTable[c])) return c;
  }
  return -1;
}

// Columns without a field name are the expression columns. They are compared by source text
// without the alias, so different spacing counts as a different expression.
int32_t FindExpressionColumn(const QueryParseState& s, const std::u16string& text) {
  for (int32_t c = 0; c < s.ColumnCount; ++c)
    if (s.ColumnFieldName[c].empty() && SameText(s.ColumnExpression[c], text)) return c;
  return -1;
}

// Appends to each of the column arrays, sort and criteria included, so one index stays valid
// across them; the returned index is the new column's. Show is "1" for a SELECT item and "0" for a
// column that exists only to carry a criterion or a sort.
int32_t AddGridColumn(QueryParseState& s, std::u16string field, std::u16string table, std::u16string fieldName,
                      std::u16string alias, std::u16string expression, std::u16string show) {
  s.ColumnField.push_back(std::move(field));
  s.ColumnTable.push_back(std::move(table));
  s.ColumnFieldName.push_back(std::move(fieldName));
  s.ColumnAlias.push_back(std::move(alias));
  s.ColumnExpression.push_back(std::move(expression));
  s.ColumnShow.push_back(std::move(show));
  s.ColumnSort.emplace_back();
  s.ColumnCriteria.emplace_back();
  s.ColumnOr.emplace_back();
  return s.ColumnCount++;
}

void ParseDesignSelectList(QueryParseState& s, int32_t start, int32_t end) {
  for (Range item : SplitTokensTopLevel(s, start, end, u",")) {
    int32_t b = item.start, e = item.end;
    if (b >= e) {
      SetParseRefusal(s, u"empty SELECT item");
      return;
    }
    std::u16string alias;
    const int32_t k = TokenKindAt(s, e - 1);
    // An alias is recognised only behind AS, and the three-token minimum leaves at least one token
    // for the item itself.
    if (e - b >= 3 && IsKeywordToken(s, e - 2, u"AS") && (k == kWord || k == kName)) {
      alias = s.TokenTexts[e - 1];
      e -= 2;
    }
    // The text is taken before the parentheses are stripped, so "(Qty * 2) AS Twice" gives the
    // cell "Twice: (Qty * 2)", while "(City)" is still recognised below as a plain field.
    const std::u16string text = TokenRangeText(s, b, e);
    int32_t rb = b, re = e;
    StripEnclosingParens(s, rb, re);
    std::u16string table, field;
    bool isStar = false;
    if (ParseColumnReference(s, rb, re, table, field, isStar)) {
      if (isStar) {
        if (table.empty())
          AddGridColumn(s, u"*", {}, u"*", {}, text, u"1");
        else
          AddGridColumn(s, table + u".*", table, u"*", {}, text, u"1");
      } else {
        // "Name AS Who" gives the cell "Who: Name". An alias that only repeats the field name is
        // left out of the cell.
        const std::u16string cell = !alias.empty() && !SameText(alias, field) ? alias + u": " + field : field;
        AddGridColumn(s, cell, DefaultDesignTable(s, table), field, alias, text, u"1");
      }
    } else {
      AddGridColumn(s, alias.empty() ? text : alias + u": " + text, {}, {}, alias, text, u"1");
    }
  }
}

bool IsCriterionOperator(const QueryParseState& s, int32_t i) {
  return IsComparisonToken(s, i) || IsKeywordToken(s, i, u"LIKE") || IsKeywordToken(s, i, u"IS") ||
         IsKeywordToken(s, i, u"IN") || IsKeywordToken(s, i, u"BETWEEN") || IsKeywordToken(s, i, u"NOT");
}

// Places one AND term in the grid. A term of the form field, operator, value goes to the field's
// column. Any other, such as "Qty * 2 > 4" or "NOT City = 'Oslo'", becomes an unshown expression
// column whose criterion is True.
void AddDesignCriterion(QueryParseState& s, int32_t start, int32_t end, int alternative) {
  StripEnclosingParens(s, start, end);
  if (start >= end) return;
  // Parentheses left here surround just the start of the term, as in "(Qty) > 4". They are
  // counted, and the same number must close straight after the field for the term to count as
  // field and operator.
  int32_t open = 0;
  while (start + open < end && IsOperatorToken(s, start + open, u"(")) ++open;
  const int32_t p = start + open;
  std::u16string table, field, criteria;
  bool found = false;
  // A qualified field takes three tokens and a bare one takes one; both lengths are tried.
  for (int32_t len : {3, 1}) {
    bool isStar = false;
    if (p + len > end || !ParseColumnReference(s, p, p + len, table, field, isStar) || isStar) continue;
    int32_t q = p + len, closed = 0;
    while (closed < open && q < end && IsOperatorToken(s, q, u")")) {
      ++q;
      ++closed;
    }
    if (closed != open || q >= end || !IsCriterionOperator(s, q)) continue;
    // Equality is implied in a criteria cell, so "City = 'Oslo'" stores 'Oslo', while "Qty > 4"
    // stores "> 4" with its operator.
    criteria = IsOperatorToken(s, q, u"=") ? TokenRangeText(s, q + 1, end) : TokenRangeText(s, q, end);
    if (criteria.empty()) continue;
    found = true;
    break;
  }
  int32_t column;
  if (found) {
    table = DefaultDesignTable(s, table);
    column = FindGridColumn(s, table, field);
    if (column < 0) column = AddGridColumn(s, field, table, field, {}, field, u"0");
  } else {
    criteria = u"True";
    const std::u16string text = TokenRangeText(s, start, end);
    column = FindExpressionColumn(s, text);
    if (column < 0) column = AddGridColumn(s, text, {}, {}, {}, text, u"0");
  }
  std::u16string& cell = alternative == 0 ? s.ColumnCriteria[column] : s.ColumnOr[column];
  // Several terms on one field share its cell: "ID > 1 AND ID < 4" ends as "> 1 And < 4".
  cell = cell.empty() ? criteria : cell + u" And " + criteria;
}

// The grid has a criteria row and one Or row, so a WHERE fits with at most two alternatives.
// "(City = 'Oslo' AND ID > 1) OR Name = 'Bo'" puts 'Oslo' and "> 1" in the first row and 'Bo' in
// the second.
void ParseDesignWhere(QueryParseState& s, int32_t start, int32_t end) {
  StripEnclosingParens(s, start, end);
  if (start >= end) return;
  const std::vector<Range> alternatives = SplitTokensTopLevel(s, start, end, u"OR");
  if (alternatives.size() > 2) {
    SetParseRefusal(s, u"more than two OR alternatives in WHERE");
    return;
  }
  for (size_t a = 0; a < alternatives.size(); ++a) {
    int32_t b = alternatives[a].start, e = alternatives[a].end;
    StripEnclosingParens(s, b, e);
    for (Range term : SplitTokensTopLevel(s, b, e, u"AND")) AddDesignCriterion(s, term.start, term.end, int(a));
  }
}

void ParseDesignOrderBy(QueryParseState& s, int32_t start, int32_t end, int32_t selectColumnCount) {
  for (Range key : SplitTokensTopLevel(s, start, end, u",")) {
    int32_t b = key.start, e = key.end;
    std::u16string direction = u"Ascending";
    if (e > b && IsKeywordToken(s, e - 1, u"DESC")) {
      direction = u"Descending";
      --e;
    } else if (e > b && IsKeywordToken(s, e - 1, u"ASC")) {
      --e;
    }
    StripEnclosingParens(s, b, e);
    if (b >= e) continue;
    int32_t column = -1;
    // A plain number is a position in the SELECT list: ORDER BY 2 sorts column index 1. The limit
    // of nine digits keeps std::stoi within range, since 999999999 fits in 32 bits.
    if (e - b == 1 && TokenKindAt(s, b) == kWord && IsDigitString(s.TokenTexts[b]) && s.TokenTexts[b].size() <= 9) {
      const int32_t n = std::stoi(std::string(s.TokenTexts[b].begin(), s.TokenTexts[b].end()));
      // Compared with the SELECT count rather than ColumnCount, because WHERE may already have
      // appended unshown columns that a position must not reach.
      if (n >= 1 && n <= selectColumnCount) column = n - 1;
    }
    std::u16string table, field;
    bool isStar = false;
    if (column < 0 && ParseColumnReference(s, b, e, table, field, isStar) && !isStar) {
      table = DefaultDesignTable(s, table);
      column = FindGridColumn(s, table, field);
      if (column < 0 && table.empty()) {
        for (int32_t c = 0; c < s.ColumnCount && column < 0; ++c)
          if (!s.ColumnAlias[c].empty() && SameText(s.ColumnAlias[c], field)) column = c;
      }
      // A sort key that is not in the grid gets its own unshown column, so it can sort without
      // appearing in the result.
      if (column < 0) column = AddGridColumn(s, field, table, field, {}, field, u"0");
    }
    if (column < 0) {
      const std::u16string text = TokenRangeText(s, b, e);
      column = FindExpressionColumn(s, text);
      if (column < 0) column = AddGridColumn(s, text, {}, {}, {}, text, u"0");
    }
    s.ColumnSort[column] = direction;
  }
}

// ---- FROM --------------------------------------------------------------------

int32_t ParseDesignFromList(QueryParseState& s, int32_t start, int32_t end, int32_t depth);

void AddDesignTable(QueryParseState& s, std::u16string alias, std::u16string name) {
  s.TableAliases.push_back(std::move(alias));
  s.TableNames.push_back(std::move(name));
  ++s.TableCount;
}

// LEFT or RIGHT followed by "(" is the string function, not a join, so a condition containing
// Left(...) is not cut short there.
bool IsJoinKeywordAt(const QueryParseState& s, int32_t i) {
  if (IsOperatorToken(s, i + 1, u"(")) return false;
  for (std::u16string_view w : {u"INNER", u"LEFT", u"RIGHT", u"JOIN", u"FULL"})
    if (IsKeywordToken(s, i, w)) return true;
  return false;
}

// Looks among the aliases from low up to but not including high, which lets a join ask whether a
// table is on its left or its right side.
int32_t FindDesignTableIndex(const QueryParseState& s, const std::u16string& name, int32_t low, int32_t high) {
  for (int32_t k = low; k < high; ++k)
    if (SameText(s.TableAliases[k], name)) return k;
  return -1;
}

// Reads one table, or a parenthesised list of joins, and returns the index after it. A refusal
// returns end, and callers test Refusal before they use the index.
int32_t ParseDesignTableRef(QueryParseState& s, int32_t i, int32_t end, int32_t depth) {
  if (!s.Refusal.empty()) return end;
  if (i >= end) {
    SetParseRefusal(s, u"missing table name");
    return end;
  }
  if (IsOperatorToken(s, i, u"(")) {
    if (IsKeywordToken(s, i + 1, u"SELECT")) {
      SetParseRefusal(s, u"subquery in FROM");
      return end;
    }
    // The nested list adds its tables straight to the state, so they remain one contiguous index
    // range for the enclosing join. It stops on its own ")", which is stepped over here.
    const int32_t j = ParseDesignFromList(s, i + 1, end, depth + 1);
    if (!s.Refusal.empty()) return end;
    if (j < end && IsOperatorToken(s, j, u")")) return j + 1;
    SetParseRefusal(s, u"unbalanced parentheses in FROM");
    return end;
  }
  if (!IsNameToken(s, i)) {
    SetParseRefusal(s, u"unsupported FROM clause");
    return end;
  }
  std::u16string name = s.TokenTexts[i++], alias;
  if (i < end && IsKeywordToken(s, i, u"AS")) {
    if (i + 1 < end && IsNameToken(s, i + 1)) {
      alias = s.TokenTexts[i + 1];
      i += 2;
    } else {
      SetParseRefusal(s, u"missing alias");
      return end;
    }
  } else if (i < end && IsNameToken(s, i)) {
    alias = s.TokenTexts[i++];
  }
  if (i < end && IsKeywordToken(s, i, u"IN")) {
    SetParseRefusal(s, u"table in an external database");
    return end;
  }
  // A table without an alias is stored under its own name, so later look-ups need to search the
  // aliases alone.
  AddDesignTable(s, alias.empty() ? name : alias, name);
  return i;
}

// Turns each equality of an ON condition into one join line, recursing through the parts of an
// AND. The two index ranges name the tables to the left and right of the JOIN, with the high ends
// exclusive.
void ParseDesignJoinCondition(QueryParseState& s, int32_t start, int32_t end, const std::u16string& joinType,
                              int32_t leftLow, int32_t leftHigh, int32_t rightLow, int32_t rightHigh, int32_t depth) {
  if (!s.Refusal.empty()) return;
  if (depth > kMaxNesting) {
    SetParseRefusal(s, u"join condition nested too deeply");
    return;
  }
  StripEnclosingParens(s, start, end);
  if (start >= end) {
    SetParseRefusal(s, u"empty join condition");
    return;
  }
  if (SplitTokensTopLevel(s, start, end, u"OR").size() > 1) {
    SetParseRefusal(s, u"OR in a join condition");
    return;
  }
  const std::vector<Range> parts = SplitTokensTopLevel(s, start, end, u"AND");
  if (parts.size() > 1) {
    for (Range part : parts)
      ParseDesignJoinCondition(s, part.start, part.end, joinType, leftLow, leftHigh, rightLow, rightHigh, depth + 1);
    return;
  }
  int32_t op = -1, candidates = 0, d = 0;
  for (int32_t i = start; i < end; ++i) {
    if (IsOperatorToken(s, i, u"(")) {
      ++d;
    } else if (IsOperatorToken(s, i, u")")) {
      --d;
    } else if (d == 0 && IsComparisonToken(s, i)) {
      ++candidates;
      op = i;
    }
  }
  // Exactly one comparison outside parentheses is needed to know where the two sides meet; none,
  // or a chain such as a = b = c, is refused.
  if (candidates != 1) {
    SetParseRefusal(s, u"unsupported join expression");
    return;
  }
  if (s.TokenTexts[op] != u"=") {
    SetParseRefusal(s, u"join that is not an equality");
    return;
  }
  int32_t lb = start, le = op, rb = op + 1, re = end;
  StripEnclosingParens(s, lb, le);
  StripEnclosingParens(s, rb, re);
  std::u16string lt, lf, rtab, rf;
  bool ls = false, rs = false;
  if (!ParseColumnReference(s, lb, le, lt, lf, ls) || ls || !ParseColumnReference(s, rb, re, rtab, rf, rs) || rs) {
    SetParseRefusal(s, u"unsupported join expression");
    return;
  }
  lt = DefaultDesignTable(s, lt);
  rtab = DefaultDesignTable(s, rtab);
  // By now both sides of the join have added a table, so an unqualified field cannot be assigned
  // to one of them.
  if (lt.empty() || rtab.empty()) {
    SetParseRefusal(s, u"unqualified field in a join");
    return;
  }
  // A line is stored with its left table first, whichever way the SQL wrote it, because LEFT and
  // RIGHT depend on the side. In "Customers AS c INNER JOIN Orders AS o ON o.CustomerID = c.ID", o
  // is in the right range 1..2 and c in the left range 0..1, so the line becomes c.ID to
  // o.CustomerID.
  if (FindDesignTableIndex(s, lt, rightLow, rightHigh) >= 0 && FindDesignTableIndex(s, rtab, leftLow, leftHigh) >= 0) {
    std::swap(lt, rtab);
    std::swap(lf, rf);
  }
  s.JoinLines.push_back({lt, lf, rtab, rf, joinType});
  ++s.JoinCount;
}

int32_t ParseDesignFromList(QueryParseState& s, int32_t start, int32_t end, int32_t depth) {
  if (depth > kMaxNesting) {
    SetParseRefusal(s, u"FROM clause nested too deeply");
    return start;
  }
  // Tables from this index on belong to this list and form the left side of each join in it. For
  // "(A INNER JOIN B ON ...) INNER JOIN C ON ..." the outer join gets 0..2 on the left and 2..3 on
  // the right.
  const int32_t first = s.TableCount;
  int32_t i = ParseDesignTableRef(s, start, end, depth);
  while (s.Refusal.empty() && i < end) {
    // The parenthesis is left for the caller: a nested list's caller consumes it, and at the top
    // level it makes the index fall short of the clause end, which is refused.
    if (IsOperatorToken(s, i, u")")) return i;
    if (IsOperatorToken(s, i, u",")) {
      i = ParseDesignTableRef(s, i + 1, end, depth);
      continue;
    }
    std::u16string type;
    if (IsKeywordToken(s, i, u"INNER")) {
      type = u"INNER";
      ++i;
    } else if (IsKeywordToken(s, i, u"LEFT")) {
      type = u"LEFT";
      ++i;
    } else if (IsKeywordToken(s, i, u"RIGHT")) {
      type = u"RIGHT";
      ++i;
    } else if (IsKeywordToken(s, i, u"JOIN")) {
      // The index stays put, as the check for JOIN below expects to find that word at i.
      type = u"INNER";
    } else {
      SetParseRefusal(s, u"unsupported FROM clause");
      break;
    }
    if (type != u"INNER" && IsKeywordToken(s, i, u"OUTER")) ++i;
    if (!IsKeywordToken(s, i, u"JOIN")) {
      SetParseRefusal(s, u"unsupported join type");
      break;
    }
    const int32_t rightFirst = s.TableCount;
    i = ParseDesignTableRef(s, i + 1, end, depth);
    if (!s.Refusal.empty()) break;
    const int32_t rightEnd = s.TableCount;
    if (i >= end || !IsKeywordToken(s, i, u"ON")) {
      SetParseRefusal(s, u"join without ON");
      break;
    }
    // The condition runs to a comma or join keyword outside parentheses, or to a ")" that it did
    // not open itself, which closes an enclosing list.
    int32_t j = i + 1, d = 0;
    for (; j < end; ++j) {
      if (IsOperatorToken(s, j, u"(")) {
        ++d;
      } else if (IsOperatorToken(s, j, u")")) {
        if (d == 0) break;
        --d;
      } else if (d == 0 && (IsOperatorToken(s, j, u",") || IsJoinKeywordAt(s, j))) {
        break;
      }
    }
    ParseDesignJoinCondition(s, i + 1, j, type, first, rightFirst, rightFirst, rightEnd, 0);
    i = j;
  }
  return i;
}

}  // namespace

void InitQueryParseState(QueryParseState& state, std::u16string_view sql) {
  state = QueryParseState();
  state.SqlText = std::u16string(sql);
  TokenizeQuerySql(state);
}

// The first reason is kept; later calls do not overwrite it, so the message names the earliest
// problem.
void SetParseRefusal(QueryParseState& state, std::u16string_view reason) {
  if (state.Refusal.empty()) state.Refusal = std::u16string(reason);
}

// Copies the source between the first token's start and the last one's end, so spacing and quotes
// survive. For "City = 'Oslo'" the third token has positions 8 and 14, which gives substr(7, 6),
// the quoted word. Line breaks and tabs become spaces; an empty or invalid range gives an empty
// string.
std::u16string TokenRangeText(const QueryParseState& s, int32_t start, int32_t end) {
  if (start >= end || start < 0 || end > s.TokenCount) return {};
  const int32_t from = s.TokenStarts[start] - 1, to = s.TokenEnds[end - 1] - 1;
  std::u16string text = s.SqlText.substr(from, to - from);
  for (char16_t& c : text)
    if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
  return rt::Trim(text);
}

// The model is emptied at once and filled only after the whole statement was accepted, so a
// refused query leaves it empty and its reason set.
bool QueryDesignParser(std::u16string_view sql, QueryDesignModel& model, std::u16string& reason) {
  model = QueryDesignModel();
  reason.clear();
  QueryParseState s;
  InitQueryParseState(s, sql);
  int32_t i = 0;
  if (s.TokenCount == 0) {
    SetParseRefusal(s, u"empty SQL");
  } else if (IsKeywordToken(s, 0, u"PARAMETERS")) {
    while (i < s.TokenCount && !IsOperatorToken(s, i, u";")) ++i;
    // Steps past the ";" that ends the declarations. Without one the index is beyond the last
    // token, and the SELECT test below refuses the text.
    ++i;
  }
  if (s.Refusal.empty()) {
    if (IsKeywordToken(s, i, u"TRANSFORM"))
      SetParseRefusal(s, u"crosstab query");
    else if (!IsKeywordToken(s, i, u"SELECT"))
      SetParseRefusal(s, u"not a SELECT query");
  }
  if (s.Refusal.empty()) {
    ++i;
    for (;;) {
      if (IsKeywordToken(s, i, u"DISTINCT") || IsKeywordToken(s, i, u"DISTINCTROW") || IsKeywordToken(s, i, u"ALL")) {
        ++i;
      } else if (IsKeywordToken(s, i, u"TOP")) {
        i += 2;
        if (IsKeywordToken(s, i, u"PERCENT")) ++i;
      } else {
        break;
      }
    }
    int32_t keywordAt[kClauseCount], bodyAt[kClauseCount];
    const int32_t statementEnd = SplitQueryClauses(s, i, keywordAt, bodyAt);
    if (s.Refusal.empty()) {
      int32_t selectEnd = statementEnd, clauseEnd[kClauseCount];
      // A clause ends at the nearest keyword after its own, or at the statement's end, and the
      // SELECT list ends at the earliest. In "SELECT a FROM t WHERE x = 1 ORDER BY a" the keywords
      // stand at 2, 4 and 8 of 11 tokens, so the bodies are 3..4, 5..8 and 10..11.
      for (int k = 0; k < kClauseCount; ++k) {
        if (keywordAt[k] >= 0) selectEnd = std::min(selectEnd, keywordAt[k]);
        clauseEnd[k] = -1;
        if (keywordAt[k] < 0) continue;
        clauseEnd[k] = statementEnd;
        for (int o = 0; o < kClauseCount; ++o)
          if (o != k && keywordAt[o] > keywordAt[k]) clauseEnd[k] = std::min(clauseEnd[k], keywordAt[o]);
      }
      if (keywordAt[kFrom] >= 0) {
        const int32_t stop = ParseDesignFromList(s, bodyAt[kFrom], clauseEnd[kFrom], 0);
        if (s.Refusal.empty() && stop < clauseEnd[kFrom]) SetParseRefusal(s, u"unsupported FROM clause");
      }
      if (s.Refusal.empty()) ParseDesignSelectList(s, i, selectEnd);
      // Taken before WHERE can append unshown columns, so ORDER BY positions count only the SELECT
      // items.
      const int32_t selectColumns = s.ColumnCount;
      if (s.Refusal.empty() && keywordAt[kWhere] >= 0) ParseDesignWhere(s, bodyAt[kWhere], clauseEnd[kWhere]);
      if (s.Refusal.empty() && keywordAt[kOrderBy] >= 0)
        ParseDesignOrderBy(s, bodyAt[kOrderBy], clauseEnd[kOrderBy], selectColumns);
    }
  }
  if (!s.Refusal.empty()) {
    reason = s.Refusal;
    return false;
  }
  // The second value is the real table name, left empty when the table has no separate alias.
  for (int32_t k = 0; k < s.TableCount; ++k)
    model.QueryDesignTables.push_back(
        {s.TableAliases[k], s.TableAliases[k] == s.TableNames[k] ? std::u16string() : s.TableNames[k]});
  model.QueryDesignJoins = s.JoinLines;
  for (int32_t c = 0; c < s.ColumnCount; ++c)
    model.QueryDesignColumns.push_back(
        {s.ColumnField[c], s.ColumnTable[c], s.ColumnSort[c], s.ColumnShow[c], s.ColumnCriteria[c], s.ColumnOr[c]});
  return true;
}

}  // namespace classic
