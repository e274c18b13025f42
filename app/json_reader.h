// Reading JSON texts of the pipe protocol.
//
// A request is parsed once, strictly (RFC 8259), into a JsonDoc. The readers
// find a key among the direct members of `params`, then of the top-level
// object, then of `meta`, the first member of that name in each; they never
// look inside string values or deeper into user data, so a parameter value
// can never shadow the request's own members. Each reader also accepts a
// plain text (an object taken out of a request, a host answer, an array
// element): that text is parsed on the spot. A text that is not well-formed
// JSON gives the empty result of every reader.
//
// What the readers answer for a member they find:
// - JsonGetString: a string value unescaped; `null` empty; numbers, true and
//   false as written; an object or array value cut at its first ",", "}",
//   "]" or blank. The key must be followed directly by its colon.
// - JsonGetScalar: the key compared without regard to case, blanks before the
//   colon allowed; a string value in double quotes (unescaped inside), any
//   other value's text cut as above.
// - JsonGetBool: JsonGetScalar lower-cased: "true"/"1" true, "false"/"0"
//   false, anything else (a quoted "true" included) the default.
// - JsonGetArray / JsonGetRaw: the whole text of an array / object value;
//   empty when the value is of another kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class JsonDoc {
 public:
  enum class Kind : uint8_t { Object, Array, String, Number, True, False, Null };

  // Parses text; never throws. An ill-formed text makes an invalid document.
  explicit JsonDoc(std::u16string text);
  JsonDoc(JsonDoc&&) noexcept;
  JsonDoc& operator=(JsonDoc&&) noexcept;
  ~JsonDoc();

  const std::u16string& Text() const { return text_; }
  bool Valid() const;

  // Members of the top-level object read by the transport: the request's id
  // (a string unescaped, a number as written; null, other kinds and a missing
  // member give ""), its method (a string value, else ""), and whether the
  // top-level object has a member of that name at all.
  std::u16string Id() const;
  std::u16string Method() const;
  bool HasTopMember(std::u16string_view key) const;

  // The parsed tree. Node 0 is the root when Valid().
  struct Member {
    std::u16string key;     // unescaped
    bool colonDirect;       // the key's closing quote is directly followed by ":"
    uint32_t node;          // value
  };
  struct Node {
    Kind kind;
    uint32_t begin, end;    // byte span of the value in the UTF-8 source
    std::u16string str;     // String: the unescaped value
    std::vector<Member> members;   // Object
    std::vector<uint32_t> items;   // Array
  };
  const Node& node(uint32_t i) const;
  // Source text of a node, exactly as written.
  std::u16string RawText(uint32_t i) const;

  // The key lookup of the readers (params, top level, meta); -1 when absent.
  int64_t Find(std::u16string_view key, bool ignoreCase, bool needColonDirect) const;

 private:
  struct Impl;
  std::u16string text_;
  std::unique_ptr<Impl> impl_;
};

// ---- Readers by key --------------------------------------------------------

std::u16string JsonGetString(const JsonDoc& doc, std::u16string_view key);
std::u16string JsonGetString(std::u16string_view json, std::u16string_view key);

std::u16string JsonGetScalar(const JsonDoc& doc, std::u16string_view key);
std::u16string JsonGetScalar(std::u16string_view json, std::u16string_view key);

bool JsonGetBool(const JsonDoc& doc, std::u16string_view key, bool defaultValue);
bool JsonGetBool(std::u16string_view json, std::u16string_view key, bool defaultValue);

std::u16string JsonGetArray(const JsonDoc& doc, std::u16string_view key);
std::u16string JsonGetArray(std::u16string_view json, std::u16string_view key);

std::u16string JsonGetRaw(const JsonDoc& doc, std::u16string_view key);
std::u16string JsonGetRaw(std::u16string_view json, std::u16string_view key);

// ---- Lists -------------------------------------------------------------------

// The texts of the objects of an array, in order, each with its braces.
// Other elements are skipped; the objects of a nested array are collected as
// if its brackets were not there. An object text gives itself.
std::vector<std::u16string> JsonSplitArray(std::u16string_view arrayText);

// Separator of the parts of a flat-object entry.
inline constexpr char16_t kFlatEntrySeparator = u'\u0002';

// One entry per member of an object, in order: key, U+0002, "1" (the value
// was a string, given unescaped) or "0" (any other value, given as written),
// U+0002, value. A nested object or array value is one entry holding its
// whole text. Not an object: an empty list.
std::vector<std::u16string> JsonParseFlatObject(std::u16string_view objectText);

void SplitFlatObjectEntry(std::u16string_view entry, std::u16string& key, std::u16string& value, bool& isString);

// ---- Text scanners -------------------------------------------------------------

// Index of the first double quote at or after start that is not escaped (the
// run of backslashes before it has even length); text.size() when none.
size_t JsonScanStringEnd(std::u16string_view text, size_t start);

// The id of a request text that is not well-formed JSON, found by a
// tolerant scan: the first member named "id" directly inside the outermost
// object (strings are skipped and nesting is counted, so a member of params
// or a string that merely holds "id" is never taken). A string value comes
// back unescaped, a number as written; "" when no such member can be read.
std::u16string JsonScanRequestId(std::u16string_view text);

// Replaces the five escapes \\ \" \r \n \t; every other escape stays as
// written, and a U+0001 already in the text becomes a backslash.
std::u16string JsonUnescape(std::u16string_view text);

// The text from the first `open` at or after the first occurrence of marker
// through its matching `close` (double-quoted strings skipped); empty when
// the marker or the opening character is missing or the value never closes.
std::u16string JsonExtractBalanced(std::u16string_view json, std::u16string_view marker, char16_t open, char16_t close);

}  // namespace app
