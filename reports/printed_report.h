// A report as it is printed: what the Print/PDF command writes of the
// report the window shows (and of a plain table), whether as PDF or as HTML.
#pragma once

#include <string>
#include <vector>

namespace reports {

// One section of a printed report: a heading band (none when empty), rows
// of cell texts (one per column), footer lines.
struct PrintedSection {
  std::u16string heading;
  std::vector<std::vector<std::u16string>> rows;
  std::vector<std::u16string> footer;
};

struct PrintedReport {
  std::u16string title;
  std::u16string source;               // the header's "Source: " text
  std::vector<std::u16string> intro;   // lines above the table
  std::vector<std::u16string> columns; // the header row; none: no table
  std::vector<PrintedSection> sections;
  std::vector<std::u16string> closing; // lines below the table
};

}  // namespace reports
