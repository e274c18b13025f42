// Plugs the SQL layer's writers and executors into the object layer below it,
// which reaches them through install points. Programs (the core, the classic
// window, the self-test) and tests call it once before they open databases;
// calling it again is harmless.
#pragma once

namespace sql {

void InstallSqlLayer();

}  // namespace sql
