/*
 * Raises the error with which CheckStop ends work that was cancelled.
 */
#include "automation/stop_check.h"

#include "automation/error.h"

namespace rt {

void RaiseStopped() { Raise(kStoppedError, u"Quorindale", u"The operation was cancelled."); }

}  // namespace rt
