#include "engine/sql/prepared_statements.h"

#include <algorithm>

#include "automation/conv.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/sql/sql_scanner.h"

namespace sql {
namespace {

constexpr std::u16string_view kSource = u"Database.Execute";

bool IsNumericText(const std::u16string& text) {
  try {
    return rt::IsNumeric(rt::Variant(text));
  } catch (const rt::Error&) {
    return false;
  }
}

std::u16string From(std::u16string_view text, int32_t position) {
  const size_t at = static_cast<size_t>(position - 1);
  return std::u16string(at < text.size() ? text.substr(at) : std::u16string_view());
}

std::u16string Before(std::u16string_view text, int32_t position) {
  return std::u16string(text.substr(0, std::min(text.size(), static_cast<size_t>(position - 1))));
}

PreparedValue ReadValue(std::u16string_view text) {
  PreparedValue v;
  v.Text = rt::Trim(text);
  const std::u16string& t = v.Text;
  v.IsLiteral = rt::UpperCase(t) == u"NULL" || IsQuotedLiteral(t) ||
                (!t.empty() && t.front() == u'#' && t.back() == u'#') || IsNumericText(t);
  if (v.IsLiteral) {
    try {
      v.Literal = ParseSqlLiteral(t);
    } catch (const rt::Error& e) {
      v.LiteralError = e;
    }
  }
  return v;
}

}  // namespace

rt::Variant PreparedValue::Evaluate(RowCursor* row, const ExprContext& ctx) const {
  if (IsLiteral) {
    if (LiteralError) throw *LiteralError;
    return Literal;
  }
  // A copy of the tree: an evaluation that runs this statement again may
  // compile it anew.
  const ExprTree tree = Expression ? Expression : CompileRowExpr(Text, ctx);
  return sql::Evaluate(*tree, row, ctx);
}

void PreparedRowStatement::CompileFor(const ExprContext& ctx) {
  const ReferenceStore& store = ctx.refs();
  if (compiled_ && compiledStore_ == &store && compiledGeneration_ == store.Generation()) return;
  for (PreparedValue& v : Values)
    if (!v.IsLiteral) v.Expression = CompileRowExpr(v.Text, ctx);
  for (Assignment& a : Assignments)
    if (!a.Value.IsLiteral) a.Value.Expression = CompileRowExpr(a.Value.Text, ctx);
  if (kind != Kind::Insert) Condition = CompileCondition(Where, ctx);
  compiledStore_ = &store;
  compiledGeneration_ = store.Generation();
  compiled_ = true;
}

PreparedRowStatement PrepareInsert(const std::u16string& statement) {
  PreparedRowStatement s;
  s.kind = PreparedRowStatement::Kind::Insert;
  const std::u16string rest = rt::Trim(std::u16string_view(statement).substr(std::min<size_t>(12, statement.size())));
  int32_t p = FindTopLevelKeyword(rest, u"VALUES");
  if (p == 0) {
    // The keyword glued to its parenthesis: "VALUES(".
    const size_t at = rt::UpperCase(rest).find(u"VALUES(");
    if (at != std::u16string::npos) p = static_cast<int32_t>(at) + 1;
  }
  if (p == 0) rt::Raise(rt::OnBase(3134), kSource, u"Syntax error in INSERT INTO statement.");

  const std::u16string target = rt::Trim(std::u16string_view(rest).substr(0, static_cast<size_t>(p - 1)));
  const std::u16string valuesText = StripOuterParens(
      rt::Trim(std::u16string_view(rest).substr(std::min(rest.size(), static_cast<size_t>(p - 1 + 6)))));

  std::u16string columnText;
  const size_t q = target.find(u'(');
  if (q != std::u16string::npos) {
    s.Table = GetBareName(std::u16string_view(target).substr(0, q));
    columnText = StripOuterParens(std::u16string_view(target).substr(q));
  } else {
    s.Table = GetBareName(target);
  }
  for (const std::u16string& item : SplitTopLevelCommas(valuesText)) s.Values.push_back(ReadValue(item));
  s.Named = !rt::Trim(columnText).empty();
  if (s.Named)
    for (const std::u16string& item : SplitTopLevelCommas(columnText)) s.Columns.push_back(GetBareName(item));
  return s;
}

PreparedRowStatement PrepareUpdate(const std::u16string& statement) {
  PreparedRowStatement s;
  s.kind = PreparedRowStatement::Kind::Update;
  const int32_t set = FindTopLevelKeyword(statement, u"SET");
  if (set == 0) rt::Raise(rt::OnBase(3144), kSource, u"Syntax error in UPDATE statement.");
  // The table name stands between "UPDATE " and SET.
  const size_t nameEnd = static_cast<size_t>(set - 1);
  s.Table = GetBareName(nameEnd > 7 ? std::u16string_view(statement).substr(7, nameEnd - 7) : std::u16string_view());
  const std::u16string setText = rt::Trim(From(statement, set + 4));
  std::u16string assignmentText = setText;
  const int32_t w = FindTopLevelKeyword(setText, u"WHERE");
  if (w > 0) {
    assignmentText = rt::Trim(Before(setText, w));
    s.Where = rt::Trim(From(setText, w + 5));
  }
  for (const std::u16string& a : SplitTopLevelCommas(assignmentText)) {
    // An assignment without "=" sets nothing.
    const size_t eq = a.find(u'=');
    if (eq == std::u16string::npos) continue;
    s.Assignments.push_back(
        {GetBareName(std::u16string_view(a).substr(0, eq)), ReadValue(std::u16string_view(a).substr(eq + 1))});
  }
  return s;
}

PreparedRowStatement PrepareDelete(const std::u16string& statement) {
  PreparedRowStatement s;
  s.kind = PreparedRowStatement::Kind::Delete;
  const int32_t f = FindTopLevelKeyword(statement, u"FROM");
  if (f == 0)
    rt::Raise(rt::OnBase(3128), kSource, u"Specify the table containing the records you want to delete.");
  const std::u16string rest = rt::Trim(From(statement, f + 4));
  const int32_t w = FindTopLevelKeyword(rest, u"WHERE");
  if (w > 0) {
    s.Table = GetBareName(Before(rest, w));
    s.Where = rt::Trim(From(rest, w + 5));
  } else {
    s.Table = GetBareName(rest);
  }
  return s;
}

std::shared_ptr<PreparedRowStatement> PreparedStatementCache::Find(std::u16string_view text) {
  auto it = entries_.find(text);
  if (it == entries_.end()) return nullptr;
  it->second.LastUse = ++clock_;
  return it->second.Statement;
}

void PreparedStatementCache::Keep(std::u16string_view text, std::shared_ptr<PreparedRowStatement> statement) {
  if (auto it = entries_.find(text); it != entries_.end()) {
    it->second = {std::move(statement), ++clock_};
    return;
  }
  if (entries_.size() >= kCapacity) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.LastUse < b.second.LastUse;
    });
    entries_.erase(oldest);
  }
  entries_.emplace(std::u16string(text), Entry{std::move(statement), ++clock_});
}

PreparedStatementCache& DatabaseStatementCache(objects::Database& db) {
  if (!db.PreparedStatements) db.PreparedStatements = std::make_shared<PreparedStatementCache>();
  return *static_cast<PreparedStatementCache*>(db.PreparedStatements.get());
}

size_t PreparedStatementCount(const objects::Database& db) {
  return db.PreparedStatements ? static_cast<const PreparedStatementCache*>(db.PreparedStatements.get())->Size() : 0;
}

}  // namespace sql
