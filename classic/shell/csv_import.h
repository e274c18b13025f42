// Delimited text read into a table of the open database: the first record
// names the columns, every later record that is not blank is one row, and a
// table that does not exist yet is made with one TEXT(255) column per
// header field.
//
// The file is read whole as UTF-8 (a byte-order mark dropped) by the core's
// one delimited-text scanner, so a quoted field may hold commas, doubled
// quotes and line breaks; records end at CR LF, CR or LF. Values are written
// into the INSERT by the type of their column: text columns take every value
// quoted as it stands ("007" stays "007"), number columns a locale-free
// numeric literal, date columns a date literal; an empty field is Null.
// Rows the table refuses, and rows with more non-empty fields than the
// header has columns, are skipped and listed with their reasons.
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
// for CSV import: " + reason.
bool ImportCsvFile(ShellState& shell, const std::u16string& path, const std::u16string& tableName,
                   bool createWhenMissing,
                   int32_t& rowCount, std::u16string& errorText, std::vector<CsvSkippedRow>* skipped = nullptr);

}  // namespace classic
