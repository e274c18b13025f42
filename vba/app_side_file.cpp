/*
 * Keeps named, typed and versioned entries in a JSON document beside the database and reads that
 * document with a small hand-written scanner. Bytes are decoded to UTF-16 text and parsed in one
 * pass, in which the scan functions share one position by reference and each moves it past what it
 * consumed. Listing and loading take whatever the parser could recover. A module save uses a
 * stricter reader, which also looks at the recorded shape of the document, then changes or appends
 * one entry and writes the whole list back.
 */
#include "vba/app_side_file.h"

#include <limits>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/file_error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "sys/fs.h"

namespace vba {

namespace {

std::string PathBytes(const std::u16string& path) { return rt::Utf16ToUtf8(path); }

bool IsJsonSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Gives -1 for a character that is no hex digit, which ScanJsonString turns into error 13.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// What a reading of the document found besides its entries.
struct DocumentShape {
  bool object = false;         // the text begins with "{"
  bool complete = false;       // its closing brace was reached
  int objectsArrays = 0;       // "objects" keys holding an array
  int otherObjectsKeys = 0;    // "objects" keys holding something else
  std::u16string schemaVersion;  // raw text of the last schemaVersion value
};

// Keys that are absent leave the defaults of AppObjectEntry, so an entry without a version has
// version 1. When a key is repeated, the last value stays.
AppObjectEntry ReadEntry(std::u16string_view text, size_t& pos) {
  AppObjectEntry entry;
  ScanJsonObject(text, pos, [&](const std::u16string& key) {
    // A value that is not a string gives an empty text and leaves pos on it; ScanJsonObject then
    // steps over its characters as strays, as with "name":12. A version is read as a raw token,
    // quotes included, and raises when it does not fit 32 bits.
    if (key == u"name") entry.name = ScanJsonString(text, pos);
    else if (key == u"type") entry.type = ScanJsonString(text, pos);
    else if (key == u"payload") entry.payload = ScanJsonString(text, pos);
    else if (key == u"version") entry.version = rt::RequestInt32(ScanJsonToken(text, pos));
    else SkipJsonValue(text, pos);
  });
  return entry;
}

// The tolerant reading of a whole document. Each "objects" array starts the
// list again.
AppObjectEntries ParseAppObjectsDocument(std::u16string_view text, DocumentShape& shape) {
  AppObjectEntries entries;
  if (text.size() < 2) return entries;
  size_t pos = 0;
  SkipJsonSpace(text, pos);
  // The shape keeps its defaults here, so a save refuses such a text while a plain read just sees
  // no entries.
  if (pos >= text.size() || text[pos] != u'{') return entries;
  shape.object = true;
  shape.complete = ScanJsonObject(text, pos, [&](const std::u16string& key) {
    // Keys arrive in lower case from ScanJsonObject, so the names compared here must be written in
    // lower case too.
    if (key == u"objects") {
      SkipJsonSpace(text, pos);
      if (pos < text.size() && text[pos] == u'[') {
        ++shape.objectsArrays;
        // Makes the last array win for tolerant reads. The counter above lets a save refuse the
        // document, since writing back only the last array would lose the entries of the earlier
        // ones.
        entries.clear();
        entries.reserve(16);
        ScanJsonObjectArray(text, pos, [&] { entries.push_back(ReadEntry(text, pos)); });
      } else {
        ++shape.otherObjectsKeys;
        SkipJsonValue(text, pos);
      }
    } else if (key == u"schemaversion") {
      SkipJsonSpace(text, pos);
      const size_t start = pos;
      SkipJsonValue(text, pos);
      // The raw slice keeps the quotes of a string value, so a quoted "2" stays distinct from the
      // number 2 and does not pass the version test of a save.
      shape.schemaVersion = std::u16string(text.substr(start, pos - start));
    } else {
      SkipJsonValue(text, pos);
    }
  });
  return entries;
}

std::u16string DecodeSidecarBytes(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 2) return {};
  // The mark FF FE means little-endian code units, low byte first: 7B 00 becomes "{". An odd byte
  // at the end has no partner and is dropped, so FF FE 7B 00 22 also gives just "{".
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
    std::u16string text;
    text.reserve((bytes.size() - 2) / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return text;
  }
  // A UTF-8 mark is not recognised; its bytes become ordinary characters before the "{", so the
  // parser finds no object.
  return rt::FromAnsi(bytes);
}

}  // namespace

// ---- Paths ----

std::u16string BuildAppSidecarPath(const objects::Database* db) {
  // Trimming serves only the blank test; the path is built from the Name exactly as it stands.
  if (!db || rt::Trim(db->Name).empty()) return {};
  return db->Name + kSidecarSuffix;
}

bool AppSidecarExists(const objects::Database* db) {
  const std::u16string path = BuildAppSidecarPath(db);
  return !path.empty() && sys::FileExists(PathBytes(path));
}

bool CheckAppSidecarUsable(const objects::Database* db, std::u16string& message) {
  if (!db || rt::Trim(BuildAppSidecarPath(db)).empty()) {
    message = u"Database is not open.";
    return false;
  }
  return true;
}

// ---- Writing ----

std::u16string EscapeJsonString(std::u16string_view text) { return rt::EscapeJsonText(text, true); }

std::u16string QuoteJsonString(std::u16string_view text) { return u"\"" + EscapeJsonString(text) + u"\""; }

std::u16string BuildAppObjectsJson(const AppObjectEntries& entries, int32_t count) {
  std::u16string doc = u"{\"schemaVersion\":2,\"objects\":[";
  // The negative case is tested before the cast, because -1 as size_t would be huge and select
  // every entry. A count above the size is cut down: 3 entries with count 5 write 3.
  const size_t n = count < 0 ? 0 : std::min(entries.size(), static_cast<size_t>(count));
  for (size_t i = 0; i < n; ++i) {
    const AppObjectEntry& e = entries[i];
    if (i > 0) doc += u',';
    doc += u"{\"name\":" + QuoteJsonString(e.name) + u",\"type\":" + QuoteJsonString(e.type) +
           u",\"version\":" + rt::IntToText(e.version) + u",\"payload\":" + QuoteJsonString(e.payload) + u"}";
  }
  doc += u"]}";
  return doc;
}

bool WriteAppObjectsJson(const objects::Database* db, const AppObjectEntries& entries, int32_t count,
                         std::u16string& message) {
  // Without a database the path is empty, and WriteSidecarFile reports that as its own message.
  return WriteSidecarFile(BuildAppSidecarPath(db), BuildAppObjectsJson(entries, count), message);
}

bool WriteSidecarFile(const std::u16string& path, std::u16string_view text, std::u16string& message) {
  if (path.empty()) {
    message = u"Sidecar file path is empty.";
    return false;
  }
  // The mark must come first, since DecodeSidecarBytes picks the encoding by it.
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  const std::vector<uint8_t> body = rt::Utf16LeEncode(text);
  bytes.insert(bytes.end(), body.begin(), body.end());
  try {
    // The string serves as a byte container. It is built from a range because UTF-16 text contains
    // zero bytes, which would end a C string early.
    sys::WriteFileAtomic(PathBytes(path), std::string(bytes.begin(), bytes.end()));
  } catch (const sys::SysError& e) {
    message = u"Failed writing sidecar file: " +
              rt::FileErrorFromErrno(e.Errno(), u"WriteSidecarFile", rt::Utf8ToUtf16(e.Path())).description;
    return false;
  }
  return true;
}

bool SaveModuleAppObject(const objects::Database* db, std::u16string_view moduleName, std::u16string_view source,
                         std::u16string& message) {
  if (!CheckAppSidecarUsable(db, message)) return false;
  if (rt::Trim(moduleName).empty()) {
    message = u"Module name cannot be empty.";
    return false;
  }
  AppObjectEntries entries;
  // Must succeed before anything is changed: the file is rewritten from this list alone, so
  // entries missing from it would vanish.
  if (!ReadAppObjectsForSave(db, entries, message)) return false;
  bool found = false;
  for (AppObjectEntry& e : entries) {
    // Names are compared without trimming, so "Other " and "Other" are two modules. A form of the
    // same name is passed over.
    if (rt::TextEquals(e.name, moduleName) && rt::TextEquals(e.type, u"Module")) {
      // Tested before the increment, as signed overflow is undefined. Returning here leaves the
      // file unwritten.
      if (e.version == std::numeric_limits<int32_t>::max()) {
        message = u"Cannot save module [" + std::u16string(moduleName) + u"]: its version cannot go past " +
                  rt::IntToText(e.version) + u".";
        return false;
      }
      // Only version and payload change, so the stored spelling of the name survives a save under
      // another letter case.
      ++e.version;
      e.payload = source;
      found = true;
      // Only the first match is updated; a later duplicate is written back as it was read.
      break;
    }
  }
  if (!found) entries.push_back({std::u16string(moduleName), u"Module", 1, std::u16string(source)});
  return WriteAppObjectsJson(db, entries, static_cast<int32_t>(entries.size()), message);
}

// ---- Reading ----

std::u16string ReadSidecarText(const std::u16string& path) {
  const std::string p = PathBytes(path);
  if (path.empty() || !sys::FileExists(p)) return {};
  try {
    const std::string raw = sys::ReadFileBytes(p);
    return DecodeSidecarBytes(std::vector<uint8_t>(raw.begin(), raw.end()));
  } catch (const sys::SysError&) {
    return {};
  }
}

void ReadAppObjectsIndex(const objects::Database* db, AppObjectEntries& entries, int32_t& count) {
  // Both results are reset before the parse, so they are empty and 0 if it raises.
  entries.clear();
  count = 0;
  DocumentShape shape;
  entries = ParseAppObjectsDocument(ReadSidecarText(BuildAppSidecarPath(db)), shape);
  count = static_cast<int32_t>(entries.size());
}

bool ReadAppObjectsForSave(const objects::Database* db, AppObjectEntries& entries, std::u16string& message) {
  entries.clear();
  const std::u16string path = BuildAppSidecarPath(db);
  // No file is a valid start: the save then creates one holding just its own entry.
  if (path.empty() || !sys::FileExists(PathBytes(path))) return true;
  const std::u16string refused = u"The side file [" + path +
                                 u"] does not read as a version-2 application object document; it was left "
                                 u"unchanged and nothing was saved.";
  std::vector<uint8_t> bytes;
  try {
    const std::string raw = sys::ReadFileBytes(PathBytes(path));
    bytes.assign(raw.begin(), raw.end());
  } catch (const sys::SysError& e) {
    message = u"Cannot read the side file [" + path + u"]: " +
              rt::FileErrorFromErrno(e.Errno(), u"ReadAppObjectsForSave").description;
    return false;
  }
  DocumentShape shape;
  try {
    entries = ParseAppObjectsDocument(DecodeSidecarBytes(bytes), shape);
  } catch (const rt::Error&) {
    entries.clear();
    message = refused;
    return false;
  }
  const std::optional<double> version = rt::TryParseNumberText(shape.schemaVersion);
  // A text passes only with a reached closing brace, exactly one "objects" array and a
  // schemaVersion equal to 2. A missing schemaVersion leaves the raw text empty, which is no
  // number and is refused as well.
  if (!shape.object || !shape.complete || shape.objectsArrays != 1 || shape.otherObjectsKeys != 0 || !version ||
      *version != 2) {
    entries.clear();
    message = refused;
    return false;
  }
  return true;
}

std::vector<std::u16string> ListAppObjectNames(const objects::Database* db, std::u16string_view type) {
  std::vector<std::u16string> names;
  if (!AppSidecarExists(db)) return names;
  AppObjectEntries entries;
  int32_t count = 0;
  ReadAppObjectsIndex(db, entries, count);
  const bool all = rt::Trim(type).empty();
  for (const AppObjectEntry& e : entries)
    if (all || rt::TextEquals(type, e.type)) names.push_back(e.name);
  return names;
}

// source is assigned only on a match, so the caller's text stays as it was when false is returned.
bool LoadModuleFromAppStore(const objects::Database* db, std::u16string_view moduleName, std::u16string& source) {
  if (!AppSidecarExists(db) || rt::Trim(moduleName).empty()) return false;
  AppObjectEntries entries;
  int32_t count = 0;
  ReadAppObjectsIndex(db, entries, count);
  for (const AppObjectEntry& e : entries) {
    if (rt::TextEquals(e.name, moduleName) && rt::TextEquals(e.type, u"Module")) {
      source = e.payload;
      return true;
    }
  }
  return false;
}

// ---- Scanner ----

void SkipJsonSpace(std::u16string_view text, size_t& pos) {
  while (pos < text.size() && IsJsonSpace(text[pos])) ++pos;
}

std::u16string ScanJsonString(std::u16string_view text, size_t& pos) {
  SkipJsonSpace(text, pos);
  if (pos >= text.size() || text[pos] != u'"') return {};
  ++pos;
  std::u16string out;
  while (pos < text.size()) {
    const char16_t c = text[pos++];
    // pos is already behind the closing quote, so the caller continues with the next character.
    if (c == u'"') return out;
    if (c != u'\\') {
      out += c;
      continue;
    }
    if (pos >= text.size()) break;  // a backslash at the very end is dropped
    const char16_t e = text[pos++];
    switch (e) {
      case u'b': out += u'\b'; break;
      case u'f': out += u'\f'; break;
      case u'n': out += u'\n'; break;
      case u'r': out += u'\r'; break;
      case u't': out += u'\t'; break;
      case u'u': {
        if (pos + 4 > text.size()) break;  // too short: the escape is dropped
        int code = 0;
        for (size_t k = 0; k < 4; ++k) {
          const int h = HexValue(text[pos + k]);
          if (h < 0) rt::Raise(13, u"ScanJsonString");
          // Builds the code unit digit by digit: 0041 gives 0, 0, 4 and then 4 * 16 + 1 = 65, the
          // letter A.
          code = code * 16 + h;
        }
        pos += 4;
        // Each escape yields one code unit, so a surrogate pair written as two escapes comes
        // together by appending both halves.
        out += static_cast<char16_t>(code);
        break;
      }
      default: out += e; break;  // " \ / and any other character stand for themselves
    }
  }
  return out;
}

// Quotes mean nothing here, so "2" in quotes comes back with them. The stopping character is left
// for the caller.
std::u16string ScanJsonToken(std::u16string_view text, size_t& pos) {
  SkipJsonSpace(text, pos);
  const size_t start = pos;
  while (pos < text.size()) {
    const char16_t c = text[pos];
    if (c == u',' || c == u'}' || c == u']' || IsJsonSpace(c)) break;
    ++pos;
  }
  return std::u16string(text.substr(start, pos - start));
}

void SkipJsonValue(std::u16string_view text, size_t& pos) {
  SkipJsonSpace(text, pos);
  if (pos >= text.size()) return;
  const char16_t first = text[pos];
  if (first == u'"') {
    ScanJsonString(text, pos);
    return;
  }
  if (first != u'{' && first != u'[') {
    ScanJsonToken(text, pos);
    return;
  }
  // Counts open braces and brackets together; for {"a":[1]} it runs 1, 2, 1, 0 and the value ends
  // at 0.
  int depth = 0;
  bool inString = false;
  while (pos < text.size()) {
    const char16_t c = text[pos++];
    if (inString) {
      // Jumps over the escaped character so that \" does not end the string. With a backslash as
      // the last character this moves pos past the end, which the last line of the function
      // corrects.
      if (c == u'\\') ++pos;
      else if (c == u'"') inString = false;
      continue;
    }
    if (c == u'"') inString = true;
    else if (c == u'{' || c == u'[') ++depth;
    else if (c == u'}' || c == u']') {
      if (--depth == 0) return;
    }
  }
  if (pos > text.size()) pos = text.size();
}

bool ScanJsonObject(std::u16string_view text, size_t& pos, const std::function<void(const std::u16string&)>& readValue) {
  // Steps over the opening brace without checking it, so the caller must have pos on it.
  ++pos;
  while (pos < text.size()) {
    SkipJsonSpace(text, pos);
    if (pos >= text.size()) break;
    const char16_t c = text[pos];
    if (c == u'}') {
      ++pos;
      return true;
    }
    if (c != u'"') {
      ++pos;  // a comma or a stray character
      continue;
    }
    // Scanning the key consumes at least its opening quote, so the loop advances even when
    // readValue leaves pos where it was.
    const std::u16string key = rt::LowerCase(ScanJsonString(text, pos));
    SkipJsonSpace(text, pos);
    if (pos < text.size() && text[pos] == u':') ++pos;
    SkipJsonSpace(text, pos);
    readValue(key);
  }
  return false;
}

void ScanJsonObjectArray(std::u16string_view text, size_t& pos, const std::function<void()>& readObject) {
  ++pos;
  while (pos < text.size()) {
    SkipJsonSpace(text, pos);
    if (pos >= text.size()) break;
    const char16_t c = text[pos];
    if (c == u']') {
      ++pos;
      return;
    }
    // readObject has to move pos past the brace, or this loop would not end; ReadEntry does so
    // through the first step of ScanJsonObject. Elements that are not objects are passed character
    // by character, so [1,{"name":"a"}] gives one entry.
    if (c == u'{') readObject();
    else ++pos;
  }
}

}  // namespace vba
