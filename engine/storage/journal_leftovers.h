// Temporary journal files left behind by a process that stopped between
// creating a journal under its temporary name and publishing it.
#pragma once

#include <string>

namespace storage {

// Deletes every "<database file>.journal.<12 hexadecimal digits>.tmp" beside
// the database, when no writer is at work on it (the page-0 lock that every
// transaction holds while its journal is made is free). Returns how many were
// deleted; failures to delete are left for the next open.
int RemoveJournalLeftovers(const std::u16string& databasePath);

}  // namespace storage
