#include "core/core_methods.h"

namespace core {

void RegisterCoreMethods() {}

}  // namespace core
