/*
 * Turns the rows of the accounts table into JSON user records and back, and answers sign-in, role
 * and counting questions from those records. Reading takes the first accounts table the catalog
 * lists, or the sealed text while the protected runtime is active; after that callers handle
 * strings, not rows. CheckSignIn works on a list already loaded and touches no database, so
 * storing an upgraded salt and hash is left to its caller. SaveUsers replaces the complete list,
 * so changing one account means loading, editing and saving them together.
 */
#include "core/users_table.h"

#include "app/core_state.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/open_database.h"
#include "core/password_hash.h"
#include "core/internal_tables.h"
#include "engine/objects/database.h"
#include "engine/objects/recordset.h"

namespace core {

namespace {

// The name in this text has to stay the same as kUsersTable, because SaveUsers creates and empties
// the table through SQL text but opens it through the constant. IsActive is a short text, not a
// Boolean column: SaveUsers writes "1" or "0" there.
constexpr std::u16string_view kCreateUsersTable =
    u"CREATE TABLE [QD_SysUsers] ([UserId] COUNTER PRIMARY KEY, [Username] TEXT(64), [DisplayName] TEXT(128), "
    u"[Role] TEXT(24), [Salt] TEXT(32), [PasswordHash] TEXT(128), [IsActive] TEXT(4), [CreatedUtc] TEXT(32))";

// The active flag as stored: Null gives the default, a Boolean itself, a
// number (or a text that reads as one) non-zero, a word "true" or "yes".
bool ReadActiveFlag(const rt::Variant& v, bool defaultValue) {
  try {
    if (rt::IsNullOrEmpty(v)) return defaultValue;
    if (v.isBoolean()) return rt::ToBoolean(v);
    // Numbers are tested before words, so a stored "0" parses as 0 and gives false, and "1" gives
    // true. A text that is neither a number nor one of the two words, such as "on", gives false,
    // not the default.
    if (v.isNumberKind()) return rt::ToDouble(v) != 0;
    const std::u16string text = rt::Trim(rt::CStr(v));
    if (std::optional<double> n = rt::TryParseNumberText(text)) return *n != 0;
    return rt::TextEquals(text, u"true") || rt::TextEquals(text, u"yes");
  } catch (const rt::Error&) {
    return defaultValue;
  }
}

// Keeps the original error number, so callers can still tell the cause, and puts the table's name
// in front of the original description.
[[noreturn]] void RaiseUnreadable(std::u16string_view table, const rt::Error& e) {
  rt::Raise(e.number, u"LoadUsers",
            u"The user table " + std::u16string(table) + u" exists but cannot be read: " + e.description);
}

std::vector<std::u16string> SealedUsers(app::CoreState& core) {
  std::vector<std::u16string> list;
  const std::u16string& text = core.ProtectedRuntime.usersText;
  // Two characters or fewer can be no more than an empty object "{}"; likewise an array text under
  // three characters is at most "[]". Both mean no accounts, not an error.
  if (text.size() <= 2) return list;
  const std::u16string array = app::JsonGetArray(text, u"users");
  if (array.size() < 3) return list;
  // Records pass through as they were sealed, without the trimming and role mapping LoadUsersOf
  // applies, so readers of a record must do both themselves, as CheckSignIn does. Records with a
  // blank user name are dropped, as they are from the table.
  for (std::u16string& record : app::JsonSplitArray(array))
    if (!rt::Trim(app::JsonGetString(record, u"username")).empty()) list.push_back(std::move(record));
  return list;
}

}  // namespace

std::u16string BuildUserRecord(std::u16string_view username, std::u16string_view displayName,
                               std::u16string_view role, std::u16string_view salt, std::u16string_view passwordHash,
                               bool active, std::u16string_view createdUtc) {
  std::u16string r = u"{\"username\":\"";
  r += app::JsonEscape(username);
  r += u"\",\"displayName\":\"";
  r += app::JsonEscape(displayName);
  r += u"\",\"role\":\"";
  r += app::JsonEscape(role);
  r += u"\",\"salt\":\"";
  r += app::JsonEscape(salt);
  r += u"\",\"passwordHash\":\"";
  r += app::JsonEscape(passwordHash);
  // The flag is a bare JSON true or false, so this piece also closes the quote of passwordHash and
  // opens the one of createdUtc.
  r += active ? u"\",\"isActive\":true,\"createdUtc\":\"" : u"\",\"isActive\":false,\"createdUtc\":\"";
  r += app::JsonEscape(createdUtc);
  r += u"\"}";
  return r;
}

bool UserRecordActive(std::u16string_view record) { return app::JsonGetBool(record, u"isActive", true); }

std::shared_ptr<objects::Recordset> UsersTableName(app::CoreState& core, std::u16string& name) {
  return OpenFirstTable(core, {kUsersTable, kOlderUsersTable}, name);
}

void EnsureUsersTable(app::CoreState& core) { EnsureCoreTable(core, kUsersTable, kCreateUsersTable); }

std::vector<std::u16string> LoadUsersOf(objects::Database& db) {
  std::vector<std::u16string> list;
  for (std::u16string_view table : {kUsersTable, kOlderUsersTable}) {
    // The first table listed decides: an existing QD_SysUsers without rows gives an empty list,
    // and the older table is not consulted.
    if (!CatalogHasTable(db, table)) continue;
    std::shared_ptr<objects::Recordset> rs;
    // Opening and reading share one try block, so an error halfway through the rows discards the
    // records gathered so far instead of returning a shorter list.
    try {
      rs = OpenTable(db, table);
      for (; !rs->IsEOF(); rs->MoveNext()) {
        const std::u16string username = rt::Trim(FieldText(*rs, u"Username"));
        if (username.empty()) continue;
        // A Null flag counts as active, the same default UserRecordActive uses for a record
        // without the key.
        const bool active = ReadActiveFlag(FieldValue(*rs, u"IsActive"), true);
        list.push_back(BuildUserRecord(username, rt::Trim(FieldText(*rs, u"DisplayName")),
                                       NormalizeRole(FieldText(*rs, u"Role")), FieldText(*rs, u"Salt"),
                                       FieldText(*rs, u"PasswordHash"), active, FieldText(*rs, u"CreatedUtc")));
      }
    } catch (const rt::Error& e) {
      CloseQuietly(rs);
      RaiseUnreadable(table, e);
    }
    CloseQuietly(rs);
    return list;
  }
  return list;
}

std::vector<std::u16string> LoadUsers(app::CoreState& core) {
  auto db = CoreDatabase(core);
  if (!db) return {};
  if (core.ProtectedRuntime.active) return SealedUsers(core);
  return LoadUsersOf(*db);
}

SignInCheck CheckSignIn(const std::vector<std::u16string>& users, std::u16string_view username,
                        std::u16string_view password) {
  SignInCheck check;
  const std::u16string* account = nullptr;
  for (const std::u16string& u : users) {
    // The stored name is trimmed but the given one is compared as it comes. With duplicate names
    // the first record in the list is the one checked.
    if (rt::TextEquals(rt::Trim(app::JsonGetString(u, u"username")), username)) {
      account = &u;
      break;
    }
  }
  // Every attempt costs one hash of the current form, so the time taken
  // does not tell which names exist: a name that has no account is checked
  // against a hash no password gives, under a dummy salt; an account whose
  // hash is of an older form has it checked and the current form made under
  // a new salt, which replaces it when the password is right.
  static const std::u16string kDummySalt(24, u'0');
  static const std::u16string kDummyHash = UnmatchablePasswordHash();
  const std::u16string salt = account ? app::JsonGetString(*account, u"salt") : kDummySalt;
  const std::u16string stored = account ? app::JsonGetString(*account, u"passwordHash") : kDummyHash;
  bool passwordRight = false;
  if (IsCurrentPasswordHash(stored)) {
    passwordRight = VerifyPassword(password, salt, stored);
  } else {
    // The new hash is made before the old one is verified, whatever the result, so a wrong
    // password costs the same work as a right one. The upgrade fields are filled before the active
    // check below, so an ACCOUNT_DISABLED result can carry them too.
    const std::u16string newSalt = NewSalt();
    const std::u16string newHash = HashPassword(password, newSalt);
    passwordRight = VerifyPassword(password, salt, stored);
    if (passwordRight) {
      check.upgradedSalt = newSalt;
      check.upgradedHash = newHash;
    }
  }
  if (account) check.name = rt::Trim(app::JsonGetString(*account, u"username"));
  if (!account || !passwordRight) {
    check.code = u"INVALID_CREDENTIALS";
    check.message = u"Invalid username or password.";
    return check;
  }
  // A disabled account is named only to someone who knows its password.
  if (!UserRecordActive(*account)) {
    check.code = u"ACCOUNT_DISABLED";
    check.message = u"This user account is disabled. Contact an Administrator.";
    return check;
  }
  check.ok = true;
  check.role = NormalizeRole(app::JsonGetString(*account, u"role"));
  if (check.role.empty()) check.role = u"Viewer";
  check.displayName = rt::Trim(app::JsonGetString(*account, u"displayName"));
  if (check.displayName.empty()) check.displayName = check.name;
  return check;
}

void SaveUsers(app::CoreState& core, const std::vector<std::u16string>& records) {
  auto db = CoreDatabase(core);
  // Returns without an error, so a caller that must know whether the accounts were stored has to
  // test for a writable database itself.
  if (!db || !IsDatabaseWritable(core)) return;
  // The table is made in the same transaction as its rows: a refused save
  // leaves no table behind.
  db->BeginTrans();
  std::shared_ptr<objects::Recordset> rs;
  const OwnTableWriter writer(kUsersTable);
  try {
    EnsureUsersTable(core);
    // Accounts missing from records are gone after the commit, and an empty list leaves an empty
    // table.
    ExecuteSql(*db, u"DELETE FROM [QD_SysUsers]");
    rs = OpenTable(*db, kUsersTable);
    for (const std::u16string& record : records) {
      const app::JsonDoc doc{record};
      rs->AddNew();
      SetField(*rs, u"Username", rt::Trim(app::JsonGetString(doc, u"username")));
      SetField(*rs, u"DisplayName", rt::Trim(app::JsonGetString(doc, u"displayName")));
      // An unknown role word is stored as an empty text, which CheckSignIn later reads as
      // "Viewer".
      SetField(*rs, u"Role", NormalizeRole(app::JsonGetString(doc, u"role")));
      // Salt and hash are stored untrimmed, since VerifyPassword needs them exactly as they were
      // made.
      SetField(*rs, u"Salt", app::JsonGetString(doc, u"salt"));
      SetField(*rs, u"PasswordHash", app::JsonGetString(doc, u"passwordHash"));
      SetField(*rs, u"IsActive", std::u16string(app::JsonGetBool(doc, u"isActive", true) ? u"1" : u"0"));
      SetField(*rs, u"CreatedUtc", app::JsonGetString(doc, u"createdUtc"));
      rs->Update();
    }
    rs->Close();
    db->CommitTrans();
  } catch (...) {
    // rs is still null when creating or emptying the table failed. The quiet close and rollback
    // let the first error reach the caller.
    CloseQuietly(rs);
    RollbackQuietly(*db);
    throw;
  }
}

std::u16string NormalizeRole(std::u16string_view word) {
  struct RoleWord {
    std::u16string_view word, role;
  };
  static constexpr RoleWord kWords[] = {
      {u"admin", u"Admin"},       {u"administrator", u"Admin"}, {u"operator", u"Operator"},
      {u"dataentry", u"Operator"}, {u"user", u"Operator"},       {u"editor", u"Operator"},
      {u"viewer", u"Viewer"},     {u"readonly", u"Viewer"},     {u"guest", u"Viewer"},
  };
  // " DataEntry " becomes "dataentry" and gives "Operator". The results are themselves words of
  // the table once lowered, so mapping a role a second time changes nothing.
  const std::u16string w = rt::LowerCase(rt::Trim(word));
  for (const RoleWord& r : kWords)
    if (rt::TextEquals(w, r.word)) return std::u16string(r.role);
  return {};
}

int32_t CountActiveUsers(app::CoreState& core, int32_t& admins) {
  admins = 0;
  int32_t active = 0;
  for (const std::u16string& record : LoadUsers(core)) {
    // Disabled administrators are left out of both counts: an active Admin, a disabled Admin and
    // an active Viewer give 2 with admins at 1.
    if (!UserRecordActive(record)) continue;
    ++active;
    if (rt::LowerCase(NormalizeRole(app::JsonGetString(record, u"role"))) == u"admin") ++admins;
  }
  return active;
}

bool TableExists(objects::Database* db, std::u16string_view table) {
  return db && !rt::Trim(table).empty() && CatalogHasTable(*db, rt::Trim(table));
}

void ClearTableRows(objects::Database* db, std::u16string_view table) {
  if (!TableExists(db, table)) return;
  const OwnTableWriter writer(table);
  rt::ErrState err;
  // A failure of the statement is kept in err instead of ending the function, so the row-by-row
  // pass below still runs.
  rt::Step(err, [&] { ExecuteSql(*db, u"DELETE FROM [" + std::u16string(table) + u"]"); });
  std::shared_ptr<objects::Recordset> rs = rt::StepOr(err, std::shared_ptr<objects::Recordset>(), [&] {
    return OpenTable(*db, table);
  });
  if (rs) {
    // Rows the statement left (a table it could not reach) go one by one.
    // A deleted row's place is taken by the next one; a row that refuses is
    // stepped over.
    while (!rt::StepOr(err, true, [&] { return rs->IsEOF(); })) {
      if (!rt::Step(err, [&] { rs->Delete(); }) && !rt::Step(err, [&] { rs->MoveNext(); })) break;
    }
    CloseQuietly(rs);
  }
  err.clear();
}

}  // namespace core
