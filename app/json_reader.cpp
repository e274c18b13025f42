/*
 * Turns a JSON text into a flat list of nodes and reads values from it by key. The JsonDoc
 * constructor converts the text to UTF-8, has simdjson check it and then walks it once with a
 * parser that trusts its input, so the check must come first. Nodes name their children by index,
 * the root being 0, and their source by byte span, so numbers come back as written. The readers
 * look keys up through Find and give an empty text or a default when nothing fits. The scanners at
 * the end work on plain text and need no valid document.
 */
#include "app/json_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <cctype>

#include "automation/text.h"

namespace app {

namespace {

// simdjson validates the text strictly (grammar, numbers, escapes, depth);
// the indexer below then walks the validated UTF-8 once and records each
// value's kind, source span and unescaped strings, which simdjson's tree
// does not keep (numbers must come back as written).
simdjson::dom::parser& Validator() {
  // A simdjson parser reuses its buffers, and each parse invalidates the tree of the one before.
  // One parser per thread avoids sharing, and only the verdict is used, so no tree has to survive.
  static thread_local simdjson::dom::parser parser;
  return parser;
}

bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Used on validated escapes only, so the 0 for other characters is a mere fallback.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// An object or array value is cut at its first ",", "}", "]" or blank, as the
// scalar readers have always returned it.
std::u16string CutAtDelimiter(std::u16string_view raw) {
  // The object {"a":1,"b":2} comes back as {"a":1 and the array [1,2] as [1. Of the blanks only
  // the space cuts. Numbers, true, false and null hold none of these characters and stay whole.
  size_t i = 0;
  while (i < raw.size() && raw[i] != u',' && raw[i] != u'}' && raw[i] != u']' && raw[i] != u' ') ++i;
  return std::u16string(raw.substr(0, i));
}

bool AsciiLowerEquals(std::u16string_view a, std::u16string_view b) { return rt::UpperEquals(a, b); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of a number token at p that follows the JSON grammar
// (-?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?), 0 when it does not.
size_t NumberTokenLength(std::string_view s, size_t p) {
  // For "-0.5e+3," the result is 7: the comma is not counted, and whether it may follow is not
  // judged here.
  const size_t start = p;
  if (p < s.size() && s[p] == '-') ++p;
  if (p >= s.size() || !IsDigit(s[p])) return 0;
  // A leading zero ends the integer part, so "01" gives 1. WithNumbersAsZero then writes "00",
  // which the second validation refuses.
  if (s[p] == '0') {
    ++p;
  } else {
    while (p < s.size() && IsDigit(s[p])) ++p;
  }
  if (p < s.size() && s[p] == '.') {
    // A point needs a digit after it: "1." gives 0, as does "1e" further down.
    if (++p >= s.size() || !IsDigit(s[p])) return 0;
    while (p < s.size() && IsDigit(s[p])) ++p;
  }
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    if (p >= s.size() || !IsDigit(s[p])) return 0;
    while (p < s.size() && IsDigit(s[p])) ++p;
  }
  return p - start;
}

// The text with every number outside strings written as 0, or "" when a
// number token breaks the grammar. A text whose only fault is a number
// beyond 64-bit integer or double range is valid JSON: its numbers are kept
// as written, and the readers turn them into doubles.
std::string WithNumbersAsZero(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t p = 0; p < s.size();) {
    const char c = s[p];
    if (c == '"') {
      // Strings are copied untouched, digits included. A backslash takes the next character with
      // it, so an escaped quote does not end the string.
      const size_t start = p++;
      while (p < s.size() && s[p] != '"') p += s[p] == '\\' ? 2 : 1;
      // An unclosed string or a final backslash can carry p past the end; the limit keeps the copy
      // inside the text.
      p = std::min(p + 1, s.size());
      out.append(s.substr(start, p - start));
    } else if (c == '-' || IsDigit(c)) {
      const size_t n = NumberTokenLength(s, p);
      // Valid JSON is never empty, so an empty result can stand for failure.
      if (n == 0) return {};
      out += '0';
      p += n;
    } else {
      out += c;
      ++p;
    }
  }
  return out;
}

// Strict validation, except that numbers out of range are no parse error.
bool ValidJson(const std::string& src) {
  simdjson::dom::element root;
  // simdjson may read beyond the end of its input, hence the padded copy.
  const simdjson::error_code e = Validator().parse(simdjson::padded_string(src)).get(root);
  if (e == simdjson::SUCCESS) return true;
  if (e != simdjson::NUMBER_ERROR && e != simdjson::NUMBER_OUT_OF_RANGE) return false;
  // The first error hides whatever follows it, so the whole text is checked again with harmless
  // numbers. [1e999] becomes [0] and passes; [1e999,] becomes [0,] and fails.
  const std::string zeroed = WithNumbersAsZero(src);
  return !zeroed.empty() && Validator().parse(simdjson::padded_string(zeroed)).get(root) == simdjson::SUCCESS;
}

}  // namespace

// nodes stays empty when the text was refused, which is what Valid tests. The spans in the nodes
// count bytes of src, not UTF-16 units of the original text.
struct JsonDoc::Impl {
  std::string src;  // UTF-8 form of the text
  std::vector<Node> nodes;

  void SkipBlanks(size_t& p) const {
    while (p < src.size() && IsJsonBlank(src[p])) ++p;
  }

  // p is at the opening quote; leaves p behind the closing quote.
  std::u16string DecodeString(size_t& p) const {
    std::u16string out;
    ++p;
    // run marks the start of the plain stretch not copied yet. Converting a stretch in one go
    // keeps multi-byte characters whole. For a\nb that is "a", the line break, then "b" by the
    // last flush.
    size_t run = p;
    auto flush = [&](size_t upto) {
      if (upto > run) out += rt::Utf8ToUtf16(std::string_view(src).substr(run, upto - run));
    };
    // No test for the end of the text: validation has made sure that a closing quote and complete
    // escapes follow.
    while (src[p] != '"') {
      if (src[p] != '\\') {
        ++p;
        continue;
      }
      flush(p);
      char e = src[p + 1];
      p += 2;
      switch (e) {
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u': {
          // Each escape is one UTF-16 code unit, so a surrogate pair written
          // as two escapes reassembles by itself.
          char16_t cu = 0;
          for (int k = 0; k < 4; ++k) cu = static_cast<char16_t>(cu * 16 + HexValue(src[p + k]));
          out += cu;
          p += 4;
          break;
        }
        default: out += static_cast<char16_t>(e); break;  // \" \\ \/
      }
      run = p;
    }
    flush(p);
    ++p;
    return out;
  }

  // Reads the value at p, blanks before it allowed, and leaves p right behind it. It calls itself
  // for children; the validator's depth limit bounds the recursion. Must run on validated text
  // only, as it checks neither grammar nor the end of the text.
  uint32_t ParseValue(size_t& p) {
    SkipBlanks(p);
    uint32_t index = static_cast<uint32_t>(nodes.size());
    // The node goes in before its children, so a parent's index is lower than theirs and the root
    // gets 0. Children make the vector grow and may move it, so the code below writes nodes[index]
    // each time and must not keep a reference.
    nodes.push_back(Node{Kind::Null, static_cast<uint32_t>(p), 0, {}, {}, {}});
    char c = src[p];
    if (c == '{') {
      nodes[index].kind = Kind::Object;
      ++p;
      SkipBlanks(p);
      if (src[p] == '}') {
        ++p;
      } else {
        for (;;) {
          SkipBlanks(p);
          std::u16string key = DecodeString(p);
          // Remembers whether the colon touches the key's closing quote. JsonGetString,
          // JsonGetArray and JsonGetRaw need that: they do not find the key in {"a" :1}, while
          // JsonGetScalar does.
          bool colonDirect = src[p] == ':';
          SkipBlanks(p);
          ++p;  // ':'
          // The child is parsed into a local first, so nodes[index] is looked up only after the
          // vector has grown.
          uint32_t child = ParseValue(p);
          nodes[index].members.push_back(Member{std::move(key), colonDirect, child});
          SkipBlanks(p);
          // Consumes the closing brace or the comma; in validated text nothing else can stand
          // here.
          if (src[p++] == '}') break;  // else ','
        }
      }
    } else if (c == '[') {
      nodes[index].kind = Kind::Array;
      ++p;
      SkipBlanks(p);
      if (src[p] == ']') {
        ++p;
      } else {
        for (;;) {
          uint32_t child = ParseValue(p);
          nodes[index].items.push_back(child);
          SkipBlanks(p);
          if (src[p++] == ']') break;
        }
      }
    } else if (c == '"') {
      nodes[index].kind = Kind::String;
      nodes[index].str = DecodeString(p);
    } else if (c == 't') {
      nodes[index].kind = Kind::True;
      p += 4;
    } else if (c == 'f') {
      nodes[index].kind = Kind::False;
      p += 5;
    } else if (c == 'n') {
      nodes[index].kind = Kind::Null;
      p += 4;
    } else {
      nodes[index].kind = Kind::Number;
      // Takes every character a number can hold without checking their order, which validation has
      // done.
      while (p < src.size() && (std::isdigit(static_cast<unsigned char>(src[p])) || src[p] == '-' || src[p] == '+' ||
                                src[p] == '.' || src[p] == 'e' || src[p] == 'E'))
        ++p;
    }
    // The end is exclusive and set last, so the span of an object or array covers all its children
    // and the closing bracket.
    nodes[index].end = static_cast<uint32_t>(p);
    return index;
  }

  // First member of object node `obj` named key; -1 when none.
  int64_t FindMember(uint32_t obj, std::u16string_view key, bool ignoreCase, bool needColonDirect) const {
    // With duplicate keys the first one wins: {"a":1,"a":2} gives 1. A member passed over for its
    // colon does not stop the search, so a later duplicate can still match.
    for (const Member& m : nodes[obj].members) {
      if (needColonDirect && !m.colonDirect) continue;
      if (ignoreCase ? AsciiLowerEquals(m.key, key) : m.key == key) return m.node;
    }
    return -1;
  }
};

// A text that is too long or not valid leaves the document without nodes; nothing is thrown for it
// here, and callers must ask Valid or use readers that do.
JsonDoc::JsonDoc(std::u16string text) : text_(std::move(text)), impl_(std::make_unique<Impl>()) {
  impl_->src = rt::Utf16ToUtf8(text_);
  if (impl_->src.size() >= 0xFFFFFFF0u) return;  // spans are 32-bit; frames are far smaller
  if (!ValidJson(impl_->src)) return;
  size_t p = 0;
  impl_->ParseValue(p);
}

JsonDoc::JsonDoc(JsonDoc&&) noexcept = default;
JsonDoc& JsonDoc::operator=(JsonDoc&&) noexcept = default;
JsonDoc::~JsonDoc() = default;

// The pointer is tested as well because a document that was moved from has none.
bool JsonDoc::Valid() const { return impl_ && !impl_->nodes.empty(); }

// An index outside the list throws std::out_of_range; the document must not have been moved from.
const JsonDoc::Node& JsonDoc::node(uint32_t i) const { return impl_->nodes.at(i); }

std::u16string JsonDoc::RawText(uint32_t i) const {
  const Node& n = node(i);
  return rt::Utf8ToUtf16(std::string_view(impl_->src).substr(n.begin, n.end - n.begin));
}

// Searches params first, then the top level, then meta: {"params":{"a":1},"a":2} gives the 1.
// Deeper levels are not searched. A member that is null still counts as found, so it hides one of
// the same name further on. Returns a node index, or -1, also when the root is not an object.
int64_t JsonDoc::Find(std::u16string_view key, bool ignoreCase, bool needColonDirect) const {
  if (!Valid() || impl_->nodes[0].kind != Kind::Object) return -1;
  int64_t params = impl_->FindMember(0, u"params", false, false);
  int64_t meta = impl_->FindMember(0, u"meta", false, false);
  if (params >= 0 && impl_->nodes[params].kind == Kind::Object) {
    int64_t hit = impl_->FindMember(static_cast<uint32_t>(params), key, ignoreCase, needColonDirect);
    if (hit >= 0) return hit;
  }
  int64_t hit = impl_->FindMember(0, key, ignoreCase, needColonDirect);
  if (hit >= 0) return hit;
  if (meta >= 0 && impl_->nodes[meta].kind == Kind::Object)
    return impl_->FindMember(static_cast<uint32_t>(meta), key, ignoreCase, needColonDirect);
  return -1;
}

// Tells a missing member from an empty one: a member whose value is null counts as present.
bool JsonDoc::HasTopMember(std::u16string_view key) const {
  return Valid() && impl_->nodes[0].kind == Kind::Object && impl_->FindMember(0, key, false, false) >= 0;
}

// A numeric id comes back as written, so 7 gives "7" and 1e2 gives "1e2". A missing id, null,
// true, false, an object or an array all give an empty text, the same as an empty string id.
std::u16string JsonDoc::Id() const {
  if (!Valid() || impl_->nodes[0].kind != Kind::Object) return {};
  int64_t n = impl_->FindMember(0, u"id", false, false);
  if (n < 0) return {};
  const Node& v = impl_->nodes[n];
  if (v.kind == Kind::String) return v.str;
  if (v.kind == Kind::Number) return RawText(static_cast<uint32_t>(n));
  return {};
}

// Only a string counts; a method of another kind reads like a missing one.
std::u16string JsonDoc::Method() const {
  if (!Valid() || impl_->nodes[0].kind != Kind::Object) return {};
  int64_t n = impl_->FindMember(0, u"method", false, false);
  if (n < 0 || impl_->nodes[n].kind != Kind::String) return {};
  return impl_->nodes[n].str;
}

// ---- Readers by key --------------------------------------------------------

std::u16string JsonGetString(const JsonDoc& doc, std::u16string_view key) {
  // The key must match in case and have its colon directly behind it, which is stricter than
  // JsonGetScalar. Missing, null and "" all come back as an empty text.
  int64_t n = doc.Find(key, false, true);
  if (n < 0) return {};
  const JsonDoc::Node& v = doc.node(static_cast<uint32_t>(n));
  switch (v.kind) {
    case JsonDoc::Kind::String: return v.str;
    case JsonDoc::Kind::Null: return {};
    case JsonDoc::Kind::Object:
    case JsonDoc::Kind::Array: return CutAtDelimiter(doc.RawText(static_cast<uint32_t>(n)));
    default: return doc.RawText(static_cast<uint32_t>(n));
  }
}

// Parses the whole text on every call, as the other overloads taking text do; to read several
// keys, build one JsonDoc and pass that.
std::u16string JsonGetString(std::u16string_view json, std::u16string_view key) {
  return JsonGetString(JsonDoc(std::u16string(json)), key);
}

// Ignores the key's case and allows blanks before the colon. A string comes back in quotes to tell
// it from a number or word, but its content is already unescaped, so the result need not be valid
// JSON. A null gives the word null.
std::u16string JsonGetScalar(const JsonDoc& doc, std::u16string_view key) {
  int64_t n = doc.Find(key, true, false);
  if (n < 0) return {};
  const JsonDoc::Node& v = doc.node(static_cast<uint32_t>(n));
  if (v.kind == JsonDoc::Kind::String) return u"\"" + v.str + u"\"";
  return CutAtDelimiter(doc.RawText(static_cast<uint32_t>(n)));
}

std::u16string JsonGetScalar(std::u16string_view json, std::u16string_view key) {
  return JsonGetScalar(JsonDoc(std::u16string(json)), key);
}

bool JsonGetBool(const JsonDoc& doc, std::u16string_view key, bool defaultValue) {
  // A JSON string keeps the quotes from JsonGetScalar, so "true" written as a string matches
  // nothing and gives the default. So do null, 1.0 and a missing key; only true, false, 1 and 0
  // decide.
  std::u16string s = rt::LowerCase(rt::Trim(JsonGetScalar(doc, key)));
  if (s == u"true" || s == u"1") return true;
  if (s == u"false" || s == u"0") return false;
  return defaultValue;
}

bool JsonGetBool(std::u16string_view json, std::u16string_view key, bool defaultValue) {
  return JsonGetBool(JsonDoc(std::u16string(json)), key, defaultValue);
}

namespace {
// A missing key and a value of another kind both give an empty text, while an empty array or
// object gives its two brackets.
std::u16string RawOfKind(const JsonDoc& doc, std::u16string_view key, JsonDoc::Kind kind) {
  int64_t n = doc.Find(key, false, true);
  if (n < 0 || doc.node(static_cast<uint32_t>(n)).kind != kind) return {};
  return doc.RawText(static_cast<uint32_t>(n));
}
}  // namespace

std::u16string JsonGetArray(const JsonDoc& doc, std::u16string_view key) {
  return RawOfKind(doc, key, JsonDoc::Kind::Array);
}
std::u16string JsonGetArray(std::u16string_view json, std::u16string_view key) {
  return JsonGetArray(JsonDoc(std::u16string(json)), key);
}

// Returns objects only, despite the general name; an array under this key gives an empty text.
std::u16string JsonGetRaw(const JsonDoc& doc, std::u16string_view key) {
  return RawOfKind(doc, key, JsonDoc::Kind::Object);
}
std::u16string JsonGetRaw(std::u16string_view json, std::u16string_view key) {
  return JsonGetRaw(JsonDoc(std::u16string(json)), key);
}

// ---- Lists -------------------------------------------------------------------

namespace {
// Gathers objects in source order, looking into nested arrays but not into the objects themselves.
// [1,{"a":1},[{"b":2}]] gives {"a":1} and {"b":2}; the 1 is dropped.
void CollectObjects(const JsonDoc& doc, uint32_t n, std::vector<std::u16string>& out) {
  const JsonDoc::Node& v = doc.node(n);
  if (v.kind == JsonDoc::Kind::Object) {
    out.push_back(doc.RawText(n));
  } else if (v.kind == JsonDoc::Kind::Array) {
    for (uint32_t item : v.items) CollectObjects(doc, item, out);
  }
}
}  // namespace

// A single object as input gives a list of one; invalid text gives an empty list.
std::vector<std::u16string> JsonSplitArray(std::u16string_view arrayText) {
  std::vector<std::u16string> out;
  JsonDoc doc{std::u16string(arrayText)};
  if (doc.Valid()) CollectObjects(doc, 0, out);
  return out;
}

// Makes one entry per member: key, separator, 1 for a string or 0 for another kind, separator,
// value. With | as the separator, {"a":"x","b":2} gives a|1|x and b|0|2. Strings are unescaped,
// other values, nested ones included, stay as written, and duplicate keys are all kept.
std::vector<std::u16string> JsonParseFlatObject(std::u16string_view objectText) {
  std::vector<std::u16string> out;
  JsonDoc doc{std::u16string(objectText)};
  if (!doc.Valid() || doc.node(0).kind != JsonDoc::Kind::Object) return out;
  for (const JsonDoc::Member& m : doc.node(0).members) {
    const JsonDoc::Node& v = doc.node(m.node);
    std::u16string entry = m.key;
    entry += kFlatEntrySeparator;
    if (v.kind == JsonDoc::Kind::String) {
      entry += u'1';
      entry += kFlatEntrySeparator;
      entry += v.str;
    } else {
      entry += u'0';
      entry += kFlatEntrySeparator;
      entry += doc.RawText(m.node);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Undoes JsonParseFlatObject for one entry. Only the first two separators split, so a value may
// contain more of them.
void SplitFlatObjectEntry(std::u16string_view entry, std::u16string& key, std::u16string& value, bool& isString) {
  size_t a = entry.find(kFlatEntrySeparator);
  if (a == std::u16string_view::npos) {
    // Without a separator the whole entry is the key, with an empty value that is not a string.
    key.assign(entry);
    value.clear();
    isString = false;
    return;
  }
  size_t b = entry.find(kFlatEntrySeparator, a + 1);
  key.assign(entry.substr(0, a));
  if (b == std::u16string_view::npos) {
    // One separator only: the flag is still read, but there is no value to take.
    isString = entry.substr(a + 1) == u"1";
    value.clear();
    return;
  }
  isString = entry.substr(a + 1, b - a - 1) == u"1";
  value.assign(entry.substr(b + 1));
}

// ---- Text scanners -------------------------------------------------------------

size_t JsonScanStringEnd(std::u16string_view text, size_t start) {
  // start must lie behind the opening quote. The result is the index of the closing quote, or
  // text.size() when there is none, so callers compare with the size before using it.
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] != u'"') continue;
    // Backslashes before a quote pair up: after an even number the quote is real and ends the
    // string, after an odd number it is escaped. So \\" ends it and \" does not.
    size_t backslashes = 0;
    for (size_t j = i; j > 0 && text[j - 1] == u'\\'; --j) ++backslashes;
    if (backslashes % 2 == 0) return i;
  }
  return text.size();
}

// Finds the request's id without parsing, so it also works on text that JsonDoc refuses. Only a
// key at the top level of an object counts: {"params":{"id":"9"},"id":"5"} gives 5. The first such
// id wins, and everything behind it is left unread.
std::u16string JsonScanRequestId(std::u16string_view text) {
  auto skipBlanks = [&](size_t j) {
    while (j < text.size() && (text[j] == u' ' || text[j] == u'\t' || text[j] == u'\n' || text[j] == u'\r')) ++j;
    return j;
  };
  int depth = 0;
  bool inObject = false;  // the container at depth 1 is an object
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'"') {
      size_t end = JsonScanStringEnd(text, i + 1);
      // An unclosed string leaves no way to tell keys from content, so the search ends without an
      // id.
      if (end >= text.size()) return {};
      size_t j = skipBlanks(end + 1);
      // A string is a key only when a colon follows; this keeps a value that reads "id" from being
      // taken for one.
      if (depth == 1 && inObject && j < text.size() && text[j] == u':' && text.substr(i + 1, end - i - 1) == u"id") {
        j = skipBlanks(j + 1);
        if (j < text.size() && text[j] == u'"') {
          size_t close = JsonScanStringEnd(text, j + 1);
          if (close >= text.size()) return {};
          return JsonUnescape(text.substr(j + 1, close - j - 1));
        }
        // A number is taken as written. For null, true, an object or an array no character fits,
        // and the result is an empty text.
        size_t k = j;
        while (k < text.size() && ((text[k] >= u'0' && text[k] <= u'9') || text[k] == u'-' || text[k] == u'+' ||
                                   text[k] == u'.' || text[k] == u'e' || text[k] == u'E'))
          ++k;
        return std::u16string(text.substr(j, k - j));
      }
      // Jumps to the closing quote, so brackets inside strings never change the depth.
      i = end;
    } else if (c == u'{' || c == u'[') {
      if (++depth == 1) inObject = c == u'{';
    } else if (c == u'}' || c == u']') {
      // Past the outermost value: trailing bytes hold no id of this request.
      if (--depth <= 0) return {};
    }
  }
  return {};
}

std::u16string JsonUnescape(std::u16string_view text) {
  std::u16string s(text);
  rt::ReplaceAll(s, u"\\\\", u"\u0001");
  rt::ReplaceAll(s, u"\\\"", u"\"");
  rt::ReplaceAll(s, u"\\r", u"\r");
  rt::ReplaceAll(s, u"\\n", u"\n");
  rt::ReplaceAll(s, u"\\t", u"\t");
  rt::ReplaceAll(s, u"\u0001", u"\\");
  return s;
}

std::u16string JsonExtractBalanced(std::u16string_view json, std::u16string_view marker, char16_t open, char16_t close) {
  size_t m = json.find(marker);
  if (m == std::u16string_view::npos) return {};
  // Starts at the first opening character anywhere behind the marker, not only directly after it.
  // That character is taken to stand outside a string.
  size_t q = json.find(open, m + marker.size());
  if (q == std::u16string_view::npos) return {};
  int depth = 0;
  bool inString = false;
  for (size_t i = q; i < json.size(); ++i) {
    char16_t c = json[i];
    if (c == u'"') {
      // The same pairing rule as in JsonScanStringEnd: only a quote after an even number of
      // backslashes opens or closes a string.
      size_t backslashes = 0;
      for (size_t j = i; j > 0 && json[j - 1] == u'\\'; --j) ++backslashes;
      if (backslashes % 2 == 0) inString = !inString;
      continue;
    }
    if (inString) continue;
    // open and close must differ: if they were the same, this branch would take every one, the
    // depth would only rise and the result would be empty.
    if (c == open) {
      ++depth;
    } else if (c == close) {
      // With the marker "params": the text {"params":{"a":"}"},"x":1} gives {"a":"}"}, since the
      // brace inside the string is passed over. If the end comes before the depth is back at 0,
      // the result is empty.
      if (--depth == 0) return std::u16string(json.substr(q, i - q + 1));
    }
  }
  return {};
}

}  // namespace app
