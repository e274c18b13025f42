// The classic window's own domain aggregates: DLookup, DCount, DSum, DAvg,
// DMin and DMax written as one SELECT each and run on the window's open
// database. What goes wrong while running (no database, a missing table, bad
// criteria, no row, a Null) gives the function's neutral value. An
// expression the column rule would have to bracket although it is not a
// plain name (a*b, Len(City)) is refused with error 3075: bracketed, it would
// name a field that does not exist and silently give the neutral value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "automation/variant.h"

namespace objects {
class Database;
}

namespace classic {

enum class DomainFunction { Lookup, Count, Sum, Avg, Min, Max };

// The user-facing name: "DLookup", "DCount", ...
std::u16string_view DomainFunctionName(DomainFunction f);

// The statement the function runs; raises 3075 for a column it cannot place.
std::u16string DomainStatement(DomainFunction f, std::u16string_view expression, std::u16string_view domain,
                               std::u16string_view criteria);

rt::Variant DomainLookup(const std::shared_ptr<objects::Database>& db, std::u16string_view expression, std::u16string_view domain, std::u16string_view criteria);
int32_t DomainCount(const std::shared_ptr<objects::Database>& db, std::u16string_view expression, std::u16string_view domain, std::u16string_view criteria);
double DomainSum(const std::shared_ptr<objects::Database>& db, std::u16string_view expression, std::u16string_view domain, std::u16string_view criteria);
double DomainAvg(const std::shared_ptr<objects::Database>& db, std::u16string_view expression, std::u16string_view domain, std::u16string_view criteria);
rt::Variant DomainMin(const std::shared_ptr<objects::Database>& db, std::u16string_view expression, std::u16string_view domain, std::u16string_view criteria);
rt::Variant DomainMax(const std::shared_ptr<objects::Database>& db, std::u16string_view expression, std::u16string_view domain, std::u16string_view criteria);

}  // namespace classic
