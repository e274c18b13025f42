// Password hashes and salts of the user accounts, and the SHA-256 text
// digest that the sealed payloads share.
//
// A stored hash is "sha256$" and 64 lower-case hexadecimal digits: SHA-256
// of salt + pepper + password, then 500 more rounds of SHA-256 over
// salt + ":" + round + ":" + the previous digest. The round count is part of
// the stored format.
#pragma once

#include <string>
#include <string_view>

namespace core {

// The 64 lower-case hexadecimal digits of SHA-256 over the text's UTF-8
// bytes. Raises when the digest cannot be computed.
std::u16string Sha256Hex(std::u16string_view text);

// A fresh salt: 24 lower-case hexadecimal digits from the system's random
// generator.
std::u16string NewSalt();

// The stored hash of the password (used exactly as given) under the salt,
// with the installation's pepper (core/security_settings.h).
std::u16string HashPassword(std::u16string_view password, std::u16string_view salt);

// Equality of two secret texts (hashes, tags) in a time that does not
// depend on where they differ.
bool SameSecretText(std::u16string_view a, std::u16string_view b);

// Lower-case hexadecimal digits of bytes.
std::u16string HexDigits(const unsigned char* bytes, size_t count);

}  // namespace core
