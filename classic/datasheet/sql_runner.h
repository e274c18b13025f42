// The Run SQL command: a statement that begins with SELECT or TRANSFORM opens
// as the read-only "SQL Query Result" datasheet, any other one runs as an
// action query. Bracketed names that look like parameters are asked for once
// each, and the typed values are bound to the parameters of the same name.
// The statement runs as it was written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "ui/dialog_service.h"

namespace classic {

class DatasheetGrid;

struct SqlRunnerHooks {
  ui::DialogService* dialogs = nullptr;  // required
  std::function<void(std::u16string_view)> setStatus;
  std::function<void(std::u16string_view)> setTitle;  // WorkspaceTitleLabel
  std::function<int32_t()> viewMode;
  std::function<void(int32_t mode)> layoutWorkspace;
  std::function<void()> updateNavigationCaption;  // empty: the grid repaints
  std::function<void()> fillObjectList;           // after an action query
  // The result became the current recordset ("SQL Query Result").
  std::function<void(const rt::Variant& recordset)> resultOpened;
};

// Opens sql with each name bound to the value at the same position; false
// with the engine's text after "SQL Error: ".
bool OpenBoundQuery(const rt::Variant& database, const std::u16string& sql, const std::vector<std::u16string>& names,
                    const std::vector<std::u16string>& values, rt::Variant& recordset, std::u16string& errorText);
// Database.Execute of a statement that returns no rows.
bool RunActionQuery(const rt::Variant& database, const std::u16string& sql, int32_t& recordsAffected,
                    std::u16string& errorText);

class SqlRunner {
 public:
  SqlRunner(DatasheetGrid& grid, SqlRunnerHooks hooks);
  // Runs the statement as written (the SQL view's text, or the command box's).
  void ExecuteSqlCommand(const std::u16string& sqlText);

 private:
  void ShowResult(const rt::Variant& recordset);
  DatasheetGrid& grid_;
  SqlRunnerHooks hooks_;
};

}  // namespace classic
