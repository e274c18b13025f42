/*
 * Finds the source text of a VBA module, from the application store when that has it and else from
 * the project streams in the storage table. The project search runs in two passes. The first
 * follows the dir stream, which gives the module's stream name, text offset and code page. The
 * second scans the streams of the project folder and matches them by row name or by their VB_Name
 * line. The folder and code page learnt in the first pass carry over to the second.
 */
#include "vba/project_reader.h"

#include <optional>
#include <vector>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "vba/app_object_store.h"
#include "vba/app_side_file.h"
#include "vba/dir_stream.h"
#include "vba/module_stream.h"
#include "vba/storage_sql.h"

namespace vba {

namespace {

struct StorageRow {
  rt::Variant first;   // the first selected column
  rt::Variant second;  // the second (Lv)
};

// Every row of a two-column query, or nothing when it fails.
std::vector<StorageRow> QueryRows(objects::Database& db, const std::u16string& sql) {
  std::vector<StorageRow> rows;
  rt::ErrState err;
  rt::Step(err, [&] {
    objects::RecordsetPtr rs = OpenSqlRecordset(db, sql);
    while (!rs->IsEOF()) {
      rows.push_back({rs->GetFieldValue(0), rs->GetFieldValue(1)});
      rs->MoveNext();
    }
    rs->Close();
  });
  // An error halfway would leave the rows read so far; dropping them makes the result all or
  // nothing.
  if (err.failed()) rows.clear();
  return rows;
}

// The Id of the first row of the query; -1 when there is none.
int32_t FirstId(objects::Database& db, const std::u16string& sql) {
  rt::ErrState err;
  return rt::StepOr(err, int32_t{-1}, [&] {
    objects::RecordsetPtr rs = OpenSqlRecordset(db, sql);
    // An empty result gives -1 here and a failed query gives it through StepOr; the callers treat
    // both as no folder.
    int32_t id = -1;
    if (!rs->IsEOF()) id = rt::ToLong(rs->GetFieldValue(0));
    rs->Close();
    return id;
  });
}

// The names under which a module is looked up in the dir stream, in order.
std::vector<std::u16string> ReaderLookupNames(const std::u16string& name) {
  const std::u16string upper = rt::UpperCase(name);
  std::vector<std::u16string> names = {name};
  // The prefix is tested on the upper-cased copy but cut from the name as given. "Orders" yields
  // Orders, Form_Orders, Report_Orders; "Form_Orders" yields Form_Orders, Orders,
  // Report_Form_Orders.
  if (!upper.starts_with(u"FORM_")) names.push_back(u"Form_" + name);
  else names.push_back(name.substr(5));
  if (!upper.starts_with(u"REPORT_")) names.push_back(u"Report_" + name);
  else names.push_back(name.substr(7));
  return names;
}

}  // namespace

std::u16string GetModuleSource(objects::Database* db, std::u16string_view moduleName) {
  std::u16string text;
  if (LoadApplicationObject(db, u"Module", moduleName, text)) return text;
  return ExtractVbaModuleSource(db, moduleName);
}

std::u16string ExtractVbaModuleSource(objects::Database* db, std::u16string_view moduleName) {
  const std::u16string name = rt::Trim(moduleName);
  if (!db || name.empty()) return {};
  const std::u16string upper = rt::UpperCase(name);
  // The closing quote is part of the search text, so a module Mod does not match the header of
  // Mod1.
  const std::u16string header = rt::UpperCase(u"Attribute VB_Name = \"" + name + u"\"");
  int32_t folderId = -1;
  int codePage = 0;

  // Dir pass: every "dir" row, its module list and the named module stream.
  for (const StorageRow& row :
       QueryRows(*db, u"SELECT [ParentId], [Lv] FROM [MSysAccessStorage] WHERE [Name] = 'dir';")) {
    rt::ErrState err;
    // Set before the checks below can skip the row, so the fallback knows the folder even when its
    // dir stream is unusable. A ParentId that cannot be converted keeps the earlier value.
    folderId = rt::StepOr(err, folderId, [&] { return rt::ToLong(row.first); });
    const std::optional<Bytes> lv = LongValueBytes(row.second);
    if (!lv) continue;
    const Bytes dir = DecompressVbaContainer(*lv, 0);
    if (dir.size() < 21) continue;
    codePage = ReadProjectCodePage(dir);
    std::u16string streamName;
    int32_t textOffset = 0;
    bool found = false;
    for (const std::u16string& candidate : ReaderLookupNames(name)) {
      // The first candidate listed in the dir stream wins, so the name as given goes ahead of its
      // variants.
      if (ParseVbaDirStream(dir, candidate, streamName, textOffset, codePage)) {
        found = true;
        break;
      }
    }
    if (!found) continue;
    const std::vector<StorageRow> streams =
        QueryRows(*db, u"SELECT [Name], [Lv] FROM [MSysAccessStorage] WHERE [ParentId] = " + rt::IntToText(folderId) +
                           u" AND [Name] = " + SqlTextLiteral(streamName) + u";");
    if (streams.empty()) continue;
    const std::optional<Bytes> stream = LongValueBytes(streams.front().second);
    if (!stream) continue;
    std::u16string text = DecodeModuleStream(*stream, textOffset, codePage);
    // The listed offset may not lead to the text, so a second try reads from the start of the
    // stream.
    if (text.empty() && textOffset > 0) text = DecodeModuleStream(*stream, 0, codePage);
    if (!text.empty()) return text;
  }

  // Folder fallback: a project without a usable dir stream.
  if (folderId < 1)
    folderId = FirstId(*db, u"SELECT [Id] FROM [MSysAccessStorage] WHERE [Name] = 'VBA' AND [ParentId] <> 1;");
  // The query above passes over a VBA row whose parent is 1; this one accepts any, so such a row
  // is used when there is no other.
  if (folderId < 1) folderId = FirstId(*db, u"SELECT [Id] FROM [MSysAccessStorage] WHERE [Name] = 'VBA';");
  if (folderId < 1) return {};

  for (const StorageRow& row : QueryRows(
           *db, u"SELECT [Name], [Lv] FROM [MSysAccessStorage] WHERE [ParentId] = " + rt::IntToText(folderId) + u";")) {
    const std::optional<Bytes> stream = LongValueBytes(row.second);
    if (!stream) continue;
    rt::ErrState err;
    const std::u16string rowName = rt::StepOr(err, std::u16string(), [&] { return rt::TextOrDefault(row.first, u""); });
    const std::u16string text = DecodeModuleStream(*stream, 0, codePage);
    if (rt::UpperCase(rt::Trim(rowName)) == upper) {
      if (!text.empty()) return text;
      // A row of the right name without readable text does not end the search: a later row may
      // still carry the module's header.
      continue;
    }
    if (rt::UpperCase(text).find(header) != std::u16string::npos) return text;
  }
  return {};
}

bool CollectionContainsText(std::span<const std::u16string> items, std::u16string_view text) {
  const std::u16string wanted = rt::Trim(text);
  for (const std::u16string& item : items)
    if (rt::TextEquals(rt::Trim(item), wanted)) return true;
  return false;
}

}  // namespace vba
