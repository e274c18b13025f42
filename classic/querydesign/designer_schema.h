// What the query designer and the relationships window read of the open
// database and change in it: the field lists of the boxes, the key-field
// test, where a box stands on the diagram, the relationships' creation and
// removal, and the two text renderings of the relationships (the listing and
// the text diagram). Plain code without the window; every read of the
// database traps its errors and counts a failure as finding nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "engine/objects/database.h"

namespace classic {

struct ShellState;

// The open database for a designer write: null with errorText set to
// lockedText under the design lock (when lockedText is not empty), or to
// noDatabaseText when none is open.
std::shared_ptr<objects::Database> DesignDatabase(const ShellState& shell, std::u16string_view lockedText,
                                                  std::u16string_view noDatabaseText,
                                                  std::u16string& errorText);

// The field names of the table (else the saved query) of that name, brackets
// removed and trimmed, in field order; their number, 0 with the list empty
// when there is no database, no such object or no field.
int32_t ListFieldsForDesigner(const objects::DatabasePtr& db, std::u16string_view objectName,
                              std::vector<std::u16string>& fields);

// True when the field counts as a key (the "one" side) of the table: the
// name rules (ID, PK, table or its singular + "ID" / "_ID"), the primary side
// of a declared relationship, the first field of a primary or unique
// non-foreign index, or the table's first field when its name ends in "ID".
bool IsKeyField(const objects::DatabasePtr& db, std::u16string_view table, std::u16string_view field);

// The index of the first name equal to name without its brackets, case
// ignored; -1 when none.
int32_t FindNameInList(std::u16string_view name, const std::vector<std::u16string>& names);

// The row of a box (its text: "*" then a tab before each field) that shows
// the field: 0 when none does, at most visibleRows - 1.
int32_t FindFieldRow(std::u16string_view rowText, std::u16string_view fieldName, int32_t visibleRows);

// The boxes' positions: a dragged position (above 0) of boxes 0 to 63, else
// a grid of 186 x 120 cells that fills the canvas width.
struct DiagramPositions {
  std::array<int32_t, 64> SavedBoxLeft{}, SavedBoxTop{};
  void Reset() {
    SavedBoxLeft.fill(0);
    SavedBoxTop.fill(0);
  }
  int32_t DiagramBoxLeft(int32_t boxIndex, int32_t canvasWidth) const;
  int32_t DiagramBoxTop(int32_t boxIndex, int32_t canvasWidth) const;
};

// The relationship attribute bits.
inline constexpr int32_t kRelationUnique = 1;
inline constexpr int32_t kRelationNotEnforced = 2;
inline constexpr int32_t kRelationCascadeUpdates = 256;
inline constexpr int32_t kRelationCascadeDeletes = 4096;

struct RelationshipRequest {
  std::u16string name, table, foreignTable, field, foreignField;
  bool enforce = true, cascadeUpdate = false, cascadeDelete = false;
};

// Creates the relationship, replacing one of the same name: the new one is
// stored before the old one goes, so a refused creation keeps the old one.
// Refused under the design lock. False with errorText on failure.
bool CreateRelationship(const ShellState& shell, const RelationshipRequest& request, std::u16string& errorText);
// Deletes the relationship; refused under the design lock.
bool DeleteRelationship(const ShellState& shell, const std::u16string& name, std::u16string& errorText);

// The relationship listing (header, separator, one line per relationship)
// and the text diagram; a problem is told through notice.
std::vector<std::u16string> RelationshipsReportText(const objects::DatabasePtr& db, std::u16string& notice);
std::vector<std::u16string> TextErdDiagram(const objects::DatabasePtr& db, std::u16string& notice);

}  // namespace classic
