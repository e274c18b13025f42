// Standard Base64 (RFC 4648 alphabet, "=" padding) for the core: sealed
// payloads and any other bytes the core carries as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// 4 * ceil(count / 3) characters; empty for no bytes.
std::u16string Base64Encode(const uint8_t* bytes, size_t count);

// The bytes of a padded Base64 text; returns their number, or 0 (bytes
// empty) when the length is not a positive multiple of 4, a character is
// outside the alphabet or padding stands anywhere but at the end.
size_t Base64Decode(std::u16string_view text, std::vector<uint8_t>& bytes);

// 0 to 63 for a character of the alphabet, -1 for any other.
int Base64CharValue(char16_t c);

}  // namespace core
