// Password hashes and salts of the user accounts, and the SHA-256 text
// digest that the sealed payloads share.
//
// A stored hash names its form and parameters in its text:
//   "scrypt$ln=<log2 N>,r=<r>,p=<p>$" and 64 lower-case hexadecimal digits:
//     scrypt of pepper + password (UTF-8) under the salt's text, 32 bytes.
//     New and changed passwords get it, with the parameters of
//     kPasswordScrypt (N = 2^14, r = 8, p = 1: 16 MiB and some tens of
//     milliseconds per sign-in, so that guessing against a stolen file is
//     slow, while one sign-in stays well under 100 ms; the parameters are
//     in the text, so a later cost still reads the hashes stored before and
//     replaces them at their next sign-in).
//   "sha256$" and 64 lower-case hexadecimal digits: the older form, SHA-256
//     of salt + pepper + password, then 500 more rounds of SHA-256 over
//     salt + ":" + round + ":" + the previous digest. It still verifies, and
//     a sign-in that it lets in replaces it by the scrypt form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// The 64 lower-case hexadecimal digits of SHA-256 over the text's UTF-8
// bytes. Raises when the digest cannot be computed.
std::u16string Sha256Hex(std::u16string_view text);

// A fresh salt: 24 lower-case hexadecimal digits from the system's random
// generator.
std::u16string NewSalt();

// The parameters of the scrypt form.
struct ScryptCost {
  int32_t log2N = 14;
  int32_t r = 8;
  int32_t p = 1;
};
inline constexpr ScryptCost kPasswordScrypt{};

// The stored hash of the password (used exactly as given) under the salt,
// with the installation's pepper (core/security_settings.h), in the scrypt
// form with kPasswordScrypt.
std::u16string HashPassword(std::u16string_view password, std::u16string_view salt);

// The older "sha256$" form of the same password and salt.
std::u16string HashPasswordSha256(std::u16string_view password, std::u16string_view salt);

// True when the password under the salt gives the stored hash, in whichever
// form the hash is stored (compared in constant time). A text of neither
// form, or scrypt parameters beyond sane bounds (N above 2^20, r above 32,
// p above 16, more than 256 MiB of work area), never verifies.
bool VerifyPassword(std::u16string_view password, std::u16string_view salt, std::u16string_view stored);

// A stored hash in the scrypt form with kPasswordScrypt that no password
// gives: checking a password against it costs what a real check costs.
std::u16string UnmatchablePasswordHash();

// True when the stored hash is in the scrypt form with kPasswordScrypt, so
// a sign-in that it lets in leaves it as it is.
bool IsCurrentPasswordHash(std::u16string_view stored);

// Equality of two secret texts (hashes, tags) in a time that does not
// depend on where they differ.
bool SameSecretText(std::u16string_view a, std::u16string_view b);

// Lower-case hexadecimal digits of bytes.
std::u16string HexDigits(const unsigned char* bytes, size_t count);

}  // namespace core
