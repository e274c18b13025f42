// Domain functions: one value from a table or saved query filtered by a
// criteria text. Each front runs "SELECT * FROM [domain] WHERE criteria"
// through the context's SELECT executor and folds the rows with the
// aggregate evaluator. The expression names a field of the domain
// (optionally bracketed or qualified) or is "*".
#pragma once

#include <cstdint>
#include <string_view>

#include "automation/variant.h"
#include "engine/sql/expr_context.h"

namespace sql {

// What a domain function folds the rows into.
enum class DomainKind : uint8_t { Lookup, Sum, Count, Min, Max };

// Raises, with the source "Database." + the kind's name (LOOKUP, SUM,
// COUNT, MIN, MAX), 3078 on the object-error base for an empty domain and
// 3265 on the base for an expression that names no field; errors of the
// SELECT pass through. Without rows: COUNT gives 0, the others Null.
rt::Variant RunDomainAggregate(const ExprContext& ctx, DomainKind kind, std::u16string_view expression,
                               std::u16string_view domain, std::u16string_view criteria);
// The same for a kind named in upper case ("LOOKUP", "SUM", "COUNT", "MIN"
// or "MAX"), for callers holding a name; another name gives Null over rows.
rt::Variant RunDomainAggregate(const ExprContext& ctx, std::u16string_view aggregate, std::u16string_view expression,
                               std::u16string_view domain, std::u16string_view criteria);

rt::Variant DLookup(const ExprContext& ctx, std::u16string_view expression, std::u16string_view domain,
                    std::u16string_view criteria = {});
rt::Variant DSum(const ExprContext& ctx, std::u16string_view expression, std::u16string_view domain,
                 std::u16string_view criteria = {});
rt::Variant DCount(const ExprContext& ctx, std::u16string_view expression, std::u16string_view domain,
                   std::u16string_view criteria = {});
rt::Variant DMin(const ExprContext& ctx, std::u16string_view expression, std::u16string_view domain,
                 std::u16string_view criteria = {});
rt::Variant DMax(const ExprContext& ctx, std::u16string_view expression, std::u16string_view domain,
                 std::u16string_view criteria = {});

}  // namespace sql
