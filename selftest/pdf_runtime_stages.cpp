// Phase 8: the PDF table report written directly and through the classic
// window's table-to-PDF command, the file read back as text, the window's
// runtime-mode flag across a reopen of its database, and the start-up form
// the shell picks among the database's forms.
#include <fstream>
#include <iterator>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/sql/sql_layer.h"
#include "reports/classic_database.h"
#include "reports/pdf_table_report.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"
#include "shell_core/shell_state.h"
#include "vba/object_catalog.h"
#include "vba/session.h"

namespace selftest {

namespace {

// The two forms stage 19.6 stores in the shell's database: the start-up
// rule must prefer "Main" to the form listed first.
constexpr std::u16string_view kStartupForms[] = {u"Customers", u"Main"};

void RunPdfRuntimePhase(SelfTestRun& run) {
  run.Log(u"  [Stage 19] Starting Vector PDF Exporter and Runtime Mode tests");
  auto engine = sql::NewEngine();
  auto db = engine->OpenDatabase(run.targetPath);
  const std::u16string reportPath = run.ScratchFile(u"Quorindale_LiveTest_Report.pdf");
  DeleteScratchFile(reportPath);

  std::u16string errorText;
  run.Stage(u"Stage 19.1 Native Vector PDF Exporter Execution", [&] {
    const bool exported = reports::ExportTableToPdf(db, u"Employees", reportPath, errorText);
    ProbePoint(run, u"pdf exported");
    return StageResult{exported, u"ExportOk=" + Flag(exported) + u", Target=" + reportPath};
  });

  int64_t size = 0;
  run.Stage(u"Stage 19.2 PDF File Size Verification", [&] {
    size = ScratchFileLength(reportPath);
    return StageResult{size > 500, u"Bytes=" + Num(size) + u" (expected > 500)"};
  });

  run.Stage(u"Stage 19.3 PDF-1.4 Structure & Vector Syntax", [&] {
    // A missing or empty file has none of the markers: the stage fails on
    // them, and says the file was empty.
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
    return StageResult{header && xref && trailer && endMarker && vector,
                       u"Header=" + Flag(header) + u", Xref=" + Flag(xref) + u", Trailer=" + Flag(trailer) +
                           u", EOF=" + Flag(endMarker) + u", Vector=" + Flag(vector) +
                           (text.empty() ? u" (the report file is missing or empty)" : u"")};
  });

  run.Stage(u"Stage 19.4 StudioController ExportReportToPdf Integration", [&] {
    reports::OpenDatabaseFile(*run.session, run.targetPath, errorText);
    const bool shellExported =
        reports::ExportActiveTableToPdf(*run.session, u"Employees", reportPath, errorText);
    return StageResult{shellExported, u"ControllerPdfOk=" + Flag(shellExported)};
  });

  run.Stage(u"Stage 19.5 Standalone Runtime Mode Flag & Protection", [&] {
    // Runtime mode belongs to the window, not to its database: it holds
    // across closing the database and opening it again.
    classic::SetRuntimeMode(*run.shell, true);
    reports::CloseDatabase(*run.session);
    std::u16string message;
    const bool reopened = reports::OpenDatabaseFile(*run.session, run.targetPath, message);
    ProbePoint(run, u"runtime mode reopened");
    const bool runtimeFlag = classic::IsRuntimeMode(*run.shell);
    classic::SetRuntimeMode(*run.shell, false);
    return StageResult{reopened && runtimeFlag && !classic::IsRuntimeMode(*run.shell),
                       u"IsRuntimeMode=" + Flag(runtimeFlag) + u", Reopened=" + Flag(reopened)};
  });

  run.Stage(u"Stage 19.6 Startup Form Discovery in Runtime Mode", [&] {
    for (std::u16string_view form : kStartupForms) {
      std::u16string message;
      if (!vba::SaveCatalogObject(run.session->Database().get(), u"FORM", form, u"Employees", u"", message)) rt::Raise(75, u"Stage 19.6", message);
    }
    ProbePoint(run, u"startup forms saved");
    std::u16string startupForm;
    const bool startupFound = reports::FindStartupForm(*run.session, startupForm);
    return StageResult{startupFound && startupForm == u"Main",
                       u"HasStartup=" + Flag(startupFound) + u", Form=" + startupForm + u" (expected Main)"};
  });

  db->Close();
  db.reset();
  engine.reset();
  reports::CloseDatabase(*run.session);
}

}  // namespace

void RunPdfRuntimeStages(SelfTestRun& run) {
  RunPhase(run, u"Phase 8 (PDF and runtime mode)", {u"19.1", u"19.2", u"19.3", u"19.4", u"19.5", u"19.6"},
           [&] { RunPdfRuntimePhase(run); });
}

}  // namespace selftest
