// Path text: joining and splitting paths written with "\" or "/", with drive
// letters and network prefixes kept intact. Pure text; nothing here touches
// the file system.

#include "automation/text.h"
#include "platform/win_pal_object.h"

namespace platform {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Removes trailing separators, keeping a lone separator and a drive root
// ("C:\") whole.
std::u16string_view TrimTrailingSeparators(std::u16string_view p) {
  while (!p.empty() && IsSeparator(p.back())) {
    if (p.size() == 1 || (p.size() == 3 && p[1] == u':')) break;
    p.remove_suffix(1);
  }
  return p;
}

std::u16string_view TrimLeadingSeparators(std::u16string_view p) {
  while (!p.empty() && IsSeparator(p.front())) p.remove_prefix(1);
  return p;
}

// 1-based position of the last separator, 0 when there is none.
size_t LastSeparator(std::u16string_view p) {
  size_t k = p.find_last_of(u"\\/");
  return k == std::u16string_view::npos ? 0 : k + 1;
}

}  // namespace

std::u16string WinPal::CombinePath(std::u16string_view folder, std::u16string_view name) {
  const std::u16string f = rt::Trim(folder);
  const std::u16string n = rt::Trim(name);
  if (f.empty()) return n;
  if (n.empty()) return f;
  // A name with a drive or a network prefix stands on its own.
  if (n.size() >= 2 && (n[1] == u':' || n.starts_with(u"\\\\") || n.starts_with(u"//"))) return n;
  if (f == u"\\\\" || f == u"//") return u"//" + std::u16string(TrimLeadingSeparators(n));
  if (f.size() == 2 && f[1] == u':') return f + u"/" + std::u16string(TrimLeadingSeparators(n));
  std::u16string_view head = TrimTrailingSeparators(f);
  std::u16string_view tail = TrimLeadingSeparators(n);
  // Only a lone separator or a drive root still ends with one.
  if (IsSeparator(head.back())) return std::u16string(head) + std::u16string(tail);
  return std::u16string(head) + u"/" + std::u16string(tail);
}

std::u16string WinPal::GetFileNamePart(std::u16string_view path) {
  const std::u16string trimmed = rt::Trim(path);
  std::u16string_view p = TrimTrailingSeparators(trimmed);
  const size_t pos = LastSeparator(p);
  return std::u16string(pos > 0 ? p.substr(pos) : p);
}

std::u16string WinPal::GetFolderPart(std::u16string_view path) {
  const std::u16string trimmed = rt::Trim(path);
  std::u16string_view p = TrimTrailingSeparators(trimmed);
  const size_t pos = LastSeparator(p);
  if (pos > 1) {
    if (pos == 3 && p[1] == u':') return std::u16string(p.substr(0, 3));
    // A share root (\\server\share) is its own folder.
    if (p.starts_with(u"\\\\") && p.find(u'\\', 2) == pos - 1) return std::u16string(p);
    return std::u16string(p.substr(0, pos - 1));
  }
  if (pos == 1) return std::u16string(p.substr(0, 1));
  return {};
}

std::u16string WinPal::GetExtensionPart(std::u16string_view path) {
  const std::u16string name = GetFileNamePart(path);
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0) return {};
  return name.substr(dot);
}

}  // namespace platform
