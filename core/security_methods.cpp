// The security methods: security.getStatus, security.login, security.logout,
// security.listUsers, security.saveUser, security.deleteUser and
// security.disable.
//
// Security is per database: on while the open database has an active
// account (or an unreadable users table), off otherwise, when every caller
// works as "Admin". A signed-in account that is demoted, disabled or deleted
// loses its rights at once.
#include <exception>
#include <vector>

#include "app/core_state.h"
#include "app/crash_log.h"
#include "app/errors.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/method_call.h"
#include "core/method_handlers.h"
#include "core/open_database.h"
#include "core/password_hash.h"
#include "core/sign_in_delay.h"
#include "core/users_table.h"
#include "sys/error.h"
#include "sys/fs.h"

namespace core {

namespace {

// Compared with the size of the UTF-16 text as sent, without trimming, so blanks count and a
// character outside the basic plane counts as two.
constexpr size_t kMinPasswordChars = 4;

std::u16string RecordText(const std::u16string& record, std::u16string_view key) {
  return app::JsonGetString(record, key);
}
// Names are trimmed before they are compared or listed, so blanks around a stored name do not make
// it a different account.
std::u16string RecordName(const std::u16string& record) { return rt::Trim(RecordText(record, u"username")); }
// Both conditions matter to the last-administrator checks: a disabled Admin cannot sign in to
// manage accounts and therefore does not count.
bool IsActiveAdmin(const std::u16string& record) {
  return UserRecordActive(record) && NormalizeRole(RecordText(record, u"role")) == u"Admin";
}

// Leaves SecurityEnabled as it is. While security is on, an empty role is what marks the session
// as not signed in, so the role has to be cleared together with the names.
void SignOut(app::CoreState& core) {
  app::SecurityState& s = core.Security;
  s.SignedInUser.clear();
  s.SignedInDisplayName.clear();
  s.SignedInRole.clear();
}

bool IsSignedInAs(app::CoreState& core, std::u16string_view username) {
  const app::SecurityState& s = core.Security;
  // A name can be present while security is off, because a login without any accounts stores the
  // name it was given. Such a name does not count as a signed-in account.
  return s.SecurityEnabled && !s.SignedInUser.empty() && rt::TextEquals(s.SignedInUser, username);
}

}  // namespace

void HandleSecurityGetStatus(const MethodCall& call) {
  app::CoreState& core = call.Core();
  // Both counts start at zero, so they are reported as 0 when the table cannot be read and the
  // status is still answered.
  int32_t admins = 0, active = 0;
  try {
    active = CountActiveUsers(core, admins);
  } catch (const rt::Error& e) {
    // An unreadable users table keeps security on; nothing can be counted.
    app::AppendLog(u"WARN", u"HandleSecurityGetStatus", u"The users table could not be read: " + e.description);
  }
  const app::SecurityState& s = core.Security;
  // With security off every caller counts as authenticated. With it on, a role must be set, which
  // a successful login does and SignOut undoes.
  const bool authenticated = !s.SecurityEnabled || !s.SignedInRole.empty();
  call.Result(u"{\"enabled\":" + app::JsonBool(s.SecurityEnabled) + u",\"authenticated\":" +
              app::JsonBool(authenticated) + u",\"username\":\"" + app::JsonEscape(s.SignedInUser) +
              u"\",\"displayName\":\"" + app::JsonEscape(s.SignedInDisplayName) + u"\",\"role\":\"" +
              app::JsonEscape(s.SecurityEnabled ? s.SignedInRole : u"Admin") + u"\",\"activeUserCount\":" +
              rt::IntToText(active) + u",\"activeAdminCount\":" + rt::IntToText(admins) + u"}");
}

namespace {

// Reads the session and not the request, so the caller must have stored the signed-in account
// before asking for the answer.
std::u16string SignedInAnswer(app::CoreState& core) {
  const app::SecurityState& s = core.Security;
  return u"{\"authenticated\":true,\"username\":\"" + app::JsonEscape(s.SignedInUser) + u"\",\"displayName\":\"" +
         app::JsonEscape(s.SignedInDisplayName) + u"\",\"role\":\"" + app::JsonEscape(s.SignedInRole) + u"\"}";
}

// The database file a sign-in is made on, as the same text for every path
// that names it (links resolved).
std::u16string SignInSource(const std::u16string& databasePath) {
  try {
    return rt::Utf8ToUtf16(sys::CanonicalPath(rt::Utf16ToUtf8(databasePath)));
  } catch (const sys::SysError&) {
    // A path that cannot be resolved is used as it stands, so failures are still counted, though
    // only under that spelling.
    return databasePath;
  }
}

// The account that just signed in with a hash of an older form gets the
// current form in its place; where the accounts cannot be written (a
// read-only database, a protected runtime's sealed list) the older form
// stays, and a failed write is logged without failing the sign-in.
void ReplaceOlderHash(app::CoreState& core, const std::vector<std::u16string>& users, const SignInCheck& check) {
  if (core.ProtectedRuntime.active || !IsDatabaseWritable(core)) return;
  std::vector<std::u16string> records;
  // SaveUsers gets the whole list, so the other records are passed on unchanged and in their old
  // order.
  for (const std::u16string& u : users) {
    if (!rt::TextEquals(RecordName(u), check.name)) {
      records.push_back(u);
      continue;
    }
    // Salt and hash have to be replaced together, since a hash can only be verified under the salt
    // it was made with. Name, role, active state and creation time are carried over from the old
    // record.
    records.push_back(BuildUserRecord(RecordText(u, u"username"), RecordText(u, u"displayName"),
                                      RecordText(u, u"role"), check.upgradedSalt, check.upgradedHash,
                                      UserRecordActive(u), RecordText(u, u"createdUtc")));
  }
  try {
    SaveUsers(core, records);
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    app::AppendLog(u"WARN", u"SecurityLogin",
                   u"The password hash of '" + check.name + u"' could not be replaced by the current form: " +
                       e.description);
  }
}

}  // namespace

// Reads the accounts, asks whether the caller still has to wait, and only then checks the
// password. The outcome is noted for the delay before the session changes, and a refused attempt
// leaves the session as it was.
void HandleSecurityLogin(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string username = rt::Trim(call.Param(u"username"));
  // The password is not trimmed, unlike the name, because blanks are part of it and change the
  // hash.
  const std::u16string password = call.Param(u"password");
  if (username.empty()) {
    call.Error(u"INVALID_CREDENTIALS", 3033, u"SECURITY", u"Username is required.");
    return;
  }
  std::vector<std::u16string> users;
  try {
    users = LoadUsers(core);
  } catch (const rt::Error& e) {
    // An unreadable table must end here and not pass for an empty one, since an empty list means
    // that security is off.
    call.Error(u"SECURITY_STORE_UNREADABLE", e.number, u"SECURITY", e.description);
    return;
  }
  app::SecurityState& s = core.Security;
  // Without accounts there is nothing to check a password against. Security is off and the caller
  // works as Admin under the name given.
  if (users.empty()) {
    s.SecurityEnabled = false;
    s.SignedInUser = username;
    s.SignedInDisplayName = username;
    s.SignedInRole = u"Admin";
    call.Result(SignedInAnswer(core));
    return;
  }
  // Failures count per user name and database file, for every core of the
  // user; an attempt before its time is refused unchecked.
  const std::u16string source = SignInSource(core.ActivePath);
  if (const uint64_t wait = SignInWaitMs(username, source)) {
    call.Error(u"LOGIN_DELAYED", 3033, u"SECURITY",
               u"Too many failed sign-in attempts. Try again in " + rt::IntToText(static_cast<int64_t>((wait + 999) / 1000)) +
                   u" seconds.");
    return;
  }
  const SignInCheck check = CheckSignIn(users, username, password);
  if (!check.ok) {
    // An empty name in the check means that no account matched, so the log shows the name as
    // typed. The reasons are told apart here for the log; the caller gets the code and message
    // chosen by CheckSignIn.
    if (check.name.empty())
      app::AppendLog(u"WARN", u"SecurityLogin", u"Failed login (unknown user): " + username);
    else if (check.code == u"ACCOUNT_DISABLED")
      app::AppendLog(u"WARN", u"SecurityLogin", u"Failed login (disabled account): " + check.name);
    else
      app::AppendLog(u"WARN", u"SecurityLogin", u"Failed login (bad password) for user: " + check.name);
    // Every failed check counts, including those for unknown names and disabled accounts.
    NoteSignInFailure(username, source);
    call.Error(check.code, 3033, u"SECURITY", check.message);
    return;
  }
  NoteSignInSuccess(username, source);
  // The upgraded hash is filled in only when there is something to replace. The password has
  // already been accepted at this point, so a failed rewrite must not undo the sign-in.
  if (!check.upgradedHash.empty()) ReplaceOlderHash(core, users, check);
  const std::u16string& name = check.name;
  const std::u16string& role = check.role;
  s.SecurityEnabled = true;
  // The session takes the name from the check and not the one typed, so later comparisons and
  // answers use the account's own name.
  s.SignedInUser = name;
  s.SignedInDisplayName = check.displayName;
  s.SignedInRole = role;
  app::AppendLog(u"INFO", u"SecurityLogin", u"Signed in user '" + name + u"' with role=" + role);
  call.Result(SignedInAnswer(core));
}

void HandleSecurityLogout(const MethodCall& call) {
  app::CoreState& core = call.Core();
  app::SecurityState& s = core.Security;
  // Copied before SignOut clears the field; a reference would leave the log line without a name.
  const std::u16string name = s.SignedInUser;
  SignOut(core);
  // With security off every caller works as Admin, so the role that SignOut has just cleared must
  // be put back.
  if (!s.SecurityEnabled) s.SignedInRole = u"Admin";
  if (!name.empty()) app::AppendLog(u"INFO", u"SecurityLogout", u"Signed out user '" + name + u"'");
  call.Result(u"{\"loggedOut\":true,\"securityEnabled\":" + app::JsonBool(s.SecurityEnabled) + u"}");
}

void HandleSecurityListUsers(const MethodCall& call) {
  app::CoreState& core = call.Core();
  std::u16string items;
  // The salt and the password hash of a record are left out of the answer. An error from LoadUsers
  // is not caught here and passes to whoever called the handler.
  for (const std::u16string& u : LoadUsers(core)) {
    if (!items.empty()) items += u',';
    items += u"{\"username\":\"" + app::JsonEscape(RecordName(u)) + u"\",\"displayName\":\"" +
             app::JsonEscape(rt::Trim(RecordText(u, u"displayName"))) + u"\",\"role\":\"" +
             app::JsonEscape(NormalizeRole(RecordText(u, u"role"))) + u"\",\"isActive\":" +
             app::JsonBool(UserRecordActive(u)) + u",\"createdUtc\":\"" +
             app::JsonEscape(RecordText(u, u"createdUtc")) + u"\"}";
  }
  call.Result(u"{\"enabled\":" + app::JsonBool(core.Security.SecurityEnabled) + u",\"users\":[" + items +
              u"]}");
}

// Builds the complete new list in memory, counts the active Admins in it, and writes it only when
// every check has passed. Each early return therefore leaves the stored accounts untouched. The
// session is adjusted after the write, so a write that raises does not change it.
void HandleSecuritySaveUser(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string username = rt::Trim(call.Param(u"username"));
  std::u16string displayName = rt::Trim(call.Param(u"displayName"));
  const std::u16string role = NormalizeRole(call.Param(u"role"));
  const std::u16string password = call.Param(u"password");
  const bool active = call.ParamBool(u"isActive", true);
  // NormalizeRole gives an empty text for a role it does not know, so one test covers both a
  // missing and an invalid role.
  if (username.empty() || role.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION",
               u"username and valid role (Admin / Operator / Viewer) are required.");
    return;
  }
  if (displayName.empty()) displayName = username;
  try {
    const std::vector<std::u16string> users = LoadUsers(core);
    const bool first = users.empty();
    if (first) {
      // Saving the first account turns security on, so it must be an account that can manage the
      // others. An inactive Admin or an Operator would leave nobody able to do so.
      if (role != u"Admin" || !active) {
        call.Error(u"ADMIN_REQUIRED", 3033, u"VALIDATION", u"The first security user must be an active Admin account.");
        return;
      }
      if (password.size() < kMinPasswordChars) {
        call.Error(u"WEAK_PASSWORD", 3001, u"VALIDATION", u"Password must be at least 4 characters.");
        return;
      }
    }
    std::vector<std::u16string> list;
    int32_t admins = 0;
    bool matched = false;
    // Admins are counted in the list as it will be saved, not as it was: other accounts count by
    // their stored record, the matching one by its new role and state.
    for (const std::u16string& u : users) {
      if (!rt::TextEquals(RecordName(u), username)) {
        list.push_back(u);
        admins += IsActiveAdmin(u) ? 1 : 0;
        continue;
      }
      matched = true;
      std::u16string created = RecordText(u, u"createdUtc");
      // A record without a creation time gets the present time, while an existing one is kept
      // through every later change.
      if (created.empty()) created = LocalTimeStamp();
      std::u16string salt = RecordText(u, u"salt"), hash = RecordText(u, u"passwordHash");
      // An empty password means no change, so the stored salt and hash stay and a role or display
      // name can be edited without knowing the password. A new password also gets a new salt.
      if (!password.empty()) {
        if (password.size() < kMinPasswordChars) {
          call.Error(u"WEAK_PASSWORD", 3001, u"VALIDATION", u"New password must be at least 4 characters.");
          return;
        }
        salt = NewSalt();
        hash = HashPassword(password, salt);
      }
      list.push_back(BuildUserRecord(username, displayName, role, salt, hash, active, created));
      admins += (active && role == u"Admin") ? 1 : 0;
    }
    // For a new account the password is compulsory: an empty one has size 0 and is refused here,
    // where an existing account would have kept its old password.
    if (!matched) {
      if (password.size() < kMinPasswordChars) {
        call.Error(u"WEAK_PASSWORD", 3001, u"VALIDATION", u"Password must be at least 4 characters for a new user.");
        return;
      }
      const std::u16string salt = NewSalt();
      list.push_back(
          BuildUserRecord(username, displayName, role, salt, HashPassword(password, salt), active, LocalTimeStamp()));
      admins += (active && role == u"Admin") ? 1 : 0;
    }
    // Example: with one active Admin, saving that account as Operator gives a count of 0 and is
    // refused. With a second active Admin the count is 1 and the change goes through.
    if (admins == 0) {
      call.Error(u"LAST_ADMIN_PROTECTED", 3033, u"SECURITY", u"Cannot demote or disable the last active Admin account.",
                 u"", username);
      return;
    }
    SaveUsers(core, list);
    app::SecurityState& s = core.Security;
    // The first account turns security on, and the caller becomes that account at once instead of
    // being locked out until the next login.
    if (first || !s.SecurityEnabled) {
      s.SecurityEnabled = true;
      s.SignedInUser = username;
      s.SignedInDisplayName = displayName;
      s.SignedInRole = u"Admin";
    } else if (IsSignedInAs(core, username)) {
      // The signed-in account's new rights hold from this request on.
      if (active) {
        s.SignedInDisplayName = displayName;
        s.SignedInRole = role;
      } else {
        // An account that has just disabled itself is signed out, so currentUser and currentRole
        // in the answer below are empty.
        SignOut(core);
      }
    }
    app::AppendLog(u"INFO", u"SecuritySaveUser",
                   u"Saved user '" + username + u"' (Role=" + role + u", Active=" + app::TrueFalseText(active) +
                       u", TotalUsers=" + rt::IntToText(static_cast<int64_t>(list.size())) + u")");
    call.Result(u"{\"saved\":true,\"username\":\"" + app::JsonEscape(username) + u"\",\"role\":\"" +
                app::JsonEscape(role) + u"\",\"securityEnabled\":true,\"currentUser\":\"" +
                app::JsonEscape(s.SignedInUser) + u"\",\"currentRole\":\"" + app::JsonEscape(s.SignedInRole) + u"\"}");
  } catch (const rt::Error& e) {
    call.Error(u"SECURITY_SAVE_FAILED", e.number, u"SECURITY", e.description, u"", username);
  }
}

// Works like saving: the remaining list is built and checked first, then written, and the session
// changes last.
void HandleSecurityDeleteUser(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string username = rt::Trim(call.Param(u"username"));
  if (username.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"username is required.");
    return;
  }
  try {
    std::vector<std::u16string> remaining;
    int32_t admins = 0;
    bool matched = false;
    // Accounts that stay are copied unchanged and counted, while the deleted one is left out of
    // both the list and the count.
    for (const std::u16string& u : LoadUsers(core)) {
      if (rt::TextEquals(RecordName(u), username)) {
        matched = true;
        continue;
      }
      remaining.push_back(u);
      admins += IsActiveAdmin(u) ? 1 : 0;
    }
    // Checked before the count, so a misspelt name is reported as not found and not as the last
    // administrator.
    if (!matched) {
      call.Error(u"USER_NOT_FOUND", 3021, u"SECURITY", u"User '" + username + u"' not found.", u"", username);
      return;
    }
    // Example: with Admin A and Operator B, deleting A leaves 0 active Admins and is refused,
    // while deleting B leaves 1 and is allowed. Deleting the only account is refused in the same
    // way.
    if (admins == 0) {
      call.Error(u"LAST_ADMIN_PROTECTED", 3033, u"SECURITY",
                 u"Cannot delete the last active Admin account. Use Disable Security instead.", u"", username);
      return;
    }
    SaveUsers(core, remaining);
    // Comes after the write, so a deletion that raises leaves the caller signed in.
    if (IsSignedInAs(core, username)) SignOut(core);
    app::AppendLog(u"INFO", u"SecurityDeleteUser",
                   u"Deleted user '" + username + u"' (Remaining=" +
                       rt::IntToText(static_cast<int64_t>(remaining.size())) + u")");
    call.Result(u"{\"deleted\":true,\"username\":\"" + app::JsonEscape(username) + u"\"}");
  } catch (const rt::Error& e) {
    call.Error(u"SECURITY_DELETE_FAILED", e.number, u"SECURITY", e.description, u"", username);
  }
}

// This is the way to remove the last Admin, which deletion refuses. Errors are not caught here but
// pass to the caller of the handler.
void HandleSecurityDisable(const MethodCall& call) {
  app::CoreState& core = call.Core();
  auto db = CoreDatabase(core);
  ClearTableRows(db.get(), kUsersTable);
  // The older table has to be emptied as well, so that no accounts stay behind in it.
  ClearTableRows(db.get(), kOlderUsersTable);
  // Reset only after both tables are cleared, so an exception from the clearing leaves the session
  // as it was. The fresh state drops the signed-in account, and the role is then set to Admin, as
  // HandleSecurityLogout does while security is off.
  core.Security = app::SecurityState{};
  core.Security.SignedInRole = u"Admin";
  app::AppendLog(u"WARN", u"SecurityDisable", u"Database security disabled by Administrator.");
  call.Result(u"{\"disabled\":true,\"securityEnabled\":false}");
}

}  // namespace core
