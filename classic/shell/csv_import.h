// Delimited text read into a table of the open database: the first record
// names the columns, every later record that is not blank is one row, and a
// table that does not exist yet is made with one TEXT(255) column per
// header field.
//
// The file is read as UTF-8 (a byte-order mark dropped) and its records are
// written one at a time by the core's delimited import (core/delimited_import.h,
// the same reader and writing path as data.importDelimited), so a quoted
// field may hold commas, doubled quotes and line breaks; records end at
// CR LF, CR or LF. Each value goes through the field value conversion of its
// column: text columns take it as it stands ("007" stays "007"), number,
// Yes/No and date columns their typed value; a blank field is Null. The
// rows go in transactions of many records, each record undone alone when
// the table refuses it. Rows the table refuses, rows with more non-empty
// fields than the header has columns and rows with a value for a column the
// table lacks are skipped and listed with their reasons.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace classic {

struct ShellState;

struct CsvSkippedRow {
  int32_t line = 0;  // the file line the record starts on, from 1
  std::u16string reason;
};

// Imports the file into the table; true when the file was read to its end
// (rows may have been skipped: see skipped). The error texts:
// "No database open.", "CSV file not found: " + path, "Cannot open CSV
// file: " + reason, "CSV file is empty.", "Invalid CSV header." (a header
// field empty after trimming, or holding "]") and "Failed to create table
// for CSV import: " + reason; an import that stops part way (the table
// cannot be opened, a commit fails) says "CSV import into [table] stopped: "
// and why.
bool ImportCsvFile(ShellState& shell, const std::u16string& path, const std::u16string& tableName,
                   bool createWhenMissing,
                   int32_t& rowCount, std::u16string& errorText, std::vector<CsvSkippedRow>* skipped = nullptr);

}  // namespace classic
