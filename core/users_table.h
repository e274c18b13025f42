// The user accounts of database security, kept in the program's own table
// QD_SysUsers inside the user's database (an older ~QDUsers is read when the
// new table is missing, and only emptied, never written).
//
// Accounts travel as JSON user records, always with the keys
//   {"username","displayName","role","salt","passwordHash","isActive","createdUtc"}
// in this order. In a protected runtime the accounts come from the sealed
// users text held in memory, never from the table.
//
// A users table that exists but cannot be read is not "no users": LoadUsers
// and CountActiveUsers raise then, so that callers keep security on and
// refuse sign-in and saves instead of treating the database as open to all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace objects {
class Database;
class Recordset;
}  // namespace objects

namespace app {
struct CoreState;
}  // namespace app

namespace core {

inline constexpr std::u16string_view kUsersTable = u"QD_SysUsers";
inline constexpr std::u16string_view kOlderUsersTable = u"~QDUsers";

// An open recordset over the users table, or null; name receives
// "QD_SysUsers", "~QDUsers" or "". Never raises.
std::shared_ptr<objects::Recordset> UsersTableName(app::CoreState& core, std::u16string& name);

// Creates QD_SysUsers on a writable open database that lacks it.
void EnsureUsersTable(app::CoreState& core);

// Every account with a user name, in table order. Raises when a users table
// exists but cannot be opened or read.
std::vector<std::u16string> LoadUsers(app::CoreState& core);
// The accounts of the users table of a database (LoadUsers without the
// protected runtime's sealed list); raises as LoadUsers does.
std::vector<std::u16string> LoadUsersOf(objects::Database& db);

// The outcome of a sign-in against the accounts: ok with the account's name
// as stored, its display name and role (an unknown role reads as "Viewer"),
// or code and message of the refusal ("INVALID_CREDENTIALS" for an unknown
// name or a wrong password alike, "ACCOUNT_DISABLED"). A right password
// whose stored hash is of an older form also gives the salt and hash of
// the current form that replace it (core/password_hash.h).
struct SignInCheck {
  bool ok = false;
  std::u16string code, message;
  std::u16string name, displayName, role;
  std::u16string upgradedSalt, upgradedHash;
};
SignInCheck CheckSignIn(const std::vector<std::u16string>& users, std::u16string_view username,
                        std::u16string_view password);

// Replaces the table's content with the records, in one transaction that is
// rolled back when any row fails. Nothing on a read-only database.
void SaveUsers(app::CoreState& core, const std::vector<std::u16string>& records);

// "Admin", "Operator", "Viewer" or "" for a role word.
std::u16string NormalizeRole(std::u16string_view word);

// The number of active accounts; admins receives the active administrators.
// Raises as LoadUsers does.
int32_t CountActiveUsers(app::CoreState& core, int32_t& admins);

// True when the database's catalog lists the table.
bool TableExists(objects::Database* db, std::u16string_view table);
// Deletes every row of one of the program's own tables (as its
// OwnTableWriter); nothing is reported.
void ClearTableRows(objects::Database* db, std::u16string_view table);

// One JSON user record.
std::u16string BuildUserRecord(std::u16string_view username, std::u16string_view displayName,
                               std::u16string_view role, std::u16string_view salt, std::u16string_view passwordHash,
                               bool active, std::u16string_view createdUtc);
// The record's "isActive"; missing or unreadable counts as active.
bool UserRecordActive(std::u16string_view record);

}  // namespace core
