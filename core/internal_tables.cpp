#include "core/internal_tables.h"

#include <string>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/tabledefs.h"

namespace core {

bool IsInternalTableName(std::u16string_view name) {
  // A name that starts with an ASCII letter or digit other than Q is none of
  // them, whatever its case or fold (the check of every row an import adds).
  if (!name.empty()) {
    const char16_t c = name[0];
    const bool alnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (alnum && c != u'q' && c != u'Q') return false;
  }
  std::u16string n = rt::Trim(name);
  if (n.size() >= 2 && n.front() == u'[' && n.back() == u']') n = rt::Trim(n.substr(1, n.size() - 2));
  constexpr std::u16string_view kPrefix = u"QD_Sys";
  if (rt::TextEquals(rt::FoldText(n).substr(0, kPrefix.size()), kPrefix)) return true;
  return rt::TextEquals(n, u"~QDUsers") || rt::TextEquals(n, u"~QDApplicationStore");
}

namespace {

// A character that ends a name word in statement text: ASCII other than
// letters, digits, "_" and "~", the ideographic blank, and the full-width
// punctuation the SQL scanner reads as quotes, brackets and operators.
bool EndsNameWord(char16_t c) {
  if (c < 0x80) {
    const bool word = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                      c == u'_' || c == u'~';
    return !word;
  }
  if (c == 0x3000) return true;
  if (c < 0xFF01 || c > 0xFF65) return false;
  const bool fullWidthWord = (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) ||
                             (c >= 0xFF41 && c <= 0xFF5A) || c == 0xFF3F || c == 0xFF5E;
  return !fullWidthWord;
}

}  // namespace

bool NamesInternalTable(std::u16string_view statement) {
  size_t start = 0;
  for (size_t i = 0; i <= statement.size(); ++i) {
    if (i < statement.size() && !EndsNameWord(statement[i])) continue;
    if (i > start && IsInternalTableName(statement.substr(start, i - start))) return true;
    start = i + 1;
  }
  return false;
}

void RefuseInternalTableStatement(std::u16string_view statement) {
  if (NamesInternalTable(statement)) rt::Raise(3033, u"QuorindaleCore", kInternalTableMessage);
}

namespace {

OwnTableWriter*& InnermostWriter() {
  thread_local OwnTableWriter* innermost = nullptr;
  return innermost;
}

}  // namespace

OwnTableWriter::OwnTableWriter(std::u16string_view table) : table_(table), outer_(InnermostWriter()) {
  InnermostWriter() = this;
}

OwnTableWriter::~OwnTableWriter() { InnermostWriter() = outer_; }

bool OwnTableWriter::Permits(std::u16string_view name) {
  std::u16string n = rt::Trim(name);
  if (n.size() >= 2 && n.front() == u'[' && n.back() == u']') n = rt::Trim(n.substr(1, n.size() - 2));
  for (const OwnTableWriter* w = InnermostWriter(); w; w = w->outer_)
    if (rt::TextEquals(w->table_, n)) return true;
  return false;
}

namespace {

void RefuseUnpermittedChange(std::u16string_view table) {
  if (IsInternalTableName(table) && !OwnTableWriter::Permits(table))
    rt::Raise(3033, u"QuorindaleCore", kInternalTableMessage);
}

// Every own table the statement names must be let through by a writer.
void RefuseUnpermittedStatement(std::u16string_view statement) {
  size_t start = 0;
  for (size_t i = 0; i <= statement.size(); ++i) {
    if (i < statement.size() && !EndsNameWord(statement[i])) continue;
    if (i > start) RefuseUnpermittedChange(statement.substr(start, i - start));
    start = i + 1;
  }
}

}  // namespace

OwnTableChangeGuard::OwnTableChangeGuard()
    : watch_([](const objects::TableDef&) {}, &RefuseUnpermittedStatement, &RefuseUnpermittedChange) {}

void InternalTableWatch::NoteStatement(std::u16string_view statement) {
  if (!NamesInternalTable(statement)) return;
  tripped_ = true;
  rt::Raise(3033, u"QuorindaleCore", kInternalTableMessage);
}

void InternalTableWatch::Note(const objects::TableDef& table) {
  if (!IsInternalTableName(table.Name)) return;
  tripped_ = true;
  rt::Raise(3033, u"QuorindaleCore", kInternalTableMessage);
}

}  // namespace core
