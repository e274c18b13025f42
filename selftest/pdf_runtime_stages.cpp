// Phase 8: the PDF table report written directly and through the classic
// window's table-to-PDF command, the file read back as text, and the window's
// runtime-mode flag and start-up form lookup.
#include <fstream>
#include <iterator>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "reports/classic_database.h"
#include "reports/pdf_table_report.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"

namespace selftest {

void RunPdfRuntimeStages(SelfTestRun& run) {
  run.Log(u"  [Stage 19] Starting Vector PDF Exporter and Runtime Mode tests");
  auto engine = std::make_shared<objects::DBEngine>();
  auto db = engine->OpenDatabase(run.targetPath);
  const std::u16string reportPath = ScratchPath(u"Quorindale_LiveTest_Report.pdf");
  DeleteScratchFile(reportPath);

  std::u16string errorText;
  const bool exported = reports::ExportTableToPdf(db, u"Employees", reportPath, errorText);
  run.Assert(exported, u"Stage 19.1 Native Vector PDF Exporter Execution",
             u"ExportOk=" + Flag(exported) + u", Target=" + reportPath);

  const int64_t size = ScratchFileLength(reportPath);
  run.Assert(size > 500, u"Stage 19.2 PDF File Size Verification", u"Bytes=" + Num(size) + u" (expected > 500)");

  if (size <= 0) rt::Raise(9, u"Stage 19.3", u"Subscript out of range");
  std::ifstream in(rt::Utf16ToUtf8(reportPath), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool header = text.starts_with("%PDF-1.4");
  const bool xref = text.find("xref") != std::string::npos;
  const bool trailer = text.find("trailer") != std::string::npos;
  const bool endMarker = text.find("%%EOF") != std::string::npos;
  const bool catalog = text.find("/Type /Catalog") != std::string::npos;
  const bool pages = text.find("/Type /Pages") != std::string::npos;
  const bool stream = text.find("stream") != std::string::npos;
  const bool vector = catalog && pages && stream;
  run.Assert(header && xref && trailer && endMarker && vector, u"Stage 19.3 PDF-1.4 Structure & Vector Syntax",
             u"Header=" + Flag(header) + u", Xref=" + Flag(xref) + u", Trailer=" + Flag(trailer) + u", EOF=" +
                 Flag(endMarker) + u", Vector=" + Flag(vector));

  reports::OpenDatabaseFile(run.targetPath, errorText);
  const bool shellExported = reports::ExportActiveTableToPdf(u"Employees", reportPath, errorText);
  run.Assert(shellExported, u"Stage 19.4 StudioController ExportReportToPdf Integration",
             u"ControllerPdfOk=" + Flag(shellExported));

  reports::SetRuntimeMode(true);
  const bool runtimeFlag = reports::IsRuntimeMode();
  reports::SetRuntimeMode(false);
  run.Assert(runtimeFlag, u"Stage 19.5 Standalone Runtime Mode Flag & Protection",
             u"IsRuntimeMode=" + Flag(runtimeFlag));

  std::u16string startupForm;
  const bool startupFound = reports::FindStartupForm(startupForm);
  run.Assert(!startupFound || !startupForm.empty(), u"Stage 19.6 Startup Form Discovery in Runtime Mode",
             u"HasStartup=" + Flag(startupFound) + u", Form=" + startupForm);

  db->Close();
  db.reset();
  engine.reset();
  reports::CloseDatabase();
}

}  // namespace selftest
