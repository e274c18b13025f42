// What a kept statement was planned against: the tables and saved queries
// it names, each with a stamp of its definition as the statement was made.
// A schema change drops only the statements whose stamps no longer agree
// with the catalog (PreparedStatementCache::DropStale), or that name the
// changed object (DropReading).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace objects {
class Database;
}

namespace sql {

struct DefinitionStamp {
  std::u16string Name;  // upper case, trimmed
  uint64_t Stamp = 0;   // DefinitionStampOf
};

// A hash of what a plan reads of the object of that name: a saved query's
// SQL text; a table's columns and indexes with the page of its definition
// and its link (not its row count or next number, which rows move); 0 when
// the name is neither.
uint64_t DefinitionStampOf(objects::Database& db, std::u16string_view name);

// Adds name to reads, stamped now, unless it is there already.
void NoteRead(objects::Database& db, std::u16string_view name, std::vector<DefinitionStamp>& reads);

// Whether every stamp still agrees with the catalog; memo keeps the stamps
// worked out so far by name, for one pass over many statements.
bool StampsCurrent(objects::Database& db, const std::vector<DefinitionStamp>& reads,
                   std::unordered_map<std::u16string, uint64_t>& memo);

// Whether reads names the object (name in upper case, trimmed).
bool ReadsName(const std::vector<DefinitionStamp>& reads, std::u16string_view upperName);

}  // namespace sql
