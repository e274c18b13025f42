// The security methods: security.getStatus, security.login, security.logout,
// security.listUsers, security.saveUser, security.deleteUser and
// security.disable.
//
// Security is per database: on while the open database has an active
// account (or an unreadable users table), off otherwise, when every caller
// works as "Admin". A signed-in account that is demoted, disabled or deleted
// loses its rights at once.
#pragma once

namespace core {

void RegisterSecurityMethods();

}  // namespace core
