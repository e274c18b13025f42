#include "vba/exec/write_guard.h"

namespace vba {

namespace {
WriteGuardFn& InstalledGuard() {
  static WriteGuardFn guard = nullptr;
  return guard;
}
}  // namespace

WriteGuardFn InstallWriteGuard(WriteGuardFn guard) {
  WriteGuardFn before = InstalledGuard();
  InstalledGuard() = guard;
  return before;
}

void CheckInterpretedWrite() {
  if (WriteGuardFn guard = InstalledGuard()) guard();
}

}  // namespace vba
