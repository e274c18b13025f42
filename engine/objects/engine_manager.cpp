/*
 * Keeps at most one database open and runs each request against it, turning an rt::Error from the
 * forwarded call into a null, false, Nothing or empty result. Opening or creating a database first
 * closes the one held, then stores the new handle together with its path. Queries, name lookups
 * and transactions use that handle and give their failure value or do nothing without one. A flag
 * records a transaction begun here, so that closing can roll it back before letting the database
 * go. Calls by name reach the same virtual methods through a dispatch table, and a factory chooses
 * the implementation from a mode text.
 */
#include "engine/objects/engine_manager.h"

#include "automation/conv.h"
#include "automation/text.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/tabledefs.h"

namespace objects {

namespace {

// Runs f, turning any error into the fallback.
template <class T, class F>
T Quiet(T fallback, F&& f) {
  // Only rt::Error is turned into the fallback; an exception of another type, such as
  // std::bad_alloc, still reaches the caller.
  try {
    return f();
  } catch (const rt::Error&) {
    return fallback;
  }
}

// Decides which names the listings leave out: "MSysObjects" matches on its first four characters
// and "~tmp" on its first one, while "MSy" is too short for the prefix and stays visible. An empty
// name counts as hidden.
bool IsHiddenName(const std::u16string& name) {
  if (name.empty()) return true;
  if (name.size() >= 4 && rt::TextEquals(std::u16string_view(name).substr(0, 4), u"MSys")) return true;
  return rt::TextEquals(std::u16string_view(name).substr(0, 1), u"~");
}

// Needs only items() and a Name on each element, so one template serves both table and query
// definitions. Names keep the order of items(); a null collection gives an empty list and null
// elements are skipped.
template <class Coll>
std::vector<std::u16string> VisibleNames(const std::shared_ptr<Coll>& c) {
  std::vector<std::u16string> out;
  if (!c) return out;
  for (const auto& item : c->items())
    if (item && !IsHiddenName(item->Name)) out.push_back(item->Name);
  return out;
}

}  // namespace

NativeEngine::NativeEngine(SqlLayer* sql) {
  // If construction raises, Engine stays null. The object still exists, and opening, creating and
  // compacting then report failure instead of dereferencing it.
  Engine = Quiet<std::shared_ptr<objects::DBEngine>>(nullptr, [&] { return std::make_shared<objects::DBEngine>(sql); });
  VersionText = Engine ? u"Quorindale Native " + Engine->Version() + u" (In-Process)"
                       : u"Quorindale Native 1.0 (In-Process)";
  InTransaction = false;
}

NativeEngine::~NativeEngine() {
  // Releasing the members alone would not run the rollback and the explicit close that Close
  // performs. A caller still holding the database pointer is left with a closed database.
  Close();
  Engine.reset();
}

DatabasePtr NativeEngine::OpenDatabase(const std::u16string& path, bool options, bool readOnly) {
  // The old database is given up before the new one is tried, so a failed open leaves nothing open
  // rather than the previous database.
  Close();
  CurrentDatabase = Quiet<DatabasePtr>(nullptr, [&] {
    return Engine ? Engine->OpenDatabase(path, rt::Variant(options), rt::Variant(readOnly)) : nullptr;
  });
  // The path is kept as the caller wrote it, and only on success, so DatabasePath is empty after a
  // failed open.
  CurrentPath = CurrentDatabase ? path : u"";
  return CurrentDatabase;
}

DatabasePtr NativeEngine::CreateDatabase(const std::u16string& path) {
  Close();
  // The engine's replace argument keeps its default of false, so an existing file is refused with
  // error 3204, which arrives here as a null result. The previously open database is closed by
  // then.
  CurrentDatabase = Quiet<DatabasePtr>(nullptr, [&] { return Engine ? Engine->CreateDatabase(path) : nullptr; });
  CurrentPath = CurrentDatabase ? path : u"";
  return CurrentDatabase;
}

void NativeEngine::Close() {
  if (CurrentDatabase) {
    // Must come before the database is closed and the handle dropped, because Rollback forwards
    // through CurrentDatabase.
    if (InTransaction) Rollback();
    // Quiet returns a value of the fallback's type, so a call without a result returns a dummy 0.
    // An error while closing is dropped and the handle is released all the same.
    Quiet(0, [&] {
      CurrentDatabase->Close();
      return 0;
    });
  }
  CurrentDatabase.reset();
  CurrentPath.clear();
  InTransaction = false;
}

rt::Variant NativeEngine::OpenRecordset(const std::u16string& sql, int32_t) {
  if (!CurrentDatabase) return rt::Variant::Nothing();
  return Quiet(rt::Variant::Nothing(), [&] {
    rt::Arg a[1] = {rt::Arg(rt::Variant(sql))};
    return CurrentDatabase->OpenRecordset(rt::Args(a));
  });
}

// True means that the statement ran without raising; it says nothing about how many records it
// touched.
bool NativeEngine::Execute(const std::u16string& sql) {
  if (!CurrentDatabase) return false;
  return Quiet(false, [&] {
    rt::Arg a[1] = {rt::Arg(rt::Variant(sql))};
    CurrentDatabase->Execute(rt::Args(a));
    return true;
  });
}

// A lookup that raises and one that gives Nothing both count as absent. Hidden names are not
// filtered here, so "MSysObjects" is found although GetTableNames leaves it out.
bool NativeEngine::TableExists(const std::u16string& name) {
  if (!CurrentDatabase) return false;
  return Quiet(false, [&] {
    rt::Arg a[1] = {rt::Arg(rt::Variant(name))};
    rt::Variant v = CurrentDatabase->GetTableDefs()->Invoke(u"Item", rt::CallKind::Get, rt::Args(a));
    return !v.isNothing();
  });
}

bool NativeEngine::QueryExists(const std::u16string& name) {
  if (!CurrentDatabase) return false;
  return Quiet(false, [&] {
    rt::Arg a[1] = {rt::Arg(rt::Variant(name))};
    rt::Variant v = CurrentDatabase->GetQueryDefs()->Invoke(u"Item", rt::CallKind::Get, rt::Args(a));
    return !v.isNothing();
  });
}

std::vector<std::u16string> NativeEngine::GetTableNames() {
  if (!CurrentDatabase) return {};
  return Quiet(std::vector<std::u16string>{}, [&] { return VisibleNames(CurrentDatabase->GetTableDefs()); });
}

std::vector<std::u16string> NativeEngine::GetQueryNames() {
  if (!CurrentDatabase) return {};
  return Quiet(std::vector<std::u16string>{}, [&] { return VisibleNames(CurrentDatabase->GetQueryDefs()); });
}

void NativeEngine::BeginTrans() {
  // A second call while a transaction is noted is ignored, so calls made through this object do
  // not nest and a single commit ends them.
  if (InTransaction) return;
  if (CurrentDatabase) {
    Quiet(0, [&] {
      CurrentDatabase->BeginTrans();
      return 0;
    });
    InTransaction = true;
  }
}

void NativeEngine::CommitTrans() {
  if (!InTransaction) return;
  if (CurrentDatabase)
    Quiet(0, [&] {
      CurrentDatabase->CommitTrans();
      return 0;
    });
  InTransaction = false;
}

void NativeEngine::Rollback() {
  // Only transactions begun through this object set the flag; one started directly on the Database
  // is not seen here, nor by Close.
  if (!InTransaction) return;
  if (CurrentDatabase)
    Quiet(0, [&] {
      CurrentDatabase->Rollback();
      return 0;
    });
  InTransaction = false;
}

// Works on the two paths through the engine, so no database has to be open, and the current one is
// not closed first.
bool NativeEngine::CompactDatabase(const std::u16string& source, const std::u16string& destination) {
  if (!Engine) return false;
  return Quiet(false, [&] { return Engine->CompactDatabase(source, destination); });
}

rt::Variant DataEngine::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<DataEngine>;
  // Built once, on the first call, and shared by every instance: the lambdas capture nothing and
  // receive the engine as a parameter. Arguments are converted before the method is entered, so a
  // conversion error is outside Quiet and reaches the caller.
  static const M table(u"", {
      M::Method(u"OpenDatabase",
                [](DataEngine& e, rt::Args a) -> rt::Variant {
                  // An omitted option or read-only argument means false; the missing test comes
                  // first so that CBool is not applied to an absent value.
                  const rt::Variant& o = rt::OptionalArg(a, 1);
                  const rt::Variant& r = rt::OptionalArg(a, 2);
                  return rt::ObjectPtr(e.OpenDatabase(rt::ToText(rt::RequiredArg(a, 0, u"DataEngine.OpenDatabase")),
                                                      !rt::IsMissing(o) && rt::CBool(o),
                                                      !rt::IsMissing(r) && rt::CBool(r)));
                }),
      M::Method(u"CreateDatabase",
                [](DataEngine& e, rt::Args a) -> rt::Variant {
                  return rt::ObjectPtr(e.CreateDatabase(rt::ToText(rt::RequiredArg(a, 0, u"DataEngine.CreateDatabase"))));
                }),
      M::Sub(u"Close", [](DataEngine& e, rt::Args) { e.Close(); }),
      M::Get(u"IsOpen", [](DataEngine& e, rt::Args) -> rt::Variant { return e.IsOpen(); }),
      M::Get(u"DatabasePath", [](DataEngine& e, rt::Args) -> rt::Variant { return e.DatabasePath(); }),
      M::Get(u"EngineName", [](DataEngine& e, rt::Args) -> rt::Variant { return e.EngineName(); }),
      M::Get(u"EngineVersion", [](DataEngine& e, rt::Args) -> rt::Variant { return e.EngineVersion(); }),
      M::Get(u"Database", [](DataEngine& e, rt::Args) -> rt::Variant { return rt::ObjectPtr(e.Database()); }),
      M::Get(u"DBEngine", [](DataEngine& e, rt::Args) -> rt::Variant { return rt::ObjectPtr(e.DBEngine()); }),
      M::Method(u"OpenRecordset",
                [](DataEngine& e, rt::Args a) -> rt::Variant {
                  // An omitted recordset type is passed on as 2.
                  const rt::Variant& t = rt::OptionalArg(a, 1);
                  return e.OpenRecordset(rt::ToText(rt::RequiredArg(a, 0, u"DataEngine.OpenRecordset")),
                                         rt::IsMissing(t) ? 2 : rt::ToLong(t));
                }),
      M::Method(u"Execute",
                [](DataEngine& e, rt::Args a) -> rt::Variant {
                  return e.Execute(rt::ToText(rt::RequiredArg(a, 0, u"DataEngine.Execute")));
                }),
      M::Method(u"TableExists",
                [](DataEngine& e, rt::Args a) -> rt::Variant {
                  return e.TableExists(rt::ToText(rt::RequiredArg(a, 0, u"DataEngine.TableExists")));
                }),
      M::Method(u"QueryExists",
                [](DataEngine& e, rt::Args a) -> rt::Variant {
                  return e.QueryExists(rt::ToText(rt::RequiredArg(a, 0, u"DataEngine.QueryExists")));
                }),
      M::Method(u"GetTableNames",
                [](DataEngine& e, rt::Args) -> rt::Variant {
                  auto c = rt::Collection::Make();
                  // The names are copied into an rt::Collection because a dispatch result has to
                  // be a Variant, which here carries an object.
                  for (auto& n : e.GetTableNames()) c->Append(rt::Variant(n));
                  return rt::ObjectPtr(c);
                }),
      M::Method(u"GetQueryNames",
                [](DataEngine& e, rt::Args) -> rt::Variant {
                  auto c = rt::Collection::Make();
                  for (auto& n : e.GetQueryNames()) c->Append(rt::Variant(n));
                  return rt::ObjectPtr(c);
                }),
      M::Sub(u"BeginTrans", [](DataEngine& e, rt::Args) { e.BeginTrans(); }),
      M::Sub(u"CommitTrans", [](DataEngine& e, rt::Args) { e.CommitTrans(); }),
      M::Sub(u"Rollback", [](DataEngine& e, rt::Args) { e.Rollback(); }),
      M::Method(u"CompactDatabase",
                [](DataEngine& e, rt::Args a) -> rt::Variant {
                  return e.CompactDatabase(rt::ToText(rt::RequiredArg(a, 0, u"DataEngine.CompactDatabase")),
                                           rt::ToText(rt::RequiredArg(a, 1, u"DataEngine.CompactDatabase")));
                }),
  });
  return table.Invoke(*this, name, kind, args);
}

namespace EngineManager {

std::shared_ptr<DataEngine> CreateDataEngine(const std::u16string& mode, SqlLayer* sql) {
  // Normalised once for both the test and the message: " native " becomes "NATIVE" and is
  // accepted, while "ace" is reported as 'ACE'.
  const std::u16string m = rt::UpperCase(rt::Trim(mode));
  if (m.empty() || rt::TextEquals(m, u"NATIVE")) return std::make_shared<NativeEngine>(sql);
  // Ends the function by throwing, which is why no return follows.
  rt::Raise(rt::OnBase(5101), u"EngineManager.CreateDataEngine",
            u"Red-Line Policy Violation: External engine mode '" + m +
                u"' is prohibited. Quorindale Studio operates exclusively on NATIVE.");
}

}  // namespace EngineManager

}  // namespace objects
