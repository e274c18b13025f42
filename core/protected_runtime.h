// Protected runtimes: a copy of the user's database whose forms, reports,
// modules, accounts and configuration are stored only as sealed payloads
// (core/sealed_payload.h) beside a marker row, and whose own security and
// snapshot tables are gone. The core opens their objects into memory
// (ProtectedRuntimeState) and refuses design changes while one is open.
//
// Loading fails closed: once the marker row has been seen, a payload that is
// not sealed, a tag that does not match, a missing configuration row, a
// configuration that demands sign-in without sealed accounts and any read
// error all set `tampered`, and the database-open handler refuses the file.
// A store table that the catalog lists but that cannot be read counts as
// tampering too, since it may hide a marker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {
struct CoreState;
}  // namespace app

namespace core {

inline constexpr std::u16string_view kProtectedMarkerKey = u"Meta:Protected";
inline constexpr std::u16string_view kProtectedMarkerPayload = u"QD_PROTECTED_V2";

// Fills ProtectedRuntimeState from the open database's store. True when the
// database is (or may be) a protected runtime, tampered or not; false when
// no database is open, it has no store table or no marker row (the state is
// then left as it was). Never raises.
bool DetectAndLoadProtectedRuntime(app::CoreState& core);

void AppendLoadedObject(std::vector<std::u16string>& names, std::vector<std::u16string>& texts, int32_t& count,
                        std::u16string_view name, std::u16string_view text);

// The configuration a protected export seals: the source's start-up form
// (else startForm), title, theme and single-window switch, with the runtime
// switches set and requireLogin as given.
std::u16string ProtectedAppConfig(app::CoreState& core, std::u16string_view startForm, bool requireLogin);

// {"schemaVersion":1,"users":[records joined by ","]}
std::u16string BuildUsersJson(const std::vector<std::u16string>& records);

}  // namespace core
