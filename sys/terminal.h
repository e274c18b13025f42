// The controlling terminal of the process, for the one thing a windowless
// process can still signal to its user: the bell.
#pragma once

namespace sys {

// Writes the bell character to the controlling terminal (/dev/tty). False
// when the process has no terminal or the write fails.
bool RingTerminalBell();

}  // namespace sys
