// Phase 9: a volume database of 1,000 rows written in one transaction, an
// index lookup and a grouped aggregate over it; then the row count stored in
// the table's definition page is zeroed on disk, and the engine (reading the
// file afresh), the read-only verification and the repair guards are
// checked against it.
#include <cstdio>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "reports/classic_database.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"
#include "shell_core/self_healing.h"
#include "shell_core/shell_state.h"

namespace selftest {
namespace {

constexpr int64_t kPageSize = 4096;
constexpr int64_t kRowCountOffset = 16;  // the row-count field of a table-definition page

// Writes the 32-bit little-endian value at offset of an existing file, no
// other byte changed. Raises when the file cannot be written.
void WriteInt32At(const std::u16string& path, int64_t offset, int32_t value) {
  std::FILE* f = std::fopen(rt::Utf16ToUtf8(path).c_str(), "r+b");
  if (!f) rt::Raise(75, u"WriteInt32At", u"Path/File access error: " + path);
  const uint32_t v = static_cast<uint32_t>(value);
  const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  const bool ok = std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, f) == 4;
  if (std::fclose(f) != 0 || !ok) rt::Raise(75, u"WriteInt32At", u"Path/File access error: " + path);
}

std::u16string_view CategoryOf(int32_t n) {
  switch (n % 3) {
    case 0: return u"Hardware";
    case 1: return u"Software";
    default: return u"Services";
  }
}

// The rows of StressOrders on the data pages, counted one by one.
int32_t ScannedRows(const std::shared_ptr<objects::Database>& db) {
  rt::Variant rs = CallOn(rt::Variant(db), u"OpenRecordset", {rt::Variant(u"SELECT OrderID FROM StressOrders")});
  int32_t rows = 0;
  for (; !AtEnd(rs); CallOn(rs, u"MoveNext")) ++rows;
  CallOn(rs, u"Close");
  return rows;
}

void RunVolumePhase(SelfTestRun& run) {
  run.Log(u"  [Stage 20] Starting Self-Healing Diagnostics and High-Volume Stress Gate");
  const std::u16string path = run.ScratchFile(u"Quorindale_LiveTest_Stress.mdb");
  DeleteScratchFile(path);
  DeleteScratchFile(path + u".journal");
  auto engine = sql::NewEngine();
  auto db = engine->CreateDatabase(path);
  auto execute = [&](const std::u16string& sql) { CallOn(rt::Variant(db), u"Execute", {rt::Variant(sql)}); };
  execute(u"CREATE TABLE StressOrders (OrderID AUTOINCREMENT, CustomerID LONG, Amount CURRENCY, Category TEXT(30))");
  engine->BeginTrans();
  for (int32_t n = 1; n <= 1000; ++n) {
    execute(u"INSERT INTO StressOrders (CustomerID, Amount, Category) VALUES (" + Num(1000 + n % 50) + u", " +
            Num(10 + n % 100) + u", '" + std::u16string(CategoryOf(n)) + u"')");
  }
  engine->CommitTrans();

  std::shared_ptr<objects::TableDef> table;
  run.Stage(u"Stage 20.1 High-Volume Batch Insert (1,000 Records in Transaction)", [&] {
    table = db->GetTableDefs()->Find(u"StressOrders");
    if (!table) rt::Raise(3265, u"TableDefs.Item", u"Item not found in this collection.");
    const int32_t rows = table->RecordCount();
    return StageResult{rows == 1000, u"InsertedRows=" + Num(table->RecordCount()) + u" (expected 1000)"};
  });

  run.Stage(u"Stage 20.2 Index Creation & High-Volume Recordset.Seek Lookup", [&] {
    execute(u"CREATE INDEX idx_customer ON StressOrders (CustomerID)");
    rt::Variant rs = CallOn(rt::Variant(db), u"OpenRecordset", {rt::Variant(u"StressOrders")});
    LetOn(rs, u"Index", rt::Variant(u"idx_customer"));
    CallOn(rs, u"Seek", {rt::Variant(u"="), rt::Variant(int32_t{1025})});
    const bool matched = !rt::ToBoolean(GetOn(rs, u"NoMatch"));
    const bool found = matched && AsLong(FieldOf(rs, u"CustomerID")) == 1025;
    CallOn(rs, u"Close");
    return StageResult{found, u"SeekFound=" + Flag(found) + u", TargetCustomerID=1025"};
  });

  run.Stage(u"Stage 20.3 High-Volume Aggregate Query (GROUP BY / SUM / COUNT)", [&] {
    rt::Variant rs = CallOn(
        rt::Variant(db), u"OpenRecordset",
        {rt::Variant(
            u"SELECT Category, COUNT(*) AS TotalCount, SUM(Amount) AS TotalSum FROM StressOrders GROUP BY Category")});
    int32_t groupRows = 0;
    double amount = 0;
    while (!AtEnd(rs)) {
      groupRows += AsLong(FieldOf(rs, u"TotalCount"));
      amount += rt::ToDouble(FieldOf(rs, u"TotalSum"));
      CallOn(rs, u"MoveNext");
    }
    CallOn(rs, u"Close");
    return StageResult{groupRows == 1000 && amount > 0,
                       u"AggregatedRows=" + Num(groupRows) + u", TotalAmount=" + rt::DoubleToText(amount)};
  });

  // The stored row count is overwritten on disk; the file is then read by a
  // new engine and Database, which must report the stored count while the
  // data pages still hold every row.
  const int32_t tdefPage = table ? table->Descriptor.TdefPage : 0;
  db->Close();
  db.reset();
  if (tdefPage <= 0) rt::Raise(3265, u"TableDefs.Item", u"StressOrders has no table-definition page to alter.");
  run.Stage(u"Stage 20.4 Intentional TDEF RowCount Physical Disk Corruption", [&] {
    WriteInt32At(path, tdefPage * kPageSize + kRowCountOffset, 0);
    ProbePoint(run, u"row count zeroed");
    engine = sql::NewEngine();
    db = engine->OpenDatabase(path);
    auto reopened = db->GetTableDefs()->Find(u"StressOrders");
    if (!reopened) rt::Raise(3265, u"TableDefs.Item", u"Item not found in this collection.");
    const int32_t rows = reopened->RecordCount();
    const int32_t scanned = ScannedRows(db);
    return StageResult{rows == 0 && scanned == 1000,
                       u"CorruptedCount=" + Num(rows) + u" (actual physical rows=" + Num(scanned) + u")"};
  });
  if (!db) db = engine->OpenDatabase(path);

  // The verifier sees the zeroed count beside the 1,000 stored rows and
  // reports it, without touching the file; the repair entry stays refused.
  run.Stage(u"Stage 20.5 Read-Only VerifyOnly & VerifyAndRepair Disabled Guard", [&] {
    const int64_t sizeBefore = ScratchFileLength(path);
    std::u16string report;
    const int32_t errorsFound = db->VerifyOnly(report);
    rt::ErrState guard;
    rt::Step(guard, [&] { db->VerifyAndRepair(); });
    const int32_t guardError = guard.failed() ? guard.last->number : 0;
    guard.clear();
    const int64_t sizeAfter = ScratchFileLength(path);
    return StageResult{errorsFound >= 1 && sizeAfter == sizeBefore && guardError != 0,
                       u"VerifyErrors=" + Num(errorsFound) + u", GuardErr=" + Num(guardError)};
  });

  // The shell's self-healing diagnostic on the damaged file: the engine
  // refuses to repair it in place.
  run.Stage(u"Stage 20.6 StudioController VerifyAndRepairDatabase Guard", [&] {
    int32_t repairs = 0;
    std::u16string repairReport;
    rt::ErrState controller;
    rt::Step(controller, [&] { repairs = classic::RunSelfHealingDiagnostic(*run.shell, path, repairReport); });
    const int32_t controllerError = controller.failed() ? controller.last->number : 0;
    controller.clear();
    return StageResult{controllerError != 0 || repairs <= 0,
                       u"ControllerRepairs=" + Num(repairs) + u", GuardErr=" + Num(controllerError)};
  });

  db->Close();
  db.reset();
  engine.reset();
}

}  // namespace

void RunVolumeStages(SelfTestRun& run) {
  RunPhase(run, u"Phase 9 (volume and integrity)", {u"20.1", u"20.2", u"20.3", u"20.4", u"20.5", u"20.6"},
           [&] { RunVolumePhase(run); });
  // The databases earlier phases still hold.
  if (run.arabicDb) {
    rt::ErrState ignored;
    rt::Step(ignored, [&] { run.arabicDb->Close(); });
    run.arabicDb.reset();
  }
  rt::ErrState ignored;
  rt::Step(ignored, [&] { reports::CloseDatabase(*run.session); });
}

}  // namespace selftest
