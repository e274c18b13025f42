// The SQL layer's part of the record checks: evaluating a column's
// validation rule on the row being saved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "engine/storage/table_def.h"

namespace objects {
class Database;
}

namespace sql {

// True when the row passes the rule of column `column`. A rule that begins
// with a comparison or with BETWEEN, LIKE, IN or IS applies to the column
// ("> 0", "Between 1 And 9", "Like 'A*'"); any other rule is a condition
// over the row's columns ("[Start] <= [End]"). A missing value passes a rule
// that does not test for Null.
bool EvaluateValidationRule(objects::Database* db, const storage::TableDescriptor& table,
                            const std::vector<rt::Variant>& row, int32_t column, const std::u16string& rule);

}  // namespace sql
