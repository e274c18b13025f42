// rel.list, rel.create, rel.alter and rel.delete.
//
// Every parameter is a direct member of the request's params: a "name"
// inside a fields[] element names a field, never the relationship.
//
// rel.alter changes a relationship as one unit of work: the new
// relationship is validated and built in memory first, then the old one is
// deleted and the new one appended inside one transaction of the database.
// When anything fails the transaction is rolled back, which puts the file
// and the Relations collection back as they were; a rollback that fails is
// said so in the answer.
#include "core/relationship_methods.h"

#include <vector>

#include "app/errors.h"
#include "app/json_reader.h"
#include "app/json_writer.h"
#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/method_call.h"
#include "core/notifications.h"
#include "core/open_database.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/relations.h"
#include "engine/objects/tabledefs.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/journal.h"

namespace core {

namespace {

// The relationship of the name, or none after answering the call that no
// relationship has that name.
std::shared_ptr<objects::Relation> RelationOrRefuse(const MethodCall& call, const std::u16string& name) {
  // A null result means the call has already been answered, so the handler must simply return.
  auto found = FindRelation(call.Core(), name);
  if (!found)
    call.Error(u"REL_NOT_FOUND", 3265, u"SCHEMA", u"Relationship '" + name + u"' not found.", {}, name);
  return found;
}

// The inverted flag of the three: a set bit switches enforcement off, so attributes 0 mean an
// enforced relationship. ValidateRelation tests the same bit to skip its scan.
constexpr int32_t kNotEnforced = 2;
constexpr int32_t kCascadeUpdate = 256;
constexpr int32_t kCascadeDelete = 4096;

// The answer of a refused validation; constraintName is the relationship's
// name as the caller knows it.
void AnswerProblem(const MethodCall& call, const RelationProblem& problem, std::u16string_view constraintName) {
  // A permission problem names no field; the other codes pass on whatever field the check
  // recorded, which may be empty.
  if (problem.code == u"PERMISSION_DENIED") {
    call.Error(problem.code, 3033, u"SECURITY", problem.message, {}, constraintName);
    return;
  }
  call.Error(problem.code, 3201, u"CONSTRAINT", problem.message, problem.fieldName, constraintName);
}

// A new relationship with the pairs, not yet appended to the database.
std::shared_ptr<objects::Relation> BuildRelation(objects::Database& db, const std::u16string& name,
                                                 const std::u16string& table, const std::u16string& foreignTable,
                                                 int32_t attributes, const RelationFieldPairs& pairs) {
  // Expects the spellings ValidateRelation stored in its arguments. Nothing reaches the Relations
  // collection until the caller appends the result.
  auto relation = db.CreateRelation(rt::Variant(name), rt::Variant(table), rt::Variant(foreignTable),
                                    rt::Variant(attributes));
  for (size_t i = 0; i < pairs.Count(); ++i) relation->AddFieldPair(pairs.primary[i], pairs.foreign[i]);
  return relation;
}

// Supplies the existing pairs when rel.alter is given none. A missing entry is skipped for both
// lists at once, so they stay the same length and index i still pairs them.
RelationFieldPairs PairsOf(const objects::Relation& relation) {
  RelationFieldPairs pairs;
  const int32_t count = relation.Fields->items().Count();
  for (int32_t i = 0; i < count; ++i) {
    auto field = relation.Fields->items().At(i);
    if (!field) continue;
    pairs.primary.push_back(field->Name);
    pairs.foreign.push_back(field->ForeignName);
  }
  return pairs;
}

}  // namespace

// The list is finished before anything is answered, so an error halfway gives one REL_ERROR and no
// partial list.
void HandleRelList(const MethodCall& call) {
  app::CoreState& core = call.Core();
  try {
    auto relations = CoreDatabase(core)->GetRelations();
    const int32_t count = relations->Count();
    std::u16string list;
    for (int32_t i = 0; i < count; ++i) {
      auto relation = relations->Item(rt::Variant(i));
      if (!relation) continue;
      // The comma depends on what was written so far, not on the index, so a skipped entry leaves
      // no stray comma.
      if (!list.empty()) list += u',';
      list += RelationToJson(relation.get());
    }
    call.Result(u"{\"relations\":[" + list + u"]}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"REL_ERROR", e.number, u"SCHEMA", e.description);
  }
}

// The order matters: the pairs are parsed, the request is validated, and the name is settled last,
// because a default name is made of the stored table spellings that validation puts into table and
// foreignTable.
void HandleRelCreate(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string requestedName = rt::Trim(call.Param(u"name"));
  std::u16string table = rt::Trim(call.Param(u"table"));
  std::u16string foreignTable = rt::Trim(call.Param(u"foreignTable"));
  const int32_t attributes = rt::RequestInt32(call.Param(u"attributes"));
  RelationFieldPairs pairs;
  if (!ParseRelationFields(call, pairs)) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"Missing field / foreignField or fields[] specification.");
    return;
  }
  RelationProblem problem;
  if (!ValidateRelation(core, table, foreignTable, pairs, attributes, problem)) {
    // No default name has been chosen at this point, so an unnamed request is answered with an
    // empty constraint name.
    AnswerProblem(call, problem, requestedName);
    return;
  }
  std::u16string name = requestedName;
  if (name.empty()) {
    const std::u16string base = table + u"_" + foreignTable;
    name = base;
    // Takes the first free number: with Customers_Orders and Customers_Orders_2 present the result
    // is Customers_Orders_3, and a number freed by a deletion is used again. FindRelation ignores
    // case, so names differing in case alone count as taken.
    for (int64_t n = 2; FindRelation(core, name); ++n) name = base + u"_" + rt::IntToText(n);
  } else if (FindRelation(core, name)) {
    // A name the caller chose is refused when taken; numbers are added to default names alone.
    call.Error(u"REL_ALREADY_EXISTS", 3012, u"SCHEMA", u"Relationship '" + name + u"' already exists.", {}, name);
    return;
  }
  std::u16string json;
  try {
    auto db = CoreDatabase(core);
    auto relation = BuildRelation(*db, name, table, foreignTable, attributes, pairs);
    db->GetRelations()->Append(relation);
    json = RelationToJson(relation.get());
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"REL_CREATE_FAILED", e.number, u"SCHEMA", e.description, {}, name);
    return;
  }
  // Answered outside the try, so that an error raised while answering is not answered a second
  // time as REL_CREATE_FAILED. The notification follows the answer and is sent for a completed
  // creation alone.
  call.Result(u"{\"name\":" + app::JsonQuoted(name) + u",\"created\":true,\"relation\":" + json + u"}");
  EmitSchemaChanged(core, name, u"relation.created");
}

namespace {

// Deletes the old relationship and appends the new one in one transaction.
// Answers the error text when the change did not happen; restoreFailure is
// set when the rollback that undoes it failed as well.
bool ReplaceRelation(objects::Database& db, const std::u16string& oldName,
                     const std::shared_ptr<objects::Relation>& fresh, rt::Error& failure,
                     std::u16string& restoreFailure) {
  // Beginning has its own try because a failure here leaves no transaction to roll back.
  try {
    db.BeginTrans();
  } catch (...) {
    failure = app::ErrorFromException(std::current_exception());
    return false;
  }
  // Tells an error from Delete or Append, where nothing was committed, from one raised by
  // CommitTrans, where the commit may already have taken effect.
  bool committing = false;
  try {
    auto relations = db.GetRelations();
    // The old one goes first because the new one may bear the same name, as when just the
    // attributes change; the two are then never in the collection together.
    relations->Delete(oldName);
    relations->Append(fresh);
    committing = true;
    db.CommitTrans();
    return true;
  } catch (...) {
    // Recorded before the rollback, whose own error goes to restoreFailure, so the caller still
    // learns what stopped the change.
    failure = app::ErrorFromException(std::current_exception());
  }
  // A commit that failed only in removing its journal has still committed.
  if (committing && !storage::IsTransactionActive(db.FileState())) return true;
  try {
    db.Rollback();
  } catch (...) {
    // A rollback that failed only in removing its journal has restored the
    // pages and read the collections again; the next open removes the journal.
    if (storage::IsTransactionActive(db.FileState())) {
      restoreFailure = app::ErrorFromException(std::current_exception()).description;
    }
  }
  // False whether or not the rollback worked; restoreFailure is what tells the two outcomes apart.
  return false;
}

}  // namespace

// Parameters left out are filled from the existing relationship, and the completed set is
// validated as a whole before the transaction starts. A change to the attributes alone therefore
// scans the rows again if integrity is enforced.
void HandleRelAlter(const MethodCall& call) {
  app::CoreState& core = call.Core();
  std::u16string oldName = rt::Trim(call.Param(u"oldName"));
  std::u16string name = rt::Trim(call.Param(u"name"));
  // Either name is enough: with one given, the relationship keeps that name. After these two lines
  // oldName is empty only if both were missing.
  if (oldName.empty()) oldName = name;
  if (name.empty()) name = oldName;
  if (oldName.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"Missing oldName or name parameter.");
    return;
  }
  auto old = RelationOrRefuse(call, oldName);
  if (!old) return;
  // From here on the stored spelling is used for the deletion and in the answer, whatever case the
  // request used.
  oldName = old->Name;
  // A new name that differs from the old one in case alone must skip the lookup, which would find
  // the relationship being altered and report it as a conflict.
  if (!rt::TextEquals(name, oldName) && FindRelation(core, name)) {
    call.Error(u"REL_ALREADY_EXISTS", 3012, u"SCHEMA", u"Target relationship name '" + name + u"' already exists.",
               {}, name);
    return;
  }
  std::u16string table = rt::Trim(call.Param(u"table"));
  std::u16string foreignTable = rt::Trim(call.Param(u"foreignTable"));
  if (table.empty()) table = old->Table;
  if (foreignTable.empty()) foreignTable = old->ForeignTable;
  const std::u16string attributesText = rt::Trim(call.Param(u"attributes"));
  // The text is tested before conversion so that a missing value keeps the old attributes, while
  // an explicit 0 clears them.
  const int32_t attributes = attributesText.empty() ? old->Attributes : rt::RequestInt32(attributesText);
  RelationFieldPairs pairs;
  // A request that names just half a pair also falls back to the old pairs. They are then checked
  // against the possibly new tables, so a field absent there is refused.
  if (!ParseRelationFields(call, pairs)) pairs = PairsOf(*old);
  RelationProblem problem;
  if (!ValidateRelation(core, table, foreignTable, pairs, attributes, problem)) {
    AnswerProblem(call, problem, name);
    return;
  }
  auto db = CoreDatabase(core);
  std::shared_ptr<objects::Relation> fresh;
  std::u16string json;
  // A placeholder: each path that leaves done false stores the real error first.
  rt::Error failure(0, {}, {});
  std::u16string restoreFailure;
  bool done = false;
  // The object and its JSON are made before the transaction begins, so a failure in either leaves
  // nothing to undo, and the answer needs no further work after the commit.
  try {
    fresh = BuildRelation(*db, name, table, foreignTable, attributes, pairs);
    json = RelationToJson(fresh.get());
    done = ReplaceRelation(*db, oldName, fresh, failure, restoreFailure);
  } catch (...) {
    failure = app::ErrorFromException(std::current_exception());
  }
  if (!done) {
    std::u16string message = failure.description;
    // Only the message mentions the failed rollback; the number stays that of the error which
    // stopped the change.
    if (!restoreFailure.empty())
      message += u"; the relationship '" + oldName + u"' may not have been restored: " + restoreFailure;
    call.Error(u"REL_ALTER_FAILED", failure.number, u"SCHEMA", message, {}, name);
    return;
  }
  call.Result(u"{\"oldName\":" + app::JsonQuoted(oldName) + u",\"name\":" + app::JsonQuoted(name) +
              u",\"altered\":true,\"relation\":" + json + u"}");
  EmitSchemaChanged(core, name, u"relation.altered");
}

// The request may differ in case and surrounding blanks. The name found is used for the deletion,
// the answer and the notification, so " byregion " is reported as "ByRegion".
void HandleRelDelete(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string requested = rt::Trim(call.Param(u"name"));
  if (requested.empty()) {
    call.Error(u"INVALID_ARGUMENT", 3001, u"VALIDATION", u"Missing relationship name.");
    return;
  }
  auto found = RelationOrRefuse(call, requested);
  if (!found) return;
  const std::u16string name = found->Name;
  try {
    CoreDatabase(core)->GetRelations()->Delete(name);
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    call.Error(u"REL_DELETE_FAILED", e.number, u"SCHEMA", e.description, {}, name);
    return;
  }
  call.Result(u"{\"name\":" + app::JsonQuoted(name) + u",\"deleted\":true}");
  EmitSchemaChanged(core, name, u"relation.deleted");
}

bool ParseRelationFields(const MethodCall& call, RelationFieldPairs& pairs) {
  pairs = {};
  const std::u16string array = call.ParamArray(u"fields");
  // An empty array "[]" is two characters long and a missing one is shorter, so only an array with
  // something between its brackets is split.
  if (array.size() > 2) {
    for (const std::u16string& element : app::JsonSplitArray(array)) {
      std::u16string primary = rt::Trim(app::JsonGetString(element, u"name"));
      if (primary.empty()) primary = rt::Trim(app::JsonGetString(element, u"field"));
      std::u16string foreign = rt::Trim(app::JsonGetString(element, u"foreignName"));
      if (foreign.empty()) foreign = rt::Trim(app::JsonGetString(element, u"foreignField"));
      // A half-named element is dropped before either list grows, which keeps the lists parallel.
      if (primary.empty() || foreign.empty()) continue;
      pairs.primary.push_back(std::move(primary));
      pairs.foreign.push_back(std::move(foreign));
    }
  }
  // The request's own pair replaces an array without usable elements; it is not added to pairs the
  // array did give.
  if (pairs.Count() == 0) {
    std::u16string primary = rt::Trim(call.Param(u"field"));
    std::u16string foreign = rt::Trim(call.Param(u"foreignField"));
    if (!primary.empty() && !foreign.empty()) {
      pairs.primary.push_back(std::move(primary));
      pairs.foreign.push_back(std::move(foreign));
    }
  }
  return pairs.Count() > 0;
}

// Gives the raw attributes and the three flags derived from them: 4098 is 4096 + 2, so enforceRI
// is false, cascadeDelete true and cascadeUpdate false.
std::u16string RelationToJson(const objects::Relation* relation) {
  if (!relation) return u"null";
  const int32_t attributes = relation->Attributes;
  std::u16string fields;
  // A relationship without a Fields collection is written with an empty fields array.
  const int32_t count = relation->Fields ? relation->Fields->items().Count() : 0;
  for (int32_t i = 0; i < count; ++i) {
    auto field = relation->Fields->items().At(i);
    if (!field) continue;
    if (!fields.empty()) fields += u',';
    fields += u"{\"name\":" + app::JsonQuoted(field->Name) + u",\"foreignName\":" +
              app::JsonQuoted(field->ForeignName) + u"}";
  }
  return u"{\"name\":" + app::JsonQuoted(relation->Name) + u",\"table\":" + app::JsonQuoted(relation->Table) +
         u",\"foreignTable\":" + app::JsonQuoted(relation->ForeignTable) + u",\"attributes\":" +
         rt::IntToText(attributes) + u",\"enforceRI\":" + app::JsonBool((attributes & kNotEnforced) == 0) +
         u",\"cascadeUpdate\":" + app::JsonBool((attributes & kCascadeUpdate) != 0) + u",\"cascadeDelete\":" +
         app::JsonBool((attributes & kCascadeDelete) != 0) + u",\"fields\":[" + fields + u"]}";
}

// Errors while walking the collection are held in err and not raised, so an entry that cannot be
// read is passed over and a collection that cannot be read counts as no match.
std::shared_ptr<objects::Relation> FindRelation(app::CoreState& core, std::u16string_view name) {
  const std::u16string wanted = rt::Trim(name);
  auto db = CoreDatabase(core);
  if (!db || wanted.empty()) return nullptr;
  rt::ErrState err;
  std::shared_ptr<objects::Relations> relations;
  rt::Step(err, [&] { relations = db->GetRelations(); });
  if (!relations) return nullptr;
  const int32_t count = rt::StepOr(err, 0, [&] { return relations->Count(); });
  for (int32_t i = 0; i < count; ++i) {
    // Starts as null on each pass, so a failed lookup cannot leave the previous relationship to be
    // compared again.
    std::shared_ptr<objects::Relation> relation;
    rt::Step(err, [&] { relation = relations->Item(rt::Variant(i)); });
    if (relation && rt::TextEquals(rt::Trim(relation->Name), wanted)) return relation;
  }
  return nullptr;
}

}  // namespace core
