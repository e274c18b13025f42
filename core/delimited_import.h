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

// A record the import skipped: the line of the text it starts on and why.
struct SkippedRecord {
  int32_t line = 0;
  std::u16string problem;
};

struct DelimitedImportRules {
  // A record with a value past the header's columns, or one for a column the
  // table lacks, is skipped instead of stored without that value.
  bool strictColumns = false;
  // When set, every skipped record is added here.
  std::vector<SkippedRecord>* skipped = nullptr;
};

// Records after which the import commits and begins its next transaction.
inline constexpr int32_t kImportRecordsPerTransaction = 10000;

// Appends the records the reader gives to the table, after `header` (the
// column names, the text's first record, already read), each value through
// the field value conversion. Records are numbered from 1 after the header
// in the problems. The records are read one at a time and written in
// transactions of kImportRecordsPerTransaction records; a record the table
// refuses is undone alone (its write is a savepoint inside the transaction),
// skipped and counted. Raises what stops the import (the table cannot be
// opened, a commit fails): the records of the transaction in progress are
// then rolled back, those committed before stay; stops with error 18
// between records where stop comes up (none: never). A header column with a
// blank name, or naming an AutoNumber, takes no values.
DelimitedImport ImportDelimitedRecords(objects::Database& db, std::u16string_view table,
                                       const std::vector<std::u16string>& header, DelimitedReader& records,
                                       InternalTableWatch& watch, const sys::StopSignal* stop = nullptr,
                                       const DelimitedImportRules& rules = {});

}  // namespace core
