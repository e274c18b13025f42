/*
 * Opens the controlling terminal, writes one bell byte and closes it, starting over when a signal
 * interrupts the open or write.
 */
#include "sys/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

bool RingTerminalBell() {
  int fd;
  do {
    fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ssize_t r;
  do {
    r = ::write(fd, "\a", 1);
  } while (r < 0 && errno == EINTR);
  ::close(fd);
  return r == 1;
}

}  // namespace sys
