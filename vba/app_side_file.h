// The application side file: a JSON document beside the database (its path
// followed by ".qd_app.json") that keeps application objects outside the
// file: module sources ("Module") and form definitions ("Form").
//
// The document is {"schemaVersion":2,"objects":[{"name":..,"type":..,
// "version":n,"payload":..},...]} without any white space, stored as
// UTF-16LE behind the byte-order mark FF FE (a file without the mark is read
// through the ANSI code page). It is never edited in place: a save reads
// every entry, changes or adds one and writes the whole list to a temporary
// file beside the side file, which then replaces it in one rename.
//
// Readers are tolerant (keys in any case and order, extra keys skipped,
// white space allowed, an unterminated document read up to its end). Saves
// are not: an existing side file that does not read as a complete version-2
// document makes the save fail and stays as it is, so its other entries are
// never lost.
//
// Database arguments may be null (no database).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace objects {
class Database;
}

namespace vba {

// One object of the side file.
struct AppObjectEntry {
  std::u16string name;     // as the saver gave it
  std::u16string type;     // "Module" or "Form"
  int32_t version = 1;     // 1 when new, one more on every later save
  std::u16string payload;  // module source or form definition JSON
};
using AppObjectEntries = std::vector<AppObjectEntry>;

inline constexpr char16_t kSidecarSuffix[] = u".qd_app.json";

// The database's Name followed by ".qd_app.json"; empty without a database
// or when its Name is blank.
std::u16string BuildAppSidecarPath(const objects::Database* db);
bool AppSidecarExists(const objects::Database* db);
// True when a database is given and its side-file path is not empty; else
// the message "Database is not open.".
bool CheckAppSidecarUsable(const objects::Database* db, std::u16string& message);
// The same test under the name the layout storage asks for.
inline bool GetAppSidecarPath(const objects::Database* db, std::u16string& errorText) {
  return CheckAppSidecarUsable(db, errorText);
}

// JSON string escapes, one UTF-16 code unit at a time: \" \\ \b \f \n \r \t,
// other code units below 32 as \u and four upper-case hex digits; the
// solidus and everything from U+007F up are written unchanged.
std::u16string EscapeJsonString(std::u16string_view text);
std::u16string QuoteJsonString(std::u16string_view text);

// The document text of entries 0 .. count - 1.
std::u16string BuildAppObjectsJson(const AppObjectEntries& entries, int32_t count);
// Writes the document of entries 0 .. count - 1 as the database's side file.
bool WriteAppObjectsJson(const objects::Database* db, const AppObjectEntries& entries, int32_t count,
                         std::u16string& message);
// Writes the text (mark FF FE, UTF-16LE) through a temporary file; on failure
// the message "Failed writing sidecar file: " + the reason and the old file
// stays.
bool WriteSidecarFile(const std::u16string& path, std::u16string_view text, std::u16string& message);

// Stores a module's source: the entry of that name and type "Module" (case
// ignored) gets version + 1 and the new payload, else a new entry is added.
bool SaveModuleAppObject(const objects::Database* db, std::u16string_view moduleName, std::u16string_view source,
                         std::u16string& message);

// The file's text; empty when it is missing, unreadable or shorter than two
// bytes.
std::u16string ReadSidecarText(const std::u16string& path);

// The entries in file order (count = entries.size()); nothing for a missing,
// empty or malformed file. Raises 13 for a "\u" escape without four hex
// digits and 6 for a version beyond 32 bits.
void ReadAppObjectsIndex(const objects::Database* db, AppObjectEntries& entries, int32_t& count);

// The entries of an existing side file for a save that rewrites it: true with
// nothing when there is no file, true with the entries for a complete
// version-2 document, false with the reason otherwise.
bool ReadAppObjectsForSave(const objects::Database* db, AppObjectEntries& entries, std::u16string& message);

// Names of the entries of that type (case ignored; a blank type: all), in
// file order, repeats kept.
std::vector<std::u16string> ListAppObjectNames(const objects::Database* db, std::u16string_view type);

// The payload of the first "Module" entry of that name (case ignored); false
// when the side file or the entry is missing or the name is blank.
bool LoadModuleFromAppStore(const objects::Database* db, std::u16string_view moduleName, std::u16string& source);

// ---- The scanner of the readers (positions count from 0) ----

// Steps over blanks, tabs, carriage returns and line feeds.
void SkipJsonSpace(std::u16string_view text, size_t& pos);
// A JSON string at pos (white space first); empty, pos unchanged after the
// white space, when there is none. An unterminated string ends at the end.
std::u16string ScanJsonString(std::u16string_view text, size_t& pos);
// The characters up to the next comma, closing brace or bracket or white
// space (white space first).
std::u16string ScanJsonToken(std::u16string_view text, size_t& pos);
// Steps over one value: a string, a nested object or array (braces and
// brackets counted alike, those inside strings ignored), or a token.
void SkipJsonValue(std::u16string_view text, size_t& pos);

// Reads the members of the object whose opening brace is at pos: for each
// key (lower-cased) readValue is called with pos on the value's first
// character after the colon, and must step over the value (SkipJsonValue
// for keys it does not know). Commas and stray characters are stepped over.
// True when the closing brace was reached (pos behind it), false when the
// text ended first.
bool ScanJsonObject(std::u16string_view text, size_t& pos, const std::function<void(const std::u16string&)>& readValue);

// Reads the array whose opening bracket is at pos: readObject is called with
// pos on each element's opening brace (it reads the object, ScanJsonObject);
// other characters are stepped over. pos ends behind the closing bracket or
// at the end of the text.
void ScanJsonObjectArray(std::u16string_view text, size_t& pos, const std::function<void()>& readObject);

}  // namespace vba
