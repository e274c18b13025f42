// The core's method handlers plug into the dispatcher's table here. The
// executable calls RegisterCoreMethods once, before the core serves its
// first request; each area of core/ registers its own methods.
#pragma once

namespace core {

void RegisterCoreMethods();

}  // namespace core
