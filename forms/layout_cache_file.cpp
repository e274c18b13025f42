/*
 * Keeps form layouts in text files that outlive the process. Reading goes from path to bytes to
 * text to a parsed layout, and the caller's layout is assigned only once the stamp and the source
 * have been accepted. Writing and removal get their path from the same function as reading, so the
 * three agree on the file. The lists of defaulted properties travel as one LF-separated text,
 * joined before the layout is formatted and split again after it is parsed.
 */
#include "forms/layout_cache_file.h"

#include <vector>

#include "automation/text.h"
#include "engine/objects/database.h"
#include "forms/layout_loader.h"
#include "forms/layout_text.h"
#include "platform/win_pal.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "vba/session.h"

namespace forms {

namespace {

std::string Utf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

// Different names can end in the same file: "a/b" and "a?b" both become "a_b". The stamp inside
// the file carries the form's real name, so such forms overwrite each other's file but do not read
// each other's layout.
std::u16string SafeFormName(std::u16string_view name) {
  std::u16string safe;
  for (char16_t c : name) {
    const bool replaced = c < 32 || c > 126 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos;
    safe += replaced ? u'_' : c;
  }
  return safe.empty() ? u"_" : safe;
}

// Runs f; any failure of the file layer counts as "did not happen".
template <class F>
bool Quietly(F&& f) {
  // Only these two error types are absorbed; anything else, such as std::bad_alloc, still reaches
  // the caller.
  try {
    f();
    return true;
  } catch (const sys::SysError&) {
    return false;
  } catch (const rt::Error&) {
    return false;
  }
}

}  // namespace

// Each code unit goes in low byte first whatever the machine's byte order, so the value is stable
// between runs. Empty text gives 0, since the start value is xored with itself.
int32_t TextCrc32(std::u16string_view value) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char16_t c : value) {
    for (uint32_t b : {static_cast<uint32_t>(c & 0xFF), static_cast<uint32_t>(c >> 8)}) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
  }
  return static_cast<int32_t>(crc ^ 0xFFFFFFFFu);
}

std::u16string LayoutCacheFileName(std::u16string_view databasePath, std::u16string_view formName) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  // Spellings of a path that differ only in letter case share a folder. The cast to unsigned makes
  // the shifts below fill with zeros.
  const uint32_t crc = static_cast<uint32_t>(TextCrc32(rt::UpperCase(databasePath)));
  std::u16string digits;
  // Starting at the top four bits keeps leading zeros, so a crc of 0x1A2B gives "00001A2B".
  for (int shift = 28; shift >= 0; shift -= 4) digits += kHex[(crc >> shift) & 15];
  return platform::WinPalFiles()->CombinePath(digits, SafeFormName(formName) + u".layout");
}

std::u16string LayoutCacheFilePath(vba::Session& session, std::u16string_view formName, bool createFolders) {
  const std::u16string dbPath = OpenDatabasePath(session);
  if (dbPath.empty()) return {};
  auto files = platform::WinPalFiles();
  const std::u16string root = files->CombinePath(files->GetCacheFolder(), u"layoutcache");
  const std::u16string name = LayoutCacheFileName(dbPath, formName);
  if (createFolders) {
    // The part before the separator is the database's folder: "00001A2B/Orders.layout" gives pos
    // 8. The second search covers a path joined with a backslash while another separator is
    // reported.
    size_t pos = name.find(files->GetPathSeparator());
    if (pos == std::u16string::npos) pos = name.find(u'\\');
    const bool made = Quietly([&] {
      if (!files->FolderExists(root)) files->CreateFolderTree(root);
      if (pos != std::u16string::npos && pos > 0) {
        const std::u16string sub = files->CombinePath(root, name.substr(0, pos));
        if (!files->FolderExists(sub)) files->CreateFolderTree(sub);
      }
    });
    // The empty path makes WriteLayoutCache give up without an error.
    if (!made) return {};
  }
  return files->CombinePath(root, name);
}

std::u16string DecodeTextBytes(ByteView bytes) {
  const size_t n = bytes.size();
  if (n == 0) return {};
  // The mask drops an odd last byte: of 7 bytes, 5 follow the mark and 4 are decoded.
  if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return rt::Utf16LeDecode(bytes.subspan(2, (n - 2) & ~size_t{1}));
  return rt::FromAnsi(bytes);
}

std::u16string ReadLayoutFileText(std::u16string_view path) {
  std::string bytes;
  // A failed read looks like an empty file, which ReadLayoutCache counts as a miss.
  if (!Quietly([&] { bytes = sys::ReadFileBytes(Utf8(path)); })) return {};
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  return DecodeTextBytes(ByteView(data, bytes.size()));
}

bool ReadLayoutCache(vba::Session& session, std::u16string_view formName, std::u16string_view stamp, FormLayout& layout,
                     std::u16string& note) {
  note.clear();
  const std::u16string path = LayoutCacheFilePath(session, formName, false);
  if (path.empty() || !platform::WinPalFiles()->FileExists(path)) return false;
  const std::u16string text = ReadLayoutFileText(path);
  if (text.empty()) return false;
  // Parsing into a local keeps the caller's layout as it was on each of the failing returns.
  FormLayout work;
  std::u16string source, defaulted;
  if (!ParseLayoutText(text, stamp, work, source, defaulted)) return false;
  if (!rt::UpperEquals(source, u"Blob")) return false;
  layout = std::move(work);
  // This tag also stops the layout from being written back, as WriteLayoutCache does not accept
  // it.
  layout.LayoutSource = u"Cache";
  // Must follow the move, because it needs the new ControlCount and fills the new layout's lists.
  RestoreDefaultedProps(defaulted, layout);
  return true;
}

void WriteLayoutCache(vba::Session& session, std::u16string_view formName, std::u16string_view stamp,
                      const FormLayout& layout) {
  if (!rt::UpperEquals(layout.LayoutSource, u"Blob") && !rt::UpperEquals(layout.LayoutSource, u"SaveAsText")) return;
  const std::u16string path = LayoutCacheFilePath(session, formName, true);
  if (path.empty()) return;
  const std::u16string text = FormatLayoutText(layout, stamp, JoinDefaultedProps(layout));
  // The formatter escapes field characters outside 32 to 126, so the conversion to ANSI loses
  // nothing.
  const std::vector<uint8_t> bytes = rt::ToAnsi(text);
  // Kept apart from the write below, so a leftover that cannot be deleted does not prevent the
  // attempt to write.
  Quietly([&] {
    const std::string tmp = Utf8(path) + ".tmp";
    if (sys::FileExists(tmp)) sys::DeleteFile(tmp);
  });
  Quietly([&] {
    sys::WriteFileAtomic(Utf8(path), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  });
}

void RemoveLayoutCache(vba::Session& session, std::u16string_view formName) {
  // File names keep the letter case of the name the loader was given, so
  // every spelling of the form's file goes.
  const std::u16string path = LayoutCacheFilePath(session, formName, false);
  if (path.empty()) return;
  const std::string folder = sys::FolderOf(Utf8(path));
  const std::u16string file = rt::U(sys::FileNameOf(Utf8(path)));
  std::vector<std::string> names;
  if (!Quietly([&] { names = sys::ListFolder(folder); })) return;
  for (const std::string& name : names) {
    const std::u16string n = rt::U(name);
    if (!rt::UpperEquals(n, file) && !rt::UpperEquals(n, file + u".tmp")) continue;
    // Wrapped one by one, so a file that cannot be deleted does not keep the others from going.
    Quietly([&] { sys::DeleteFile(sys::JoinPath(folder, name)); });
  }
}

std::u16string JoinDefaultedProps(const FormLayout& layout) {
  const int32_t controlCount = layout.ControlCount;
  const DefaultedProps& d = layout.Defaulted;
  std::u16string text = d.FormDefaultedProps;
  for (int32_t i = 0; i < controlCount; ++i) {
    // An LF is added even for a control without a list, because position alone ties a list to its
    // control. A form list "A" and three controls, of which only the first has a list "B", give
    // "A", LF, "B", LF, LF. A list must not contain an LF itself.
    text += u'\n';
    if (i < d.ControlDefaultedPropsCount) text += d.ControlDefaultedProps[i];
  }
  return text;
}

// The layout's ControlCount must already be set. Surplus pieces are ignored and controls without a
// piece get an empty list, so the list count equals ControlCount whenever that is positive.
void RestoreDefaultedProps(std::u16string_view text, FormLayout& layout) {
  const int32_t controlCount = layout.ControlCount;
  DefaultedProps& d = layout.Defaulted;
  d.Clear();
  std::vector<std::u16string> pieces;
  if (!text.empty()) {
    size_t start = 0;
    for (;;) {
      const size_t at = text.find(u'\n', start);
      pieces.emplace_back(text.substr(start, at == std::u16string_view::npos ? std::u16string_view::npos : at - start));
      if (at == std::u16string_view::npos) break;
      start = at + 1;
    }
  }
  if (!pieces.empty()) d.FormDefaultedProps = pieces[0];
  if (controlCount > 0) {
    d.ControlDefaultedProps.resize(static_cast<size_t>(controlCount));
    for (int32_t i = 0; i < controlCount; ++i)
      if (static_cast<size_t>(i) + 1 < pieces.size()) d.ControlDefaultedProps[i] = pieces[i + 1];
    d.ControlDefaultedPropsCount = controlCount;
  }
}

}  // namespace forms
