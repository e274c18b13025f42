// The growing delay of sign-in after failed attempts. Failures are counted
// per user name (case ignored) and source; after the free attempts each
// further failure makes the next attempt wait twice as long as the one
// before, from the base delay up to the longest delay. An attempt made
// before its time is refused without checking the password, with the same
// answer for known and unknown names. A successful sign-in clears the
// count. The limits are settings (core/security_settings.h):
//   QUORINDALE_LOGIN_FREE_ATTEMPTS / loginFreeAttempts   default 3
//   QUORINDALE_LOGIN_DELAY_MS      / loginDelayMs        default 1000
//   QUORINDALE_LOGIN_MAX_DELAY_MS  / loginMaxDelayMs     default 300000
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Milliseconds until the user may try again from the source (0: now).
uint64_t SignInWaitMs(std::u16string_view username, std::u16string_view source);

// Records a failed attempt (the wait that follows is returned) or a
// successful one.
uint64_t NoteSignInFailure(std::u16string_view username, std::u16string_view source);
void NoteSignInSuccess(std::u16string_view username, std::u16string_view source);

}  // namespace core
