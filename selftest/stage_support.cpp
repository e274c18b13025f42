// The late-bound calls the stages make and the run's shared operations.
#include "selftest/stage_support.h"

#include <exception>
#include <filesystem>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/tabledefs.h"
#include "selftest/self_test.h"
#include "sys/error.h"
#include "sys/fs.h"
#include "vba/exec/procedure_runner.h"
#include "vba/session.h"

namespace selftest {

rt::Variant CallOn(const rt::Variant& target, std::u16string_view member, std::initializer_list<rt::Variant> args) {
  return rt::CallMember(target, member, rt::CallKind::Method, args);
}

rt::Variant GetOn(const rt::Variant& target, std::u16string_view member, std::initializer_list<rt::Variant> args) {
  return rt::CallMember(target, member, rt::CallKind::Get, args);
}

void LetOn(const rt::Variant& target, std::u16string_view member, rt::Variant value) {
  rt::AssignMember(target, member, {}, std::move(value));
}

rt::Variant FieldOf(const rt::Variant& rs, std::u16string_view name) {
  return GetOn(GetOn(rs, u"Fields", {rt::Variant(std::u16string(name))}), u"Value");
}

void SetFieldOf(const rt::Variant& rs, std::u16string_view name, rt::Variant value) {
  LetOn(GetOn(rs, u"Fields", {rt::Variant(std::u16string(name))}), u"Value", std::move(value));
}

int32_t RecordCountOf(const rt::Variant& rs) { return AsLong(GetOn(rs, u"RecordCount")); }

bool AtEnd(const rt::Variant& rs) { return rt::ToBoolean(GetOn(rs, u"EOF")); }

int32_t AsLong(const rt::Variant& v) { return rt::ToLong(v); }

bool SameText(const rt::Variant& v, std::u16string_view text) { return rt::TextEquals(rt::CStr(v), text); }

std::u16string Num(int64_t n) { return rt::IntToText(n); }

std::u16string Flag(bool b) { return b ? u"True" : u"False"; }

std::u16string TextOf(const rt::Variant& v) { return rt::CStr(v); }

// The break goes in front of a line, and only once text holds something. The lines "a", "" and "b"
// therefore give "a", an empty line and "b", while an empty first line adds nothing.
std::u16string JoinLines(std::initializer_list<std::u16string_view> lines) {
  std::u16string text;
  for (std::u16string_view line : lines) {
    if (!text.empty()) text += u"\r\n";
    text += line;
  }
  return text;
}

// The number is read from the text and not from the result itself, so both members describe the
// same value. As Val reads only a leading number, "12 rows" gives 12 and a text without one gives
// 0.
ProcedureResult RunModuleProcedure(vba::Session& session, const std::u16string& module, const std::u16string& procedure) {
  const rt::Variant result = vba::RunProcedure(session.interpreter, module, nullptr, procedure, rt::Variant());
  const std::u16string text = rt::CStr(result);
  return {text, rt::Val(text)};
}

void DeleteScratchFile(const std::u16string& path) {
  // The overload that takes an error code reports a failed removal there instead of throwing; the
  // code is then dropped.
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(rt::Utf16ToUtf8(path)), ignored);
}

// Only a SysError becomes 0, so a caller can't tell an empty file from one whose length couldn't
// be read.
int64_t ScratchFileLength(const std::u16string& path) {
  try {
    return static_cast<int64_t>(sys::FileSize(rt::Utf16ToUtf8(path)));
  } catch (const sys::SysError&) {
    return 0;
  }
}

// Can be const although it counts, because counters is mutable.
void SelfTestRun::Assert(bool condition, std::u16string_view title, std::u16string_view detail) const {
  AssertStage(counters, condition, title, detail, logPath);
}

namespace {

// The detail of a stage or phase that an error ended.
std::u16string RaisedText(const std::exception_ptr& raised) {
  // Rethrowing is how the type behind the pointer is recovered. The pointer must not be null,
  // which holds for both callers, as they pass current_exception from inside a catch block. The
  // rt::Error handler comes first so that such an error keeps its own number and description.
  try {
    std::rethrow_exception(raised);
  } catch (const rt::Error& e) {
    return u"Error " + Num(rt::ErrorCode(e.number)) + u": " + e.description;
  } catch (const std::exception& e) {
    // A fault below the object model (a file or memory error), under the
    // number of an internal error.
    return u"Error 51: " + rt::Utf8ToUtf16(e.what());
  } catch (...) {
    return u"Error 51: an unknown failure.";
  }
}

std::u16string JoinKeys(const std::vector<std::u16string>& keys) {
  std::u16string text;
  for (const std::u16string& k : keys) text += (text.empty() ? u"" : u", ") + k;
  return text;
}

}  // namespace

// The body's result or the error text ends in the same Assert call, so a stage yields one
// assertion either way.
void SelfTestRun::Stage(std::u16string_view title, const std::function<StageResult()>& body) {
  StageResult result;
  try {
    result = body();
  } catch (...) {
    result = {false, RaisedText(std::current_exception())};
  }
  // The key is recorded for failed and raising stages too, since RunPhase takes a key missing from
  // this list as a stage that didn't run.
  stagesRun.push_back(StageKey(title));
  Assert(result.passed, title, result.detail);
}

void SelfTestRun::Log(std::u16string_view line) const { WriteSelfTestLog(line, logPath); }

void SelfTestRun::Debug(std::u16string_view line) const {
  if (options.debugLines) Log(line);
}

std::u16string SelfTestRun::ScratchFile(std::u16string_view name) const {
  return scratchFolder + u"/" + std::u16string(name);
}

void SelfTestRun::Skip(std::vector<std::u16string> stages, std::u16string reason) {
  // RunPhase passes an empty list when its error came after the last stage; that adds no entry.
  if (!stages.empty()) skipped.push_back({std::move(stages), std::move(reason)});
}

std::u16string StageKey(std::u16string_view title) {
  for (std::u16string_view prefix : {u"Stage ", u"Referee "}) {
    if (!title.starts_with(prefix)) continue;
    std::u16string_view rest = title.substr(prefix.size());
    if (prefix == u"Referee ") {
      // "Audit 3: ..." keeps its word.
      const size_t colon = rest.find(u':');
      // Without a colon find returns npos, and substr then takes all of the rest.
      return std::u16string(rest.substr(0, colon));
    }
    return std::u16string(rest.substr(0, rest.find(u' ')));
  }
  return std::u16string(title);
}

void RunPhase(SelfTestRun& run, std::u16string_view name, std::vector<std::u16string> stages,
              const std::function<void()>& body) {
  // Marks where this phase's keys begin in stagesRun, so that an equal key from an earlier phase
  // isn't taken for one of this phase.
  const size_t before = run.stagesRun.size();
  try {
    body();
    // A body that finishes leaves here and skips the EndPhase below, so closing what it opened in
    // the run is then its own task.
    return;
  } catch (...) {
    const std::u16string error = RaisedText(std::current_exception());
    std::vector<std::u16string> notRun;
    // Keeps the order of the given list. If 20.1 to 20.3 are recorded when the error arrives,
    // notRun holds 20.4, 20.5 and 20.6.
    for (const std::u16string& key : stages) {
      bool ran = false;
      for (size_t i = before; i < run.stagesRun.size() && !ran; ++i) ran = run.stagesRun[i] == key;
      if (!ran) notRun.push_back(key);
    }
    std::u16string detail = error;
    // Avoids a doubled full stop: an error text that already ends in one gets only " Not run: "
    // and the keys, any other gets the stop first.
    if (!notRun.empty()) detail += (detail.ends_with(u'.') ? u" Not run: " : u". Not run: ") + JoinKeys(notRun) + u".";
    run.Assert(false, std::u16string(name), detail);
    // The move empties notRun, so this must stay after the detail text that JoinKeys builds from
    // it.
    run.Skip(std::move(notRun), std::u16string(name) + u" ended early");
  }
  // What the phase left open is not reused by the next phase.
  rt::ErrState ignored;
  // An error while closing is ignored, as the phase has already been reported as failed and the
  // next one should still start.
  rt::Step(ignored, [&] { run.EndPhase(); });
}

// Resetting rs makes a second call do nothing. If Close raises, the reset is not reached and rs
// keeps its object.
void SelfTestRun::CloseRecordset() {
  if (rs.isObject() && !rs.isNothing()) CallOn(rs, u"Close");
  rs = rt::Variant();
}

// Replaces rs without closing what it held, so call CloseRecordset first, as stage 13.2 does.
void SelfTestRun::OpenRecordset(std::u16string_view source) {
  rs = CallOn(rt::Variant(db), u"OpenRecordset", {rt::Variant(std::u16string(source))});
}

void SelfTestRun::Execute(std::u16string_view sql) { CallOn(rt::Variant(db), u"Execute", {rt::Variant(std::u16string(sql))}); }

std::shared_ptr<objects::TableDef> SelfTestRun::TableDef(std::u16string_view name) {
  rt::Variant item = GetOn(GetOn(rt::Variant(db), u"TableDefs"), u"Item", {rt::Variant(std::u16string(name))});
  // The cast gives an empty pointer when the item is not a TableDef; a missing name has raised
  // before this line.
  return std::dynamic_pointer_cast<objects::TableDef>(item.object());
}

std::shared_ptr<objects::TableDef> SelfTestRun::FindTableDef(std::u16string_view name) {
  rt::ErrState ignored;
  return rt::StepOr(ignored, std::shared_ptr<objects::TableDef>(), [&] { return TableDef(name); });
}

// Goes from the inside out: the recordset is closed while its database is still open, and the
// engine is released last. It can be called when nothing is open, since rs and db are both tested.
void SelfTestRun::EndPhase() {
  CloseRecordset();
  if (db) db->Close();
  db.reset();
  engine.reset();
}

}  // namespace selftest
