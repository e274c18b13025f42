// The rows of a table recordset that reads them from the table's data pages
// when they are asked for, instead of all of them when it opens.
//
// The recordset's RecordCount is the row count the table's definition page
// holds. A position is found by counting the live rows of data pages (their
// slot tables, no row decoded) from the nearer end of the usage map's page
// list: the pages counted from the front and from the back stay known, each
// with the position of its first row. Rows are decoded a page at a time,
// when a value is read, and the last few pages decoded are kept.
//
// Every read of the file holds the read lock (CommittedRead). Pages are
// counted once: rows another process adds later to a counted page are not
// seen. A decoded page is read as it was while it stays among those kept; a
// row another process deleted keeps its place, and once its page is decoded
// again it reads as deleted (3167 "Record is deleted."); an update of it
// before that fails as for a recordset holding its rows (3197). When the
// counts contradict the stored row count (the pages counted from both ends
// overlap, or all pages counted give another total), the recordset reads
// every row into memory and goes on from there, as one read at open would
// have.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/objects/recordset.h"

namespace objects {

struct LazyTableRows {
  // The page list is read when a row is first looked for, not at open.
  bool listed = false;
  std::vector<int32_t> pages;                // data pages, usage-map order
  std::vector<int32_t> live;                 // live rows of each page, -1 until counted
  std::vector<int64_t> start;                // position of each counted page's first row
  std::vector<std::vector<int16_t>> slots;   // home slots of each counted page's rows, ascending
  size_t front = 0;                          // pages [0, front) are counted
  size_t back = 0;                           // pages [back, pages.size()) are counted
  // Decoded pages, the least recently used replaced first; a row that is
  // gone from its slot is nullopt.
  struct DecodedPage {
    size_t index = 0;
    std::vector<std::optional<RowData>> rows;
    uint64_t used = 0;
  };
  std::vector<DecodedPage> decoded;
  // The largest whole number of each autonumber column among the stored
  // rows, found by AddNew's first scan and raised by the rows added through
  // the recordset.
  std::vector<std::optional<int64_t>> largestNumber;
  uint64_t clock = 0;
  // Every row was read into the recordset's row list (shared with clones),
  // which serves from then on.
  bool materialized = false;
};

inline constexpr size_t kLazyDecodedPages = 8;

}  // namespace objects
