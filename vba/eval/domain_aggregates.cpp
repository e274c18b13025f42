#include "vba/eval/domain_aggregates.h"

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/eval/names.h"

namespace vba {

namespace {

using rt::CallKind;
using rt::Variant;

// The domain prepared for the built SELECT: trimmed, bracketed when it holds
// a blank and is not bracketed already.
std::u16string BracketDomain(std::u16string_view domain) {
  std::u16string d = rt::Trim(domain);
  if (!d.empty() && d.front() != u'[' && d.find(u' ') != std::u16string::npos) d = u"[" + d + u"]";
  return d;
}

// The Database members that answer a domain function themselves.
std::u16string_view DatabaseMember(std::u16string_view upperName) {
  static constexpr std::u16string_view kMembers[][2] = {
      {u"DLOOKUP", u"DLookup"}, {u"DCOUNT", u"DCount"}, {u"DSUM", u"DSum"}, {u"DMIN", u"DMin"}, {u"DMAX", u"DMax"}};
  for (const auto& m : kMembers)
    if (upperName == m[0]) return m[1];
  return {};
}

// The SELECT of a domain function, or "" for a name that has none.
std::u16string AggregateStatement(std::u16string_view upperName, const std::u16string& e, const std::u16string& d) {
  if (upperName == u"DCOUNT") {
    if (e.empty() || e == u"*") return u"SELECT Count(*) AS AggregateResult FROM " + d;
    return u"SELECT Count(" + e + u") AS AggregateResult FROM " + d;
  }
  if (upperName == u"DLOOKUP") return u"SELECT " + e + u" AS AggregateResult FROM " + d;
  static constexpr std::u16string_view kFunctions[][2] = {
      {u"DSUM", u"Sum"}, {u"DAVG", u"Avg"}, {u"DMIN", u"Min"}, {u"DMAX", u"Max"}, {u"DFIRST", u"First"},
      {u"DLAST", u"Last"}};
  for (const auto& f : kFunctions)
    if (upperName == f[0]) return u"SELECT " + std::u16string(f[1]) + u"(" + e + u") AS AggregateResult FROM " + d;
  return {};
}

// The first column of the first row of the statement on the database; 0 (an
// Integer) for DCount and Null otherwise when there are no rows. Errors of
// the statement reach the caller; the recordset is closed either way.
Variant RunAggregateStatement(const Variant& db, const std::u16string& sql, bool isCount) {
  const Variant rs = rt::CallMember(db, u"OpenRecordset", CallKind::Method, {Variant(sql)});
  if (!rs.isObject() || rs.isNothing()) return Variant::Null();
  struct Closer {
    const Variant& rs;
    ~Closer() {
      rt::ErrState ignored;
      rt::Step(ignored, [&] { rt::CallMember(rs, u"Close", CallKind::Method); });
    }
  } closer{rs};
  if (rt::ToBoolean(rt::CallMember(rs, u"EOF", CallKind::Get))) return isCount ? Variant(int16_t{0}) : Variant::Null();
  return rt::CallMember(rt::CallMember(rs, u"Fields", CallKind::Get, {Variant(int32_t{0})}), u"Value", CallKind::Get);
}

}  // namespace

std::u16string BracketFieldName(std::u16string_view expression) {
  std::u16string e = rt::Trim(expression);
  if (e.size() >= 2 && e.front() == u'[' && e.back() == u']') return e;
  if (e.find_first_of(u"*+-/&()") != std::u16string::npos) return e;
  if (e.find(u' ') != std::u16string::npos) return u"[" + e + u"]";
  return e;
}

rt::Variant EvaluateDomainAggregate(const InterpreterSession& session, std::u16string_view functionName,
                                    std::u16string_view expression, std::u16string_view domain,
                                    std::u16string_view criteria) {
  const std::u16string name = rt::UpperCase(functionName);
  const std::u16string where = rt::Trim(criteria);
  const rt::ObjectPtr database = GetCurrentDb(session);
  if (!database) {
    rt::Raise(91, u"VbaInterpreter",
              u"There is no current database for " + std::u16string(functionName) + u": CurrentDb is Nothing.");
  }
  const Variant db(database);

  if (const std::u16string_view member = DatabaseMember(name); !member.empty()) {
    return rt::CallMember(db, member, CallKind::Method, {Variant(expression), Variant(domain), Variant(where)});
  }

  std::u16string sql = AggregateStatement(name, BracketFieldName(expression), BracketDomain(domain));
  if (sql.empty()) return Variant::Null();
  if (!where.empty()) sql += u" WHERE " + where;
  return RunAggregateStatement(db, sql, name == u"DCOUNT");
}

}  // namespace vba
