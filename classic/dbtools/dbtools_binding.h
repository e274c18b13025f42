// Binds the Database Tools command (the TOOLS tab's "Documenter/Analyze"
// button) to the window: the choice of report, the object or table it asks
// for, and the report's lines in the workspace list.
#pragma once

namespace classic {

class MainForm;

// Connects DocumenterButton on construction; the connection ends with the form.
class DatabaseToolsBinding {
 public:
  explicit DatabaseToolsBinding(MainForm& form);
};

// The command: refuses without an open database, asks for 1 (documenter,
// the list cleared first), 2 (dependencies of an object) or 3 (table
// analyzer), and appends the report's lines to WorkspaceList, brought into
// view; an analysis error is shown as one "Analysis Error: " item. Any other
// answer, an empty one or Cancel ends it without output.
void ShowDatabaseToolsMenu(MainForm& form);

}  // namespace classic
