// The relationship methods of the core: rel.list, rel.create, rel.alter and
// rel.delete over the open database's Relations collection, with the relation
// JSON object only these methods write.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/relationship_checks.h"

namespace objects {
class Relation;
}

namespace app {
struct CoreState;
}  // namespace app

namespace core {

class MethodCall;

// The field pairs of a request: the elements of its "fields" array that
// name both a primary field ("name", else "field") and a foreign field
// ("foreignName", else "foreignField"), in order; when none does, the
// request's own "field" and "foreignField". Names are trimmed. True when at
// least one pair was read.
bool ParseRelationFields(const MethodCall& call, RelationFieldPairs& pairs);

// {"name":..,"table":..,"foreignTable":..,"attributes":n,"enforceRI":b,
// "cascadeUpdate":b,"cascadeDelete":b,"fields":[{"name":..,"foreignName":..}]};
// "null" for no relation.
std::u16string RelationToJson(const objects::Relation* relation);

// The open database's relationship whose trimmed name equals the trimmed
// name (case ignored); null for an empty name, no open database or no match.
std::shared_ptr<objects::Relation> FindRelation(app::CoreState& core, std::u16string_view name);

}  // namespace core
