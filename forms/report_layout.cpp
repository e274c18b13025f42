/*
 * Loads a report by name into the same layout structure that forms use. Control runs from the
 * session's database through the name lookup and stream collection to the Blob parser, and the
 * first step that fails ends the load with its message in errorText. The parser works in passes
 * over one layout, each adding only what the earlier ones left out, so their order decides which
 * source wins. The layout must be reset before parsing, because new controls are appended after
 * ControlCount.
 */
#include "forms/report_layout.h"

#include <memory>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "forms/blob_parser.h"
#include "forms/form_storage.h"
#include "forms/stored_layout.h"
#include "vba/session.h"

namespace forms {

namespace {

// Used for both the Blob walk and the later scan, so the two passes accept the same data types.
constexpr uint32_t kReportMaxDataType = 20;

// The comparison is exact, including case. It keeps section names, which turn up among the names
// in the Blob and TypeInfo, from becoming controls.
bool IsSectionName(std::u16string_view name) {
  return name == u"Detail" || name == u"FormHeader" || name == u"FormFooter" || name == u"PageHeader" ||
         name == u"PageFooter";
}

// Adds a control of which only the name, and perhaps the type, is known. Section names, names
// already present and names beyond the limit are dropped silently, so callers can offer each name
// they find without checking first.
void AddStackedControl(FormLayout& layout, const std::u16string& name, const std::u16string& candidateType) {
  if (name.empty() || IsSectionName(name) || layout.ControlCount >= kMaxLayoutControls) return;
  for (int32_t i = 0; i < layout.ControlCount; ++i)
    if (rt::TextEquals(layout.Controls[i].CtlName, name)) return;
  LayoutControl c;
  c.CtlType = candidateType.empty() ? u"TextBox" : candidateType;
  c.CtlName = name;
  c.LeftTw = 300;
  // Each control gets its own row by its index: the first added to an empty layout is at 300, and
  // one added after four others is at 1500.
  c.TopTw = 300 * (layout.ControlCount + 1);
  // The last argument chooses the dimension: true for the width, false for the height.
  c.WidthTw = DefaultControlSize(c.CtlType, name, true);
  c.HeightTw = DefaultControlSize(c.CtlType, name, false);
  c.Visible = true;
  const size_t n = static_cast<size_t>(layout.ControlCount);
  // Controls may hold more elements than ControlCount says, so the control goes into slot n and
  // the vector grows only when that slot does not exist.
  if (layout.Controls.size() <= n) layout.Controls.resize(n + 1);
  layout.Controls[n] = std::move(c);
  layout.ControlCount += 1;
}

void AppendRowBytes(Bytes& to, const StorageRow& row) {
  if (row.hasBytes) to.insert(to.end(), row.bytes.begin(), row.bytes.end());
}

}  // namespace

// Relies on a layout that was reset: existing controls block equal names, and an existing record
// source suppresses the search for one.
bool ParseReportBlob(ByteView blob, ByteView typeInfo, FormLayout& layout, objects::Database* db) {
  // 16777215 is 0xFFFFFF, white. It is set before the size check, so the sections are white even
  // when a Blob that is too short is refused.
  for (int32_t& c : layout.SectionBackColor) c = 16777215;
  if (blob.size() < kBlobItemsOffset) return false;
  auto parse = std::make_unique<BlobParse>();
  parse->TypeInfoNames = TypeInfoNameList(typeInfo);
  DefaultedProps scratch;  // a report keeps no defaulted-property lists
  parse->Defaulted = &scratch;
  WalkLayoutBlob(blob, *parse, layout, BlobWalkRules{true, kReportMaxDataType});

  if (blob.size() >= kBlobRecordHeader) {
    // Moves on byte by byte instead of record by record, so a record is found at whatever offset
    // it starts. Names the walk has already turned into controls come up again here and are
    // dropped by AddStackedControl.
    for (size_t i = 0; i + kBlobRecordHeader <= blob.size(); ++i) {
      if (!IsBlobPropertyRecord(blob, i, blob.size(), kReportMaxDataType)) continue;
      // Offsets from the start of the record: a 16-bit id at 4, a 32-bit type at 6 and a 32-bit
      // length at 14. The text begins after the header.
      const uint32_t id = BlobU16(blob, i + 4), type = BlobU32(blob, i + 6), n = BlobU32(blob, i + 14);
      if ((type != 10 && type != 12) || n < 1) continue;
      const std::u16string text = rt::Trim(BlobUtf16Text(blob, i + kBlobRecordHeader, n));
      // The walk's result has priority, and among the records found here the first that is not
      // blank wins.
      if (id == 156 && rt::Trim(layout.RecordSource).empty()) {
        layout.RecordSource = text;
      } else if (id == 20) {
        // Stays empty when TypeInfo does not list the name; AddStackedControl then assumes a
        // TextBox.
        std::u16string candidate;
        for (const auto& [listed, typeName] : parse->TypeInfoNames)
          if (rt::TextEquals(listed, text)) {
            candidate = typeName;
            break;
          }
        AddStackedControl(layout, text, candidate);
      }
    }
  }
  for (const auto& [listed, typeName] : parse->TypeInfoNames) AddStackedControl(layout, rt::Trim(listed), typeName);
  if (rt::Trim(layout.RecordSource).empty()) {
    for (const std::u16string& run : ScanPrintableUtf16Runs(blob)) {
      const std::u16string s = rt::Trim(run);
      if (s.empty()) continue;
      // Seven characters are compared so that the blank after SELECT counts: "Selection" does not
      // match. Without a database only this test applies.
      if (rt::UpperCase(s.substr(0, 7)) == u"SELECT " || (db && TableOrQueryExistsIn(*db, s))) {
        layout.RecordSource = s;
        break;
      }
    }
  }
  return FinishParsedLayout(layout);
}

// Goes from the Reports folder to the DirData entries, then to the report's own folder and its
// rows. A missing TYPEINFO row leaves typeInfo empty and is no error, while a missing BLOB row is.
bool ReadReportStorageStreams(objects::Database* db, std::u16string& reportName, Bytes& typeInfo, Bytes& blob,
                              std::u16string& errorText) {
  errorText.clear();
  typeInfo.clear();
  blob.clear();
  if (!db) {
    errorText = u"No database is open.";
    return false;
  }
  const int32_t reportsId = FirstStorageId(*db, u"SELECT [Id] FROM [MSysAccessStorage] WHERE [Name] = 'Reports';");
  if (reportsId < 1) {
    errorText = u"MSysAccessStorage has no Reports folder.";
    return false;
  }
  const std::u16string reports = rt::IntToText(reportsId);
  Bytes dirData;
  for (const StorageRow& row : QueryStorageRows(*db, kStorageRowsOf + reports + u";")) {
    const std::u16string upper = rt::UpperCase(row.name);
    // The name only has to contain DIRDATA, but rows with COPY in their name are left out so that
    // their entries are not added to the list.
    if (upper.find(u"DIRDATA") != std::u16string::npos && upper.find(u"COPY") == std::u16string::npos)
      AppendRowBytes(dirData, row);
  }
  const std::u16string wanted = rt::Trim(reportName);
  const std::vector<DirDataEntry> entries =
      dirData.size() >= 10 ? ReadDirDataEntries(dirData) : std::vector<DirDataEntry>{};
  const DirDataEntry* match = nullptr;
  for (const DirDataEntry& e : entries)
    if (rt::UpperEquals(rt::Trim(e.name), wanted)) {
      match = &e;
      break;
    }
  // Runs only after the search by name, so a report that is really called "First" is preferred to
  // the first one listed.
  if (!match && !entries.empty() && (wanted.empty() || rt::UpperCase(wanted) == u"FIRST")) match = &entries.front();
  if (!match) {
    errorText = u"Report [" + reportName + u"] is not listed in DirData.";
    return false;
  }
  reportName = match->name;
  // The report's folder is named by its number, not by the report: folder number 12 is looked up
  // as [Name] = '12' below the Reports folder.
  const int32_t folderId =
      FirstStorageId(*db, u"SELECT [Id] FROM [MSysAccessStorage] WHERE [ParentId] = " + reports + u" AND [Name] = '" +
                              rt::IntToText(match->folderNumber) + u"';");
  if (folderId < 1) {
    errorText = u"Storage folder of report [" + reportName + u"] not found.";
    return false;
  }
  bool hasBlob = false;
  for (const StorageRow& row : QueryStorageRows(*db, kStorageRowsOf + rt::IntToText(folderId) + u";")) {
    // A BLOB row without bytes is passed over and does not set hasBlob, so it ends in the same
    // error as a missing row.
    if (!row.hasBytes) continue;
    const std::u16string upper = rt::UpperCase(row.name);
    if (upper == u"TYPEINFO") {
      AppendRowBytes(typeInfo, row);
    } else if (upper == u"BLOB") {
      AppendRowBytes(blob, row);
      hasBlob = true;
    }
  }
  if (!hasBlob) {
    errorText = u"Report [" + reportName + u"] has no Blob stream.";
    return false;
  }
  return true;
}

bool LoadReportLayout(objects::Database* db, std::u16string_view reportName, FormLayout& layout,
                      std::u16string& errorText) {
  errorText.clear();
  std::u16string name = rt::Trim(reportName);
  // Done before the checks, so after an early failure the caller holds an empty layout with the
  // requested name and not the previous report's data.
  ResetFormLayout(layout, name);
  // An empty name stops here, so the first listed report is reached through this function only by
  // the name FIRST.
  if (name.empty()) {
    errorText = u"No report name specified.";
    return false;
  }
  if (!db) {
    errorText = u"No database is open.";
    return false;
  }
  Bytes typeInfo, blob;
  if (!ReadReportStorageStreams(db, name, typeInfo, blob, errorText)) return false;
  // No database is passed, so the search through the Blob's texts accepts only a SELECT statement,
  // not a bare table or query name.
  if (!ParseReportBlob(blob, typeInfo, layout, nullptr)) {
    errorText = u"Failed to parse report Blob layout.";
    return false;
  }
  layout.LayoutSource = u"Blob";
  return true;
}

bool ReadReportLayout(vba::Session& session, std::u16string_view reportName, FormLayout& layout,
                      std::u16string& errorText) {
  // The handle is kept in a local for the whole call, because the loader works with the raw
  // pointer.
  const objects::DatabasePtr db = session.Database();
  return LoadReportLayout(db.get(), reportName, layout, errorText);
}

}  // namespace forms
