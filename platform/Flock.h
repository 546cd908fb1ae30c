#pragma once
// flock() that goes on when a signal interrupts it.

#include <sys/file.h>

#include <cerrno>

namespace kelm {

inline bool Flock(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace kelm
