#pragma once
// A disk that fills up: while one lives, no file of this process grows past
// `bytes`, and a write beyond fails as on a full disk (EFBIG instead of the
// signal the kernel would send).

#include <sys/resource.h>

#include <csignal>
#include <cstddef>

namespace kelm::test {

class DiskFull {
 public:
  explicit DiskFull(std::size_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~DiskFull() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  DiskFull(const DiskFull&) = delete;
  DiskFull& operator=(const DiskFull&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int);
};

}  // namespace kelm::test
