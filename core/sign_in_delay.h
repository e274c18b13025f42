// The growing delay of sign-in after failed attempts, shared by every core
// process of the user. Failures are counted per user name (case ignored)
// and source (the database file); after the free attempts each further
// failure makes the next attempt wait twice as long as the one before, from
// the base delay up to the longest delay. An attempt made before its time is
// refused without checking the password, with the same answer for known and
// unknown names. A successful sign-in clears the count; a count whose last
// failure is a day old is forgotten. The limits are settings
// (core/security_settings.h):
//   QUORINDALE_LOGIN_FREE_ATTEMPTS / loginFreeAttempts   default 3
//   QUORINDALE_LOGIN_DELAY_MS      / loginDelayMs        default 1000
//   QUORINDALE_LOGIN_MAX_DELAY_MS  / loginMaxDelayMs     default 300000
//
// The counts live in kSignInFailuresFile beside the security settings file,
// mode 0600, one line per name and source: a SHA-256 of the two (never the
// name itself), the count, and the wall-clock milliseconds before which no
// attempt is checked and of the last failure. Each change is read, made and
// written atomically under the lock of kSignInFailuresFile + ".lock", so
// that two cores never lose each other's counts. A wait is never longer
// than the longest delay, whatever the system's clock did meanwhile. When
// the file cannot be written the failure is logged and the sign-in answers
// as it would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

inline constexpr std::string_view kSignInFailuresFile = "sign-in.failures";

// Milliseconds until the user may try again from the source (0: now).
uint64_t SignInWaitMs(std::u16string_view username, std::u16string_view source);

// Records a failed attempt (the wait that follows is returned) or a
// successful one.
uint64_t NoteSignInFailure(std::u16string_view username, std::u16string_view source);
void NoteSignInSuccess(std::u16string_view username, std::u16string_view source);

}  // namespace core
