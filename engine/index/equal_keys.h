// The keys that values equal to a sought value can have. The stored key
// format cannot express every equality of the engine's comparison: -0 and 0
// have different floating keys, and texts that differ only in case, width,
// kana type or the written variants of Arabic letters (marks, tatweel, alef
// and yeh forms) may take the table path or the locale path and so different
// key bytes. A lookup that wants every equal row probes each of these keys;
// where they cannot be listed it does not use the index.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "automation/variant.h"
#include "engine/storage/bytes.h"

namespace idx {

struct TextKeyState;

// The key bytes (flag and segment, complemented when descending, as
// EncodeIndexColumnKey gives them for a lookup) of every value that the
// keyed lookup calls equal to value in a column of the given type, or
// nullopt when the index cannot answer that lookup exactly:
// - Null or Empty, values that cannot be keyed, and a value other than a
//   text sought in a Text or Memo column (a number meets the texts that read
//   as it, whatever their keys);
// - in a Text or Memo column a text that reads as a number (equal texts
//   such as "1.0" and "1" have unrelated keys), or one whose equal forms
//   have more keys than a probe is worth (then a scan is cheaper).
// Floating and date columns: 0 gives the keys of 0 and -0. Text columns:
// every key that a text folding to the same text can have (the table key of
// its printable ASCII forms, the locale keys of its other forms, including
// what remains after trailing blanks are trimmed or, in a Memo column, after
// the cut to 255 characters).
std::optional<std::vector<storage::Bytes>> EqualValueKeys(const TextKeyState& keys, const rt::Variant& value,
                                                          int32_t columnType, bool descending);

// The texts are equal under the keyed lookup's comparison: ignoring case,
// width and kana type after the written variants of Arabic letters are made
// one (rt::FoldArabicText).
bool LookupTextsEqual(std::u16string_view a, std::u16string_view b);

}  // namespace idx
