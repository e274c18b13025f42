/*
 * Turns a domain function call into a single SELECT and returns the first field of the first row.
 * The public functions go through VariantResult, DoubleResult or, for the count, their own copy of
 * that pattern. Each has DomainStatement build the text and RunFirstValue run it. Errors differ by
 * stage: building the statement may raise 3075 to the caller, while failures in running it leave
 * the neutral value set beforehand.
 */
#include "classic/runtime/domain_aggregates.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "classic/runtime/late_binding.h"
#include "classic/runtime/sql_names.h"
#include "engine/objects/database.h"

namespace classic {

namespace {

struct FunctionRule {
  std::u16string_view name;
  std::u16string_view head;
  std::u16string_view tail;
  std::u16string_view keepWhenContaining;  // any of these characters keeps the expression as written
};

// The table is indexed by the enumerator's value, so its rows must stay in the order of
// DomainFunction: Lookup, Count, Sum, Avg, Min, Max.
const FunctionRule& RuleOf(DomainFunction f) {
  static const FunctionRule rules[] = {
      {u"DLookup", u"SELECT ", u" FROM ", u"(["},
      {u"DCount", u"SELECT COUNT(", u") AS CntVal FROM ", u"["},
      {u"DSum", u"SELECT SUM(", u") AS SumVal FROM ", u"[(*+"},
      {u"DAvg", u"SELECT AVG(", u") AS AvgVal FROM ", u"[("},
      {u"DMin", u"SELECT MIN(", u") AS MinVal FROM ", u"[("},
      {u"DMax", u"SELECT MAX(", u") AS MaxVal FROM ", u"[("},
  };
  return rules[static_cast<int>(f)];
}

// Characters no plain field name holds: an expression containing one of them
// is not a name, and bracketing it would not make one.
bool IsPlainName(std::u16string_view text) {
  // A space and "]" are not in the set, so "Unit Price" and "a]b" count as names and go on to be
  // quoted.
  return text.find_first_of(u"*+/\\^&=<>(),'\"!") == std::u16string_view::npos;
}

// Chooses between "*", the expression as written and a bracketed name. Quantity*UnitPrice stays as
// written for DSum, whose rule lists "*", but raises 3075 for DAvg, whose rule lists only "[" and
// "(".
std::u16string Column(DomainFunction f, std::u16string_view expression) {
  const FunctionRule& rule = RuleOf(f);
  if (f == DomainFunction::Lookup && expression == u"*") return u"*";
  if (f == DomainFunction::Count) {
    // Only the count trims before comparing and takes a blank expression as "*", so " * " and ""
    // both count rows.
    const std::u16string t = rt::Trim(expression);
    if (t.empty() || t == u"*") return u"*";
  }
  if (expression.find_first_of(rule.keepWhenContaining) != std::u16string_view::npos) return std::u16string(expression);
  if (!IsPlainName(expression))
    rt::Raise(3075, rule.name,
              std::u16string(rule.name) + u" cannot use the expression '" + std::u16string(expression) +
                  u"' as its column: write the field names in it in brackets.");
  return QuoteSqlName(expression);
}

// Runs the statement and hands the first field of the first row to store;
// every failure on the way is swallowed.
template <class Store>
void RunFirstValue(const objects::DatabasePtr& db, const std::u16string& sql, Store&& store) {
  if (!db) return;
  rt::ErrState st;
  rt::Variant rs;
  rt::Step(st, [&] {
    rt::Arg args[] = {rt::Variant(sql)};
    rs = db->OpenRecordset(args);
  });
  if (st.failed() || !late::IsSet(rs)) return;
  // Starts as true so that a recordset whose EOF cannot be read is treated as having no row.
  bool eof = true;
  rt::Step(st, [&] { eof = late::Flag(rs, u"EOF"); });
  // The field is read by position, so the aliases in the rule table do not matter here. A
  // conversion that fails inside store is caught too, and the caller keeps its starting value.
  if (!eof) rt::Step(st, [&] { store(late::FieldValue(rs, rt::Variant(int32_t{0}))); });
  rt::Step(st, [&] { late::Call(rs, u"Close"); });
}

rt::Variant VariantResult(const objects::DatabasePtr& db, DomainFunction f, std::u16string_view e, std::u16string_view d, std::u16string_view c) {
  rt::Variant result = rt::Variant::Null();
  // This returns before the statement is built, so without a database even an expression that
  // would raise 3075 gives Null.
  if (!db) return result;
  RunFirstValue(db, DomainStatement(f, e, d, c), [&](rt::Variant v) { result = std::move(v); });
  return result;
}

double DoubleResult(const objects::DatabasePtr& db, DomainFunction f, std::u16string_view e, std::u16string_view d, std::u16string_view c) {
  double result = 0;
  if (!db) return result;
  RunFirstValue(db, DomainStatement(f, e, d, c), [&](const rt::Variant& v) {
    // An aggregate over no rows gives Null, which is left as 0 and not handed to the conversion.
    if (!v.isNull()) result = rt::ToDouble(v);
  });
  return result;
}

}  // namespace

std::u16string_view DomainFunctionName(DomainFunction f) { return RuleOf(f).name; }

std::u16string DomainStatement(DomainFunction f, std::u16string_view expression, std::u16string_view domain,
                               std::u16string_view criteria) {
  const FunctionRule& rule = RuleOf(f);
  std::u16string sql =
      std::u16string(rule.head) + Column(f, expression) + std::u16string(rule.tail) + QuoteSqlName(domain);
  // Trimming only decides whether there are criteria. The text itself is added untouched, so " x =
  // 1" leaves two spaces after WHERE.
  if (!rt::Trim(criteria).empty()) sql += u" WHERE " + std::u16string(criteria);
  return sql;
}

rt::Variant DomainLookup(const objects::DatabasePtr& db, std::u16string_view e, std::u16string_view d, std::u16string_view c) {
  return VariantResult(db, DomainFunction::Lookup, e, d, c);
}
rt::Variant DomainMin(const objects::DatabasePtr& db, std::u16string_view e, std::u16string_view d, std::u16string_view c) {
  return VariantResult(db, DomainFunction::Min, e, d, c);
}
rt::Variant DomainMax(const objects::DatabasePtr& db, std::u16string_view e, std::u16string_view d, std::u16string_view c) {
  return VariantResult(db, DomainFunction::Max, e, d, c);
}
double DomainSum(const objects::DatabasePtr& db, std::u16string_view e, std::u16string_view d, std::u16string_view c) {
  return DoubleResult(db, DomainFunction::Sum, e, d, c);
}
double DomainAvg(const objects::DatabasePtr& db, std::u16string_view e, std::u16string_view d, std::u16string_view c) {
  return DoubleResult(db, DomainFunction::Avg, e, d, c);
}
int32_t DomainCount(const objects::DatabasePtr& db, std::u16string_view e, std::u16string_view d, std::u16string_view c) {
  int32_t result = 0;
  if (!db) return result;
  RunFirstValue(db, DomainStatement(DomainFunction::Count, e, d, c), [&](const rt::Variant& v) {
    if (!v.isNull()) result = rt::ToLong(v);
  });
  return result;
}

}  // namespace classic
