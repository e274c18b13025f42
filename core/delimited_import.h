// Appending delimited records to a table: the work of data.importDelimited
// below its request, so that the benchmark runs the same code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/delimited_text.h"
#include "core/internal_tables.h"

namespace objects {
class Database;
}

namespace sys {
class StopSignal;
}  // namespace sys

namespace core {

struct DelimitedImport {
  int32_t stored = 0, failed = 0;
  std::u16string firstError;  // the first refused record's problem, with its row number
};

// Records after which the import commits and begins its next transaction.
inline constexpr int32_t kImportRecordsPerTransaction = 10000;

// Appends records[1..] (records[0] is the header of column names) to the
// table, each value through the field value conversion. The records are
// written in transactions of kImportRecordsPerTransaction records; a record
// the table refuses is undone alone (its write is a savepoint inside the
// transaction), skipped and counted. Raises what stops the import (the
// table cannot be opened, a commit fails): the records of the transaction
// in progress are then rolled back, those committed before stay; stops
// with error 18 between records where stop comes up (none: never).
DelimitedImport ImportDelimitedRecords(objects::Database& db, std::u16string_view table,
                                       const std::vector<DelimitedRecord>& records, InternalTableWatch& watch,
                                       const sys::StopSignal* stop = nullptr);

}  // namespace core
