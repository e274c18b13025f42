/*
 * Turns the state of the open database into lines of text for display. The file size and object
 * counts are gathered first and the verification runs after them; the layout is built last from
 * those locals. A failing verification becomes the text of the integrity line, so the rest of the
 * report still comes out. Error lines picked from the verification text follow that line,
 * indented.
 */
#include "classic/shell/health_report.h"

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/format.h"
#include "automation/text.h"
#include "classic/shell/shell_state.h"
#include "core/core_files.h"
#include "engine/objects/database.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"

namespace classic {

namespace {

// The verification's report split into its lines, the "[ERROR]" ones only.
std::vector<std::u16string> ErrorLines(const std::u16string& report) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  // Splits at either character, so a CRLF yields an extra empty piece that the prefix test drops.
  // For "[ERROR] a\r\nok" the pieces are "[ERROR] a" (0 to 9), an empty one at 10, and "ok" from
  // 11.
  while (start < report.size()) {
    size_t end = report.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = report.size();
    const std::u16string line = report.substr(start, end - start);
    if (line.starts_with(u"[ERROR]") || line.starts_with(u"[FATAL]")) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::vector<std::u16string> BuildHealthReport(ShellState& s, std::u16string& errorText) {
  errorText.clear();
  std::vector<std::u16string> report;
  auto db = DatabaseForRequest(s, errorText);
  if (!db) return report;
  int32_t size = 0, tables = 0, queries = 0, relations = 0;
  // Each figure has its own step and starts at 0, so one that cannot be read prints as 0 and the
  // others are still collected.
  rt::ErrState ignored;
  rt::Step(ignored, [&] { size = core::FileBytes(GetActiveDatabasePath(s)); });
  rt::Step(ignored, [&] { tables = db->TableDefs->Count(); });
  rt::Step(ignored, [&] { queries = db->GetQueryDefs()->Count(); });
  rt::Step(ignored, [&] { relations = db->Relations->Count(); });

  std::u16string integrity;
  std::vector<std::u16string> details;
  try {
    std::u16string verification;
    const int32_t errors = db->VerifyOnly(verification);
    if (errors == 0) {
      integrity = u"Normal / Healthy";
    } else {
      // Zero means nothing was found, a negative result that no count could be made, and a
      // positive one is the count: 3 gives "Damaged: 3 error(s) found by verification".
      integrity = errors < 0 ? u"Damaged: the file cannot be verified"
                             : u"Damaged: " + rt::IntToText(errors) + u" error(s) found by verification";
      details = ErrorLines(verification);
    }
  } catch (const rt::Error& e) {
    integrity = u"Not verified: " + e.description;
  }

  const std::u16string rule(80, u'=');
  // Ten fixed lines; with the closing rule a healthy report has 11. The test reads the TableDefs
  // line by its index, 6, and cuts its label at 24 characters, so order and label widths matter.
  report = {rule,
            u"  DATABASE HEALTH & STORAGE DIAGNOSTICS",
            rule,
            u"  Active File Path    : " + GetActiveDatabasePath(s),
            u"  Current File Size   : " + rt::FormatValue(rt::Variant(size / 1024.0), u"0.0") + u" KB (" +
                rt::IntToText(size) + u" bytes)",
            u"  Data Engine Version : " + GetEngineVersionText(s),
            u"  Total TableDefs     : " + rt::IntToText(tables),
            u"  Total QueryDefs     : " + rt::IntToText(queries),
            u"  Total Relations     : " + rt::IntToText(relations),
            u"  Integrity Status    : " + integrity};
  for (const std::u16string& d : details) report.push_back(u"    " + d);
  report.push_back(rule);
  return report;
}

}  // namespace classic
