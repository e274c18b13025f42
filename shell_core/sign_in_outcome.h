// How OpenDatabaseFile says that the user cancelled the sign-in: not an
// error to report, only what happened, in its error text's first words.
#pragma once

#include <string_view>

namespace classic {

inline constexpr std::u16string_view kSignInCancelled = u"Sign-in was cancelled";

inline bool IsSignInCancelled(std::u16string_view errorText) { return errorText.starts_with(kSignInCancelled); }

}  // namespace classic
