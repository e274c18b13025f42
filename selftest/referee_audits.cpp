// The seven referee audits: a scratch database of their own, each audit
// checking across a close and a reopen what the engine must keep on disk.

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/engine_manager.h"
#include "engine/objects/tabledefs.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"
#include "sys/clock.h"
#include "vba/session.h"

namespace selftest {
namespace {

// Hundredths of a second since local midnight, as the text of a
// single-precision number (at most 7 significant digits).
std::u16string TimeNumber() {
  const sys::LocalTime t = sys::LocalNow();
  // At 13:05:09.250 this gives 47109.25 seconds, and the name gets 4710925. Shortly after midnight
  // the number is small enough to keep a decimal part.
  const double seconds = t.hour * 3600.0 + t.minute * 60.0 + t.second + t.millisecond / 1000.0;
  return rt::SingleToText(static_cast<float>(seconds * 100.0));
}

// Placed after 14000 filler letters, it makes a memo cut short or damaged at its end show up in
// Audit 2.
const std::u16string kMarker = u"_END_ARABIC_\u0639\u0642\u062F_\u062A\u0648\u0631\u064A\u062F_\u0631\u0642\u0645_9988";
const std::u16string kContractTitle =
    u"CNT-2026: \u0627\u062A\u0641\u0627\u0642\u064A\u0629 \u062A\u0634\u063A\u064A\u0644 "
    u"\u0648\u0635\u064A\u0627\u0646\u0629 \u0645\u0631\u0643\u0632 77";
// Must stay the last six UTF-16 units of kMarker: one Arabic letter, the underscore and four
// digits.
const std::u16string kExpectedTail = u"\u0645_9988";
const std::u16string kDepartment =
    u"\u0627\u0644\u0625\u062F\u0627\u0631\u0629 \u0627\u0644\u0639\u0627\u0645\u0629";
// A sample person: the given name begins with alef with hamza below, the
// family name with the article and ends with teh marbuta.
const std::u16string kGivenName = u"\u0625\u0628\u0631\u0627\u0647\u064A\u0645";
// Audit 6 replaces the first letter of the given name and the last letter of this one, so both
// constants must keep those letters in place.
const std::u16string kFamilyName = u"\u0627\u0644\u062C\u0645\u0639\u0629";

// State the audits share: one engine kept for the whole phase, and one database that is closed and
// reopened between writing and checking. Execute, Open and Contracts need db to be open.
struct AuditRun {
  SelfTestRun& run;
  std::shared_ptr<objects::DBEngine> engine;
  std::shared_ptr<objects::Database> db;
  std::u16string path;

  void EnsureEngine() {
    if (!engine) NewEngineInstance(engine);
  }
  // Overwrites db without closing it, so callers call Close first.
  void Reopen() {
    EnsureEngine();
    db = engine->OpenDatabase(path);
  }
  // Does nothing when no database is open, so the clean-up at the end of the phase can call it
  // whatever state the last audit left.
  void Close() {
    if (db) db->Close();
    db.reset();
  }
  void Execute(const std::u16string& sql) { CallOn(rt::Variant(db), u"Execute", {rt::Variant(sql)}); }
  // The source may be a bare table name, as in Audit 2, or a SELECT, as in Audit 6.
  rt::Variant Open(const std::u16string& source) {
    return CallOn(rt::Variant(db), u"OpenRecordset", {rt::Variant(source)});
  }
  // TableDefs("Ref_Contracts") looked up with errors ignored.
  rt::Variant Contracts() {
    // The error state is local and dropped, so a failed lookup reaches the caller only as Nothing.
    rt::ErrState ignored;
    return rt::StepOr(ignored, rt::Variant::Nothing(), [&] {
      return GetOn(GetOn(rt::Variant(db), u"TableDefs"), u"Item", {rt::Variant(u"Ref_Contracts")});
    });
  }
};

// Tells a real object from both an unassigned variant and the Nothing that a failed lookup yields.
bool IsSet(const rt::Variant& v) { return v.isObject() && !v.isNothing(); }

// The engine the run works with, as the engine manager reports it: the
// run's mode, the kind of engine that mode makes over the SQL layer of
// the run session's engine, and whether it refuses a foreign mode.
struct EngineLockdown {
  std::u16string mode;
  std::u16string engineKind;
  bool foreignRefused = false;
};
// Makes two attempts to create an engine: one in the run's own mode to learn its kind, one in a
// foreign mode that should raise an error.
EngineLockdown ReadEngineLockdown(vba::Session& session, const std::u16string& mode) {
  EngineLockdown found;
  found.mode = mode;
  rt::ErrState err;
  // If creation raises an error, the kind reads "(none)", which fails the audit and shows in its
  // log line.
  found.engineKind = rt::StepOr(err, std::u16string(u"(none)"), [&] {
    return objects::EngineManager::CreateDataEngine(found.mode, session.Engine().Sql)->TypeName();
  });
  // Cleared so that an error from the first attempt cannot be taken for the refusal of the second.
  err.clear();
  rt::Step(err, [] { objects::EngineManager::CreateDataEngine(u"EXTERNAL"); });
  // Only error 5101 counts as a refusal; success or a different error leaves the flag false.
  found.foreignRefused = err.failed() && rt::IsError(*err.last, 5101);
  return found;
}

void RunAuditPhase(SelfTestRun& run) {
  // The engine and database start out null and are filled just below. The two file prefixes
  // differ, so the paths cannot coincide even when both calls give the same number.
  AuditRun a{run, nullptr, nullptr, run.ScratchFile(u"QD_RefereeAudit_" + TimeNumber() + u".mdb")};
  const std::u16string compactPath = run.ScratchFile(u"QD_RefereeCompact_" + TimeNumber() + u".mdb");
  DeleteScratchFile(a.path);
  DeleteScratchFile(compactPath);
  a.EnsureEngine();
  a.db = a.engine->CreateDatabase(a.path);

  run.Stage(u"Referee Audit 1: Red-Line NATIVE Lockdown", [&] {
    ProbePoint(run, u"before audits");
    const EngineLockdown lockdown = ReadEngineLockdown(*run.session, run.options.engineMode);
    return StageResult{lockdown.mode == u"NATIVE" && lockdown.engineKind == u"NativeEngine" && lockdown.foreignRefused,
                       u"Mode=" + lockdown.mode + u", Engine=" + lockdown.engineKind + u", ForeignModeRefused=" +
                           Flag(lockdown.foreignRefused)};
  });

  // 14000 letters plus the 30 units of the marker make 14030, the MemoLen a passing Audit 2 logs.
  const std::u16string longText = std::u16string(14000, u'A') + kMarker;
  // Declared outside the stages because Audit 2 leaves its recordset open and Audit 3 closes it.
  rt::Variant rs;
  run.Stage(u"Referee Audit 2: Disk Reopen of Mixed Arabic/Latin & 14KB Multi-Page LVAL Memo", [&] {
    a.Execute(u"CREATE TABLE [Ref_Contracts] ([CID] LONG, [RefTitle] TEXT(255), [FullTerms] MEMO, [Amount] CURRENCY);");
    rs = a.Open(u"Ref_Contracts");
    CallOn(rs, u"AddNew");
    SetFieldOf(rs, u"CID", rt::Variant(int32_t{501}));
    SetFieldOf(rs, u"RefTitle", rt::Variant(kContractTitle));
    SetFieldOf(rs, u"FullTerms", rt::Variant(longText));
    SetFieldOf(rs, u"Amount", rt::Variant(int32_t{12500}));
    CallOn(rs, u"Update");
    CallOn(rs, u"Close");
    // Closing and reopening here means the values compared below come from the file and not from
    // the database object that wrote them.
    a.Close();
    a.Reopen();
    rs = a.Open(u"Ref_Contracts");
    const std::u16string title = TextOf(FieldOf(rs, u"RefTitle"));
    const std::u16string terms = TextOf(FieldOf(rs, u"FullTerms"));
    const bool titleMatch = title == kContractTitle;
    // The length is checked first because size() - 6 would wrap round on a shorter text.
    const bool tailMatch = terms.size() >= 6 && terms.substr(terms.size() - 6) == kExpectedTail;
    return StageResult{titleMatch && terms.size() == longText.size() && tailMatch,
                       u"TitleMatch=" + Flag(titleMatch) + u", MemoLen=" + Num(static_cast<int64_t>(terms.size()))};
  });

  run.Stage(u"Referee Audit 3: Physical EOF Truncation & Zero Ghost Rows After Rollback Reopen", [&] {
    // The recordset is unset if Audit 2 stopped before opening it, hence the test.
    if (IsSet(rs)) CallOn(rs, u"Close");
    a.Close();
    // Both sizes are taken with the database closed, so they compare the file at rest before and
    // after the rolled-back work.
    const int64_t sizeBefore = ScratchFileLength(a.path);
    a.Reopen();
    a.db->BeginTrans();
    // Adds CIDs 1001 to 1120 inside the transaction, and the rollback must undo all of them.
    for (int32_t n = 1; n <= 120; ++n) {
      a.Execute(u"INSERT INTO [Ref_Contracts] ([CID], [RefTitle], [Amount]) VALUES (" + Num(1000 + n) +
                u", 'TEMP_ROW_" + Num(n) + u"', 100);");
    }
    a.db->Rollback();
    a.Close();
    const int64_t sizeAfter = ScratchFileLength(a.path);
    a.Reopen();
    // The one row expected is contract 501 from Audit 2, so this audit depends on that row having
    // been stored.
    const int32_t rows = AsLong(a.db->DCount(u"*", u"Ref_Contracts", u""));
    return StageResult{sizeAfter <= sizeBefore && rows == 1, u"SizeBefore=" + Num(sizeBefore) + u", SizeAfter=" +
                                                                 Num(sizeAfter) + u", Rows=" + Num(rows)};
  });

  run.Stage(u"Referee Audit 4: ALTER TABLE & CREATE INDEX Persisted on Physical Disk Across Reopen", [&] {
    a.Execute(u"ALTER TABLE [Ref_Contracts] ADD COLUMN [TaxCode] TEXT(50);");
    a.Execute(u"CREATE INDEX [idx_CID] ON [Ref_Contracts] ([CID]);");
    a.Close();
    a.Reopen();
    rt::ErrState ignored;
    const rt::Variant table = a.Contracts();
    const rt::Variant field = rt::StepOr(ignored, rt::Variant::Nothing(), [&] {
      return GetOn(GetOn(table, u"Fields"), u"Item", {rt::Variant(u"TaxCode")});
    });
    // Needs both a lookup without error and a real object, so either way of reporting a missing
    // column fails the check.
    const bool columnOnDisk = !ignored.failed() && IsSet(field);
    ignored.clear();
    // Only the number of indexes is tested, and an error counts as none; idx_CID is the only index
    // these audits create on the table.
    const bool indexOnDisk =
        rt::StepOr(ignored, false, [&] { return AsLong(GetOn(GetOn(table, u"Indexes"), u"Count")) > 0; });
    return StageResult{columnOnDisk && indexOnDisk,
                       u"TaxColOnDisk=" + Flag(columnOnDisk) + u", IndexOnDisk=" + Flag(indexOnDisk)};
  });

  run.Stage(u"Referee Audit 5: DROP TABLE Permanently Removed from MSysObjects on Reopen", [&] {
    a.Execute(u"CREATE TABLE [Ref_TempDrop] ([ID] LONG);");
    a.Execute(u"INSERT INTO [Ref_TempDrop] ([ID]) VALUES (1);");
    // The first reopen makes sure the drop acts on a table already stored in the file; the second,
    // after the drop, shows whether it stays gone.
    a.Close();
    a.Reopen();
    a.Execute(u"DROP TABLE [Ref_TempDrop];");
    a.Close();
    a.Reopen();
    rt::ErrState ignored;
    const rt::Variant table = rt::StepOr(ignored, rt::Variant::Nothing(), [&] {
      return GetOn(GetOn(rt::Variant(a.db), u"TableDefs"), u"Item", {rt::Variant(u"Ref_TempDrop")});
    });
    // A lookup that raises an error and one that returns nothing both mean the table is gone.
    const bool gone = ignored.failed() || !IsSet(table);
    return StageResult{gone, u"GoneAfterReopen=" + Flag(gone)};
  });

  run.Stage(u"Referee Audit 6: Arabic Collation Normalization (Alef & Teh Marbuta equivalence)", [&] {
    const std::u16string person = kGivenName + u" " + kFamilyName + u" - " + kDepartment;
    std::u16string searchName = kGivenName + u" " + kFamilyName;
    // Swaps the leading alef with hamza below for a plain alef; the next line swaps the final teh
    // marbuta for heh. The search text thus differs from the stored name in exactly two letters.
    searchName.front() = u'\u0627';
    searchName.back() = u'\u0647';
    a.Execute(u"INSERT INTO [Ref_Contracts] ([CID], [RefTitle], [Amount]) VALUES (502, '" + person + u"', 5000);");
    // The asterisks let the pattern match inside the title, where the department follows the name.
    const rt::Variant found = a.Open(u"SELECT * FROM [Ref_Contracts] WHERE [RefTitle] LIKE '*" + searchName + u"*';");
    // The row written with hamza and teh marbuta, found by the plain letters.
    const bool matched = RecordCountOf(found) == 1 && AsLong(FieldOf(found, u"CID")) == 502;
    CallOn(found, u"Close");
    return StageResult{matched, u"Matched=" + Flag(matched)};
  });

  run.Stage(u"Referee Audit 7: Real Page-Compacting CompactDatabase Shrinks Physical File", [&] {
    const std::u16string padding(120, u'X');
    // Adds CIDs 2001 to 2150, each with a title of 137 characters, well within TEXT(255).
    for (int32_t n = 1; n <= 150; ++n) {
      a.Execute(u"INSERT INTO [Ref_Contracts] ([CID], [RefTitle], [Amount]) VALUES (" + Num(2000 + n) +
                u", 'BULK_PADDING_ROW_" + padding + u"', 50);");
    }
    // Removes just the padding rows; contracts 501 and 502 lie below 2000 and stay.
    a.Execute(u"DELETE FROM [Ref_Contracts] WHERE [CID] >= 2000;");
    a.Close();
    // Measured after the delete, so the comparison shows what compacting gains over deleting
    // alone.
    const int64_t bloated = ScratchFileLength(a.path);
    a.engine->CompactDatabase(a.path, compactPath);
    const int64_t compacted = ScratchFileLength(compactPath);
    // An empty result would also be smaller than the source, so a size above zero is required as
    // well.
    return StageResult{compacted > 0 && compacted < bloated,
                       u"Bloated=" + Num(bloated) + u"B -> Compacted=" + Num(compacted) + u"B"};
  });

  // Audit 7 normally closes the database itself; this covers an audit that ended early, before
  // both files are deleted.
  a.Close();
  DeleteScratchFile(a.path);
  DeleteScratchFile(compactPath);
}

}  // namespace

void RunRefereeAudits(SelfTestRun& run) {
  // One label for each audit in the phase, in the order they run; keep the two in step.
  RunPhase(run, u"Referee audits",
           {u"Audit 1", u"Audit 2", u"Audit 3", u"Audit 4", u"Audit 5", u"Audit 6", u"Audit 7"},
           [&] { RunAuditPhase(run); });
}

}  // namespace selftest
