// Opening a database file and creating one from the blank template: the
// storage side of DBEngine.OpenDatabase and Workspace.CreateDatabase. The
// Database object itself lives in the object layer, which calls these steps
// and then opens the file under a file number of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/bytes.h"
#include "engine/storage/header_check.h"

namespace storage {

struct FileEngine;

// "12.0", the engine's version text.
std::u16string EngineVersion();

// Steps of DBEngine.OpenDatabase before the Database object is made: a blank
// name raises 3024 on the base ("Could not find file ''."), a journal beside
// the file is settled, and the header is checked (3343 on the base for an
// unsupported version, 3024 on the base for a missing or invalid file);
// temporary journal files a stopped writer left beside it are deleted. The
// source of these errors is `source`. Returns the header, whose FormatName
// and TotalPages the Database open routine takes.
DatabaseHeaderInfo PrepareDatabaseOpen(const std::u16string& name,
                                       std::u16string_view source = u"DBEngine.OpenDatabase");

// Placement hints of the row writers (the record inserter's and the catalog
// row placer's last data pages), one set per file (FileEngine::hints). The
// row layers read and write them.
struct WriterPlacementHints {
  int32_t placerLastDataPage = 0;
  int32_t inserterTdefPage = 0;
  int32_t inserterLastDataPage = 0;
  // The data page image the record writer last wrote with a row rewritten
  // where it stood (its slot table the one it checked before): the writer
  // does not check that slot table again while the page is that image.
  std::shared_ptr<const Bytes> slotTableChecked;
  // The end of each slot's row on that image, as rows::GetRowEnds gives them.
  std::vector<int32_t> checkedRowEnds;
  // The data page image the record writer last closed up over a deleted row
  // in place, from an image laid out as a rebuild leaves it: that image has
  // the layout too, so the next delete on it does not check every slot.
  std::shared_ptr<const Bytes> rowsClosedUp;
  // While a statement listens (listening), every row the record writer moved
  // to another home slot, (page, slot) before and after, in the order moved:
  // a statement that holds the places of rows it has yet to write finds them
  // there (a cascade of an earlier row may have moved them). Kept when the
  // other hints are reset.
  struct RowMove {
    std::pair<int32_t, int32_t> from, to;
  };
  struct RowMoves {
    bool listening = false;
    std::vector<RowMove> moves;
  } rowMoves;
};
// Clears the file's placement hints, so its next row write searches from
// scratch.
void ResetWriterState(FileEngine& file);

// ---- Blank templates ---------------------------------------------------------

inline constexpr int64_t kAceTemplateMinimum = 360448;  // 88 pages
inline constexpr int64_t kJet4TemplateMinimum = 16384;  // 4 pages

// Templates built into the program, by resource name: "BLANK_ACCDB",
// "BLANK_MDB", "#101", "#102". The bytes must outlive the program's use
// (static data of the template library).
void RegisterEmbeddedTemplate(std::u16string_view resourceName, const uint8_t* data, size_t size);
// The registered bytes, or an empty view.
std::basic_string_view<uint8_t> EmbeddedTemplate(std::u16string_view resourceName);

bool CopyBlankTemplate(const std::u16string& target, bool forceAce);
std::u16string GetLastTemplateError();
std::u16string FindBlankTemplate(const std::u16string& fileName);
bool ValidateTemplateFile(const std::u16string& path, bool isAce, std::u16string& message);
bool ValidateTemplateBuffer(const uint8_t* bytes, size_t size, bool isAce, std::u16string& message);
bool ExtractEmbeddedTemplate(const std::u16string& target, bool isAce, std::u16string& message);
std::u16string GetProgramFolder();

// Steps 1 and 2 of Workspace.CreateDatabase (and DBEngine.CreateDatabase,
// with its own source): the format from the numeric options (64 Jet 4, 128
// and up ACE; absent or any other value: by the name's ending), then the
// template copy; a failed copy raises plain 3024 "Could not find file /
// template: " + the last template error. The caller then opens the file.
// A target in a folder that does not exist raises plain 3044 naming the
// folder; an existing target raises plain 3204 "Database already exists: ..."
// unless replace is set.
void CreateDatabaseFile(const std::u16string& name, std::optional<double> options,
                        std::u16string_view source = u"Workspace.CreateDatabase", bool replace = false);

}  // namespace storage
