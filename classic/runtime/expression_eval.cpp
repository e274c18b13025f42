/*
 * Evaluates one expression text by one of two routes. A call to a known domain function is
 * recognised by its name before the first parenthesis, its arguments are split as text, and
 * RunDomain calls the matching function. Other text is placed in a SELECT and run by the database
 * engine. Both routes turn values into text, with Null written as "<NULL>", and log only when they
 * succeed.
 */
#include "classic/runtime/expression_eval.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/domain_aggregates.h"
#include "classic/runtime/late_binding.h"
#include "engine/objects/database.h"

namespace classic {

std::u16string UnquoteText(std::u16string_view text) {
  std::u16string t = rt::Trim(text);
  // At least two characters are required, or a lone quote would count as both opening and closing.
  // Doubled quotes inside the text are kept as they are.
  if (t.size() >= 2 && ((t.front() == u'"' && t.back() == u'"') || (t.front() == u'\'' && t.back() == u'\'')))
    t = t.substr(1, t.size() - 2);
  return t;
}

std::array<std::u16string, 3> SplitDomainArguments(std::u16string_view list) {
  std::array<std::u16string, 3> out;
  size_t start = 0;
  // The start may equal the length, so a trailing comma yields an empty last argument. Missing
  // arguments stay empty and those after the third are ignored.
  for (size_t i = 0; i < out.size() && start <= list.size(); ++i) {
    const size_t comma = list.find(u',', start);
    const size_t end = comma == std::u16string_view::npos ? list.size() : comma;
    out[i] = UnquoteText(list.substr(start, end - start));
    if (comma == std::u16string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

namespace {

// The marker keeps Null apart from an empty text in the result.
std::u16string ValueText(const rt::Variant& v) { return v.isNull() ? std::u16string(u"<NULL>") : rt::ToText(v); }

struct DomainName {
  std::u16string_view upper;
  DomainFunction function;
};
constexpr DomainName kDomainNames[] = {
    {u"DLOOKUP", DomainFunction::Lookup}, {u"DCOUNT", DomainFunction::Count}, {u"DSUM", DomainFunction::Sum},
    {u"DAVG", DomainFunction::Avg},       {u"DMIN", DomainFunction::Min},     {u"DMAX", DomainFunction::Max},
};

std::u16string RunDomain(const objects::DatabasePtr& db, DomainFunction f, const std::array<std::u16string, 3>& a) {
  switch (f) {
    case DomainFunction::Lookup:
      return ValueText(DomainLookup(db, a[0], a[1], a[2]));
    case DomainFunction::Count:
      return rt::IntToText(DomainCount(db, a[0], a[1], a[2]));
    case DomainFunction::Sum:
      return rt::DoubleToText(DomainSum(db, a[0], a[1], a[2]));
    case DomainFunction::Avg:
      return rt::DoubleToText(DomainAvg(db, a[0], a[1], a[2]));
    case DomainFunction::Min:
      return ValueText(DomainMin(db, a[0], a[1], a[2]));
    case DomainFunction::Max:
      return ValueText(DomainMax(db, a[0], a[1], a[2]));
  }
  return {};
}

void AddHistory(std::vector<std::u16string>* history, const std::u16string& expression, const std::u16string& result) {
  if (history) history->push_back(u"? " + expression + u"  ==>  " + result);
}

}  // namespace

bool EvaluateExpressionText(const objects::DatabasePtr& db, std::u16string_view text, std::u16string& result,
                            std::u16string& errorText, std::vector<std::u16string>* history) {
  result.clear();
  errorText.clear();
  std::u16string expr = rt::Trim(text);
  // Only one leading mark is dropped, and the text is trimmed again because blanks may follow it.
  // "=  1+2 " becomes "1+2", which is also the form that the history shows.
  if (!expr.empty() && (expr.front() == u'?' || expr.front() == u'=')) expr = rt::Trim(expr.substr(1));
  if (expr.empty()) {
    errorText = u"Empty expression.";
    return false;
  }
  const size_t open = expr.find(u'(');
  const size_t close = expr.rfind(u')');
  // A parenthesis at the very start, as in "(1+2)", has no name before it and is left to the
  // SELECT. Taking the last ")" keeps parentheses inside the criteria within the arguments.
  if (open != std::u16string::npos && open >= 1 && close != std::u16string::npos && close > open) {
    const std::u16string name = rt::UpperCase(rt::Trim(std::u16string_view(expr).substr(0, open)));
    for (const DomainName& d : kDomainNames) {
      if (name != d.upper) continue;
      // In "DCount('*','Orders') + 1" the last ")" is at index 19, so the rest is "+ 1" and the
      // call is refused.
      const std::u16string rest = rt::Trim(std::u16string_view(expr).substr(close + 1));
      if (!rest.empty()) {
        errorText = u"Expression Error: " + std::u16string(DomainFunctionName(d.function)) +
                    u" cannot be combined with more text in one expression: " + rest;
        return false;
      }
      try {
        result =
            RunDomain(db, d.function, SplitDomainArguments(std::u16string_view(expr).substr(open + 1, close - open - 1)));
      } catch (const rt::Error& e) {
        result.clear();
        errorText = u"Expression Error: " + e.description;
        return false;
      }
      AddHistory(history, expr, result);
      return true;
    }
  }

  // Tested only after the domain branch, because those functions have neutral answers without a
  // database and a SELECT has none.
  if (!db) {
    errorText = u"Open a database to evaluate domain or SQL expressions.";
    return false;
  }
  rt::Variant rs;
  try {
    // "1+2" is sent as "SELECT 1+2 AS ExprResult;", and the single column is read back by
    // position.
    rt::Arg args[] = {rt::Variant(u"SELECT " + expr + u" AS ExprResult;")};
    rs = db->OpenRecordset(args);
  } catch (const rt::Error& e) {
    errorText = u"Expression Error: " + e.description;
    return false;
  }
  if (!late::IsSet(rs)) {
    errorText = u"Expression Error: ";
    return false;
  }
  rt::ErrState st;
  bool eof = true;
  rt::Step(st, [&] { eof = late::Flag(rs, u"EOF"); });
  if (!eof) rt::Step(st, [&] { result = ValueText(late::FieldValue(rs, rt::Variant(int32_t{0}))); });
  rt::Step(st, [&] { late::Call(rs, u"Close"); });
  AddHistory(history, expr, result);
  return true;
}

}  // namespace classic
